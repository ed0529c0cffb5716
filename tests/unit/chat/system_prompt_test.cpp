#include "chat/system_prompt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/shell_info.hpp"
#include "state/app_state.hpp"
#include "support/fake_model_server.hpp"
#include "support/loopback_server.hpp"
#include "support/state_parts.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;
using testing::Reply;

constexpr std::string_view kDatetime = "05.03.2026 09:07";
constexpr std::string_view kRole = "\n\nРоль: Ты переводчик.";
constexpr std::string_view kProject = "\n\nИнструкции проекта: Пиши на C++.";
constexpr std::string_view kMemory =
    "\n\nДолговременная память (факты о пользователе, учитывай их):\n- Зовут Анна\n- Любит чай";
constexpr std::string_view kTools =
    "\n\nУ тебя есть инструменты для управления компьютером. Вызывай их только когда пользователь просит действие. "
    "Опасные действия пользователь подтверждает сам. Не выдумывай результаты — опирайся на ответы инструментов. "
    "Если пользователь просит что-то запомнить — используй remember.";

std::string base_template(std::string_view phrase) {
  return fmt::format(
      "Ты — Norvala, персональный ИИ-помощник, который работает полностью локально на компьютере пользователя ({}). "
      "Отвечай {}, если пользователь не попросил иначе. Используй Markdown, для кода — блоки с указанием языка. "
      "Текущая дата и время: {}.",
      platform::system_name, phrase, kDatetime);
}

std::tm local_time(int year, int month, int day, int hour, int minute) {
  std::tm time{};
  time.tm_year = year - 1900;
  time.tm_mon = month - 1;
  time.tm_mday = day;
  time.tm_hour = hour;
  time.tm_min = minute;
  return time;
}

TEST(LanguageInstruction, OnlyExactCodesChooseAnotherLanguage) {
  struct Case {
    std::string code;
    std::string phrase;
  };
  const std::vector<Case> cases = {
      {"uk", "українською"}, {"en", "in English"}, {"ru", "по-русски"},  {"EN", "по-русски"}, {"Uk", "по-русски"},
      {"", "по-русски"},     {"ukr", "по-русски"}, {"en-US", "по-русски"}, {"u", "по-русски"},
  };
  for (const auto& c : cases) EXPECT_EQ(language_instruction(c.code), c.phrase) << '"' << c.code << '"';
}

TEST(PromptDatetime, TwoDigitFieldsAndTwentyFourHours) {
  EXPECT_EQ(prompt_datetime(local_time(2026, 3, 5, 9, 7)), "05.03.2026 09:07");
  EXPECT_EQ(prompt_datetime(local_time(1999, 12, 31, 23, 59)), "31.12.1999 23:59");
  EXPECT_EQ(prompt_datetime(local_time(2026, 1, 1, 0, 0)), "01.01.2026 00:00");
  EXPECT_EQ(prompt_datetime(local_time(2026, 7, 14, 13, 30)), "14.07.2026 13:30");
}

TEST(AssembleSystemPrompt, PartsInOrderEachOnlyWhenItHasSomething) {
  const PromptContext everything = {.language = "ru",
                                    .datetime = std::string(kDatetime),
                                    .agent_prompt = "Ты переводчик.",
                                    .project_prompt = "Пиши на C++.",
                                    .memory_enabled = true,
                                    .memory_facts = {"Зовут Анна", "Любит чай"},
                                    .tools_enabled = true};
  const auto base = base_template("по-русски");
  struct Case {
    std::string label;
    std::function<void(PromptContext&)> change;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"everything", [](PromptContext&) {}, fmt::format("{}{}{}{}{}", base, kRole, kProject, kMemory, kTools)},
      {"no agent prompt", [](PromptContext& c) { c.agent_prompt.clear(); },
       fmt::format("{}{}{}{}", base, kProject, kMemory, kTools)},
      {"no project prompt", [](PromptContext& c) { c.project_prompt.clear(); },
       fmt::format("{}{}{}{}", base, kRole, kMemory, kTools)},
      {"memory disabled with facts", [](PromptContext& c) { c.memory_enabled = false; },
       fmt::format("{}{}{}{}", base, kRole, kProject, kTools)},
      {"memory enabled without facts", [](PromptContext& c) { c.memory_facts.clear(); },
       fmt::format("{}{}{}{}", base, kRole, kProject, kTools)},
      {"tools off", [](PromptContext& c) { c.tools_enabled = false; },
       fmt::format("{}{}{}{}", base, kRole, kProject, kMemory)},
      {"nothing but the base",
       [](PromptContext& c) {
         c = PromptContext{.language = "ru", .datetime = std::string(kDatetime)};
       },
       base},
      {"English", [](PromptContext& c) { c = PromptContext{.language = "en", .datetime = std::string(kDatetime)}; },
       base_template("in English")},
  };
  for (const auto& c : cases) {
    PromptContext context = everything;
    c.change(context);
    EXPECT_EQ(assemble_system_prompt(context, std::nullopt), c.expected) << c.label;
  }
}

