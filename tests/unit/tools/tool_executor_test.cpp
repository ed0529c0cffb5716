/*
 * Calls `execute_tool` directly, without a chat turn, to pin what happens before and around a
 * tool's own work. A name is looked up first, then the permission gate of its group decides, and
 * only then does the tool run. `remember` belongs to no gate, which makes it the tool used for
 * checking arguments, storage and events. The helpers `str_arg`, `require_control` and
 * `require_files` are also tested alone.
 */
#include "tools/tool_executor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "db/memory.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"

namespace norvala::tools {
namespace {

using Json = nlohmann::json;

// Each name here must be refused by the control gate and each in the next list by the files gate.
// A tool moved to another group has to move between the lists.
const std::vector<std::string> kRefusedWithoutControl = {
    "launch_app", "set_volume",  "get_volume",    "media_control", "take_screenshot",
    "screen_ocr", "system_info", "system_errors", "run_command",   "run_scenario"};
const std::vector<std::string> kRefusedWithoutFiles = {"search_files", "create_folder", "create_document",
                                                       "read_file", "delete_path"};

// Both permissions start off, as in fresh settings.
class ToolExecutorTest : public ::testing::Test {
 protected:
  // Only the database is opened: a refusal needs nothing else, and `remember` needs just the table
  // and the recorder.
  void SetUp() override {
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    m_state.app_handle = &m_events;
  }

  Result<ToolOutput> run(std::string_view name, const Json& args = Json::object()) {
    return execute_tool(m_state, 1, "m1", name, args);
  }

  void set_permissions(bool allow_files, bool allow_control) {
    m_state.settings.allow_files = allow_files;
    m_state.settings.allow_control = allow_control;
  }

  std::vector<std::string> facts() { return db::load_memory_facts(*m_state.db); }