TEST(AssembleSystemPrompt, ModelSystemTextComesFirst) {
  const PromptContext context = {.language = "uk",
                                 .datetime = std::string(kDatetime),
                                 .agent_prompt = "Ты переводчик.",
                                 .memory_facts = {"Зовут Анна", "Любит чай"},
                                 .tools_enabled = true};
  EXPECT_EQ(assemble_system_prompt(context, "S"),
            fmt::format("S\n\n{}{}{}{}", base_template("українською"), kRole, kMemory, kTools));
}

class LocalModelSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::open_state_parts(m_state, {.http = true}));
    m_state.settings.ollama_url = m_server.url() + "/";
    m_server.set_models({{.name = "m1"}});
  }

  void answer_show(Reply reply) { m_server.http().reply("POST", "/api/show", std::move(reply)); }

  testing::FakeModelServer m_server;
  state::AppState m_state;
  std::atomic<bool> m_cancel{false};
};

TEST_F(LocalModelSystemTest, ReadsTheStoredSystemText) {
  answer_show(Reply::json(200, R"({"modelfile":"FROM m1\n","system":"Ты — пират.\nГовори как пират."})"));
  EXPECT_EQ(local_model_system(m_state, "m1", m_cancel), "Ты — пират.\nГовори как пират.");
  const auto bodies = m_server.bodies("POST", "/api/show");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], (Json{{"model", "m1"}}));
  EXPECT_EQ(m_server.http().requests_to("POST", "/api/show").at(0).header("Content-Type"), "application/json");
}

TEST_F(LocalModelSystemTest, AnyOtherAnswerGivesNone) {
  struct Case {
    std::string label;
    Reply reply;
  };
  const std::vector<Case> cases = {
      {"no system", Reply::json(200, R"({"modelfile":"FROM m1\n","template":"{{ .Prompt }}"})")},
      {"system a number", Reply::json(200, R"({"system":5})")},
      {"system null", Reply::json(200, R"({"system":null})")},
      {"system an object", Reply::json(200, R"({"system":{"text":"S"}})")},
      {"not an object", Reply::json(200, R"(["system","S"])")},
      {"not JSON", Reply::text(200, "system: S")},
      {"empty body", Reply::text(200, "")},
      {"unknown model", Reply::json(404, R"({"error":"model 'm1' not found"})")},
      {"server error with a system text", Reply::json(500, R"({"system":"S"})")},
  };
  for (const auto& c : cases) {
    answer_show(c.reply);
    EXPECT_EQ(local_model_system(m_state, "m1", m_cancel), std::nullopt) << c.label;
  }
  EXPECT_EQ(m_server.bodies("POST", "/api/show").size(), cases.size());
}

TEST_F(LocalModelSystemTest, TheFakeServersOwnShowAnswerHasNoSystemText) {
  EXPECT_EQ(local_model_system(m_state, "m1", m_cancel), std::nullopt);
  EXPECT_EQ(local_model_system(m_state, "missing", m_cancel), std::nullopt);
  EXPECT_EQ(m_server.bodies("POST", "/api/show").size(), 2u);
}

TEST_F(LocalModelSystemTest, NoServerListeningGivesNone) {
  std::string closed;
  {
    testing::LoopbackServer gone;
    closed = gone.url();
  }
  m_state.settings.ollama_url = closed;
  EXPECT_EQ(local_model_system(m_state, "m1", m_cancel), std::nullopt);
}

}  // namespace
}  // namespace norvala::chat