  testing::TempDir m_dir;
  testing::EventRecorder m_events;
  state::AppState m_state;
};

// Both permissions are off here, yet the error names the unknown tool and not a gate, so the
// lookup comes first. Case and a trailing space count as part of the name.
TEST_F(ToolExecutorTest, UnknownNamesAreRefusedBeforeAnyGate) {
  for (const std::string name : {"open_door", "Remember", "REMEMBER", "remember ", "Launch_App", "READ_FILE", "",
                                 "code_tree"}) {
    auto result = run(name, {{"fact", "x"}});
    ASSERT_FALSE(result) << name;
    EXPECT_EQ(result.error(), fmt::format("Неизвестный инструмент {}", name));
  }
  EXPECT_TRUE(facts().empty());
  EXPECT_TRUE(m_events.events().empty());
}

TEST_F(ToolExecutorTest, EachGateRefusesItsOwnTools) {
  // Each group is tried with the other permission on, so that a gate checking the wrong flag fails.
  struct Case {
    bool allow_files;
    bool allow_control;
    // Refers to the lists above, which live as long as the program. A temporary list put here
    // would be gone before the loop reads it.
    const std::vector<std::string>& tools;
    std::string_view refusal;
  };
  const std::vector<Case> cases = {
      {false, false, kRefusedWithoutControl, kControlDisabled},
      {true, false, kRefusedWithoutControl, kControlDisabled},
      {false, false, kRefusedWithoutFiles, kFilesDisabled},
      {false, true, kRefusedWithoutFiles, kFilesDisabled},
  };
  for (const auto& c : cases) {
    set_permissions(c.allow_files, c.allow_control);
    for (const auto& name : c.tools) {
      // One set of arguments serves all the tools. Many of them would lack something they need,
      // but the gate has to answer before arguments are looked at.
      auto result = run(name, {{"path", "/tmp"}, {"command", "true"}});
      ASSERT_FALSE(result) << name;
      EXPECT_EQ(result.error(), c.refusal) << name << " files=" << c.allow_files << " control=" << c.allow_control;
    }
  }
  // The loop compares with the constants only, so a change to their text would pass unseen without
  // these two lines.
  EXPECT_EQ(kControlDisabled, "Управление ПК выключено в настройках");
  EXPECT_EQ(kFilesDisabled, "Доступ к файлам выключен в настройках");
  EXPECT_TRUE(m_events.events().empty());
}

TEST_F(ToolExecutorTest, UnrestrictedAdministratorPassesBothGates) {
  m_state.settings.admin_unrestricted = true;
  // Without a valid administrator key the setting alone opens nothing.
  EXPECT_EQ(run("get_volume").error(), kControlDisabled);
  EXPECT_EQ(run("read_file").error(), kFilesDisabled);

  m_state.admin_key_present = true;
  for (const auto& name : {"get_volume", "read_file"}) {
    // Past the gate the call may still fail, for instance because `read_file` gets no path. So
    // only the two gate refusals are ruled out.
    auto result = run(name);
    if (!result) {
      EXPECT_NE(result.error(), kControlDisabled) << name;
      EXPECT_NE(result.error(), kFilesDisabled) << name;
    }
  }
}

TEST_F(ToolExecutorTest, RememberStoresTheFactWithBothPermissionsOff) {
  auto result = run("remember", {{"fact", "Меня зовут Анна"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "Запомнено: Меня зовут Анна");
  EXPECT_FALSE(result->image);
  EXPECT_EQ(facts(), std::vector<std::string>{"Меня зовут Анна"});

  const auto events = m_events.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "memory-changed");
  EXPECT_EQ(events[0].target, "all");
  EXPECT_EQ(events[0].payload, "null");
}

TEST_F(ToolExecutorTest, RememberWithoutATextFactStoresAnEmptyOne) {
  // Covers arguments that are no object, a member of the wrong type and a key in the wrong case.
  // `{{"fact", {"a"}}}` gives an array as the member: {"fact": ["a"]}.
  const std::vector<Json> cases = {Json::object(),        Json(nullptr),          Json::array({"fact"}),
                                   Json("fact"),          Json{{"fact", nullptr}}, Json{{"fact", 42}},
                                   Json{{"fact", {"a"}}}, Json{{"Fact", "x"}}};
  for (const auto& args : cases) {
    auto result = run("remember", args);
    ASSERT_TRUE(result) << args.dump();
    EXPECT_EQ(result->text, "Запомнено: ") << args.dump();
  }
  // Eight calls leave eight empty facts and eight events; equal facts are not merged.
  EXPECT_EQ(facts(), std::vector<std::string>(cases.size(), ""));
  EXPECT_EQ(m_events.events_named("memory-changed").size(), cases.size());
}

TEST_F(ToolExecutorTest, RememberReportsADatabaseErrorAndAnnouncesNothing) {
  // With the table gone the insert has to fail. The event must follow a successful write only, or
  // listeners would reload for nothing.
  ASSERT_TRUE(m_state.db->execute_batch("DROP TABLE memory;"));
  auto result = run("remember", {{"fact", "кот"}});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_TRUE(m_events.events().empty());
}

TEST(StrArg, OnlyATextMemberOfAnObjectReads) {
  struct Case {
    Json args;
    std::string expected;
  };
  // Anything but a string directly under the exact key reads as empty, so a caller cannot tell a
  // missing argument from an empty one. Numbers are not converted and nested objects are not
  // searched.
  const std::vector<Case> cases = {
      {{{"key", "value"}}, "value"},
      {{{"key", ""}}, ""},
      {{{"key", "строка"}, {"other", 1}}, "строка"},
      {{{"other", "value"}}, ""},
      {{{"Key", "value"}}, ""},
      {{{"key", nullptr}}, ""},
      {{{"key", 12}}, ""},
      {{{"key", true}}, ""},
      {{{"key", {{"key", "inner"}}}}, ""},
      {{{"key", Json::array({"value"})}}, ""},
      {Json::array({"key", "value"}), ""},
      {Json("key"), ""},
      {Json(nullptr), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(str_arg(c.args, "key"), c.expected) << c.args.dump();
}

TEST(PermissionGates, RefuseOnlyWhenNotAllowed) {
  EXPECT_TRUE(require_control(true));
  EXPECT_TRUE(require_files(true));
  EXPECT_EQ(require_control(false).error(), "Управление ПК выключено в настройках");
  EXPECT_EQ(require_files(false).error(), "Доступ к файлам выключен в настройках");
}

}  // namespace
}  // namespace norvala::tools
