/*
 * Drives the file, command, scenario, system, media and search tools through execute_tool, against
 * a temporary home folder, database and trash. A test calls run where no question may come up and
 * run_asking where one must; the latter answers for the user on the test thread while the tool
 * waits on another. Both share m_state and its PendingConfirmations, and questions counts the
 * events sent so far, which shows whether a path asked at all. The last two tests check
 * error_log_hours and truncate_output directly, without the fixture.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "db/scenarios.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/scoped_environment.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "tools/confirmations.hpp"
#include "tools/tool_executor.hpp"
#include "tools/tool_output.hpp"

using namespace std::chrono_literals;

namespace norvala::tools {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A file that can't be opened reads as an empty string, so comparing it with the expected text
// still fails the test.
std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Both permissions on, a home folder of its own with Documents moved by user-dirs.dirs, and the
// trash under that home.
class PcFileToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(m_home / ".config");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // tool looks for the folder. $HOME is written literally and left for the reader of the file to
    // expand.
    std::ofstream(m_home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n";
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    m_state.app_handle = &m_events;
    m_state.settings.allow_files = true;
    m_state.settings.allow_control = true;
    set_wait(300s);
  }

  // Replaces the whole registry, so call it only while no question is waiting: an answer given
  // through m_state would no longer reach one held by the old registry.
  void set_wait(std::chrono::milliseconds wait) {
    m_state.pending_confirmations = std::make_shared<PendingConfirmations>(wait);
  }

  // A call that must not ask: a question would hang until the test's time-out.
  Result<ToolOutput> run(std::string_view name, const Json& args) {
    return execute_tool(m_state, 7, "m1", name, args);
  }

  // question stays null when no event arrived, while result holds whatever the call returned.
  struct Asked {
    Json question;
    Result<ToolOutput> result;
  };

  // A call that asks once; the user answers `approve`.
  Asked run_asking(std::string name, Json args, bool approve) {
    // Questions from earlier calls in the same test are still recorded, so the wait is for one
    // more than the present number. After two earlier questions, for instance, it waits for the
    // third.
    const auto before = m_events.events_named("tool-confirm").size();
    // name and args are copied into the task; the rest of the fixture is reached by reference,
    // which holds because the function gets the result before it returns.
    auto call = std::async(std::launch::async, [&, name, args] { return run(name, args); });
    auto event = m_events.wait_for("tool-confirm", 10s, before + 1);
    // With no question within 10 seconds, the call's own result is still handed back, so the test
    // can report its error.
    if (!event) return {Json(), call.get()};
    Json question = Json::parse(event->payload);
    // The answer has to come before call.get(), which would otherwise block until the confirmation
    // wait runs out.
    m_state.pending_confirmations->answer(question["id"].get<std::string>(), approve);
    return {question, call.get()};
  }

  std::size_t questions() const { return m_events.events_named("tool-confirm").size(); }

  // The order of these members matters. The paths derive from m_dir, and the environment is set
  // before m_state exists; on the way out the state goes first, then the recorder it points to,
  // then the variables are restored, and the folder goes last.
  testing::TempDir m_dir;
  fs::path m_home = m_dir.path() / "home";
  fs::path m_documents = m_home / "Документы";
  testing::ScopedEnvironment m_home_env{"HOME", m_home.string()};
  testing::ScopedEnvironment m_config_env{"XDG_CONFIG_HOME", (m_home / ".config").string()};
  testing::ScopedEnvironment m_data_env{"XDG_DATA_HOME", (m_home / ".local" / "share").string()};
  testing::EventRecorder m_events;
  state::AppState m_state;
};

TEST_F(PcFileToolsTest, ReadFileCutsLongTextAndPassesExtractorErrors) {
  fs::create_directories(m_documents);
  // One character over the limit: the 12000 "a" are kept, and the final "b" gives way to the mark.
  std::ofstream(m_documents / "long.txt") << std::string(12000, 'a') << "b";
  std::ofstream(m_documents / "short.txt") << "привет";
  auto long_text = run("read_file", {{"path", "long.txt"}});
  ASSERT_TRUE(long_text) << long_text.error();
  EXPECT_EQ(long_text->text, std::string(12000, 'a') + "…\n[обрезано]");
  // Quotes around the path are dropped and ~ becomes the home folder, while the bare name above
  // was looked up in Documents.
  EXPECT_EQ(run("read_file", {{"path", "\"~/Документы/short.txt\""}})->text, "привет");
  // report.doc was never created, yet the error names its format: the extension decides before a
  // missing file is noticed.
  auto old_word = run("read_file", {{"path", "report.doc"}});
  ASSERT_FALSE(old_word);
  EXPECT_EQ(old_word.error(), "Старый формат .doc не поддерживается — сохраните файл как .docx");
  EXPECT_FALSE(run("read_file", {{"path", "missing.txt"}}));
  EXPECT_EQ(questions(), 0u);
}

TEST_F(PcFileToolsTest, DocumentsAskOnlyToReplaceOrToWriteOutsideHome) {
  // A bare name goes to Documents. That folder doesn't exist yet in this test, so the tool has to
  // create it as well.
  auto created = run("create_document", {{"path", "plan.md"}, {"content", "# План"}});
  ASSERT_TRUE(created) << created.error();
  EXPECT_EQ(created->text, fmt::format("Документ создан: {}", (m_documents / "plan.md").string()));
  EXPECT_EQ(read_all(m_documents / "plan.md"), "# План");
  EXPECT_EQ(questions(), 0u);

  auto refused = run_asking("create_document", {{"path", "plan.md"}, {"content", "новое"}}, false);
  EXPECT_EQ(refused.question["tool"], "create_document");
  EXPECT_EQ(refused.question["chat_id"], 7);
  EXPECT_EQ(refused.question["details"],
            fmt::format("Перезаписать существующий файл:\n{}", (m_documents / "plan.md").string()));
  EXPECT_EQ(refused.result.error(), "Отклонено пользователем");
  // The first text is still there, so the refusal came before the file was opened for writing.
  EXPECT_EQ(read_all(m_documents / "plan.md"), "# План");

  EXPECT_TRUE(run_asking("create_document", {{"path", "plan.md"}, {"content", "новое"}}, true).result);
  EXPECT_EQ(read_all(m_documents / "plan.md"), "новое");

  // A sibling of the home folder that doesn't exist yet: the approval covers creating the parent
  // folder as well as the file.
  const auto outside = m_dir.path() / "outside" / "a.txt";
  auto asked = run_asking("create_document", {{"path", outside.string()}, {"content", "x"}}, true);
  EXPECT_EQ(asked.question["details"], fmt::format("Создать файл вне домашней папки:\n{}", outside.string()));
  ASSERT_TRUE(asked.result) << asked.result.error();
  EXPECT_EQ(read_all(outside), "x");
}

TEST_F(PcFileToolsTest, FoldersOutsideHomeNeedConsentEvenThroughDotDot) {
  auto inside = run("create_folder", {{"path", "~/проекты/новый"}});
  ASSERT_TRUE(inside) << inside.error();
  EXPECT_EQ(inside->text, fmt::format("Папка создана: {}", (m_home / "проекты" / "новый").string()));
  EXPECT_TRUE(fs::is_directory(m_home / "проекты" / "новый"));
  EXPECT_EQ(questions(), 0u);

  // As text this path begins with the home folder, but ".." leads out to a sibling, so a plain
  // prefix comparison would miss it. The question shows the path with its ".." still in place.
  auto refused = run_asking("create_folder", {{"path", "~/../escaped"}}, false);
  EXPECT_EQ(refused.question["details"], fmt::format("Создать папку вне домашней папки:\n{}",
                                                     (m_home / ".." / "escaped").string()));
  EXPECT_EQ(refused.result.error(), "Отклонено пользователем");
  EXPECT_FALSE(fs::exists(m_dir.path() / "escaped"));

  // A regular file stands where a parent folder is needed. The path is inside home, so the failure
  // comes back as an error without a question.
  std::ofstream(m_home / "file") << "x";
  auto blocked = run("create_folder", {{"path", "~/file/sub"}});
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
}

TEST_F(PcFileToolsTest, DeleteMovesToTheTrashAfterConsent) {
  fs::create_directories(m_documents / "old");
  std::ofstream(m_documents / "old" / "a.txt") << "a";
  std::ofstream(m_documents / "keep.txt") << "k";

  // A missing path is reported before anyone is asked, so the user never approves deleting
  // nothing.
  auto missing = run("delete_path", {{"path", "nothing.txt"}});
  EXPECT_EQ(missing.error(), fmt::format("Не найдено: {}", (m_documents / "nothing.txt").string()));
  // The first two are empty once spaces and quotes are removed; the other three all resolve to the
  // home folder itself, the last one by going into Documents and back out. None of them may reach
  // the question.
  for (const std::string text : {"", "  \"\" ", "~", "~/", "~/Документы/.."}) {
    EXPECT_EQ(run("delete_path", {{"path", text}}).error(), "Укажите путь для удаления") << text;
  }
  EXPECT_EQ(run("delete_path", Json::object()).error(), "Укажите путь для удаления");
  EXPECT_EQ(questions(), 0u);

  auto refused = run_asking("delete_path", {{"path", "keep.txt"}}, false);
  EXPECT_EQ(refused.question["details"], fmt::format("Удалить в корзину:\n{}", (m_documents / "keep.txt").string()));
  EXPECT_EQ(refused.result.error(), "Пользователь отклонил удаление");
  EXPECT_TRUE(fs::exists(m_documents / "keep.txt"));

  auto deleted = run_asking("delete_path", {{"path", "old"}}, true);
  ASSERT_TRUE(deleted.result) << deleted.result.error();
  EXPECT_EQ(deleted.result->text, fmt::format("Перемещено в корзину: {}", (m_documents / "old").string()));
  EXPECT_FALSE(fs::exists(m_documents / "old"));
  // The trash lies under XDG_DATA_HOME: the folder moves whole into files, and a record with the
  // same name plus .trashinfo goes into info.
  const auto trash = m_home / ".local" / "share" / "Trash";
  EXPECT_EQ(read_all(trash / "files" / "old" / "a.txt"), "a");
  EXPECT_TRUE(fs::exists(trash / "info" / "old.trashinfo"));
}

TEST_F(PcFileToolsTest, CommandsRunAfterConsentWithTheirOutputCut) {
  // The doubled backslash leaves \n for printf in the shell to turn into a line break, which is
  // then trimmed from the result.
  auto asked = run_asking("run_command", {{"command", "printf 'привет\\n'"}, {"reason", "проверка"}}, true);
  EXPECT_EQ(asked.question["tool"], "run_command");
  EXPECT_EQ(asked.question["details"], "Причина: проверка\n\nКоманда bash:\nprintf 'привет\\n'");
  ASSERT_TRUE(asked.result) << asked.result.error();
  EXPECT_EQ(asked.result->text, "привет");

  EXPECT_EQ(run_asking("run_command", {{"command", "true"}}, true).result->text, "(пустой вывод)");
  // 4001 zero bytes become 4001 "x", one more than the limit, so 4000 remain and the mark follows.
  auto long_output = run_asking("run_command", {{"command", "head -c 4001 /dev/zero | tr '\\0' x"}}, true);
  EXPECT_EQ(long_output.result->text, std::string(4000, 'x') + "…\n[обрезано]");
  // With a non-zero exit and nothing on standard output, the error text is what the command wrote
  // to standard error.
  auto failed = run_asking("run_command", {{"command", "echo плохо >&2; exit 3"}}, true);
  EXPECT_EQ(failed.result.error(), "плохо");

  // The commands below would create this file, so its absence at the end proves that neither ran.
  const auto marker = m_dir.path() / "ran";
  auto refused = run_asking("run_command", {{"command", "touch " + marker.string()}}, false);
  EXPECT_EQ(refused.result.error(), "Пользователь отклонил выполнение команды");
  set_wait(50ms);
  // Nobody answers this question, so run is used in place of run_asking; after 50 ms the time-out
  // reads the same as a refusal.
  auto timed_out = run("run_command", {{"command", "touch " + marker.string()}});
  EXPECT_EQ(timed_out.error(), "Пользователь отклонил выполнение команды");
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(PcFileToolsTest, ScenariosMatchAsciiNamesInAnyCase) {
  ASSERT_TRUE(db::save_scenario(*m_state.db, {0, "Backup", "", "echo копия"}));
  ASSERT_TRUE(db::save_scenario(*m_state.db, {0, "Привет", "", "echo привет"}));
  auto asked = run_asking("run_scenario", {{"name", "BACKUP"}}, true);
  EXPECT_EQ(asked.question["tool"], "run_scenario");
  EXPECT_EQ(asked.question["details"], "Сценарий «Backup»\n\necho копия");
  EXPECT_EQ(asked.result->text, "копия");
  // Case is ignored for ASCII letters alone: "BACKUP" found "Backup" above, but "привет" doesn't
  // find "Привет".
  EXPECT_EQ(run("run_scenario", {{"name", "привет"}}).error(), "Сценарий не найден");
  EXPECT_EQ(run_asking("run_scenario", {{"name", "Привет"}}, false).result.error(),
            "Пользователь отклонил запуск сценария");
  // A call without a name ends like an unknown one, before any question.
  EXPECT_EQ(run("run_scenario", Json::object()).error(), "Сценарий не найден");
}

TEST_F(PcFileToolsTest, UnrestrictedAdministratorIsOnlyTold) {
  m_state.settings.admin_unrestricted = true;
  m_state.admin_key_present = true;
  auto result = run("run_command", {{"command", "echo ok"}, {"reason", "r"}});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->text, "ok");
  EXPECT_EQ(questions(), 0u);
  auto told = m_events.events_named("admin-auto");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(Json::parse(told[0].payload)["tool"], "run_command");
}

TEST_F(PcFileToolsTest, SystemInfoIsTheLoadIndentedByTwo) {
  auto info = run("system_info", Json::object());
  ASSERT_TRUE(info) << info.error();
  // The figures differ between machines, so only the start and the end of the text are compared,
  // which also fixes the indent of two spaces.
  EXPECT_TRUE(info->text.starts_with("{\n  \"cpu\": ")) << info->text;
  EXPECT_TRUE(info->text.ends_with("\n  \"vram_total_mb\": null,\n  \"gpu_checked\": false\n}")) << info->text;
}

TEST_F(PcFileToolsTest, MediaControlKnowsFourActionsExactly) {
  // The match is exact: a capital letter is enough to fail, and "pause" alone isn't an action.
  for (const std::string action : {"Play_pause", "pause", "", "NEXT"}) {
    EXPECT_EQ(run("media_control", {{"action", action}}).error(), "Неизвестное действие") << action;
  }
}

TEST_F(PcFileToolsTest, SearchLowerCasesTheQueryAndJoinsHitsByLines) {
  fs::create_directories(m_documents / "ΟΔΟΣ");
  std::ofstream(m_documents / "ΟΔΟΣ" / "οδος.txt") << "x";
  auto found = run("search_files", {{"query", "ΟΔΟΣ"}, {"folder", "~/Документы"}});
  ASSERT_TRUE(found) << found.error();
  // Query and names are lower-cased alike, the final sigma becoming "ς" in both.
  EXPECT_EQ(found->text, fmt::format("{}\n{}", (m_documents / "ΟΔΟΣ").string(),
                                     (m_documents / "ΟΔΟΣ" / "οδος.txt").string()));
  EXPECT_EQ(run("search_files", {{"query", "нет такого"}})->text, "Ничего не найдено");
}

TEST(ErrorLogHours, WholeNumbersClampedElseADay) {
  struct Case {
    Json args;
    std::int64_t hours;
  };
  // Whole numbers are held to 1 through 720, so -3 gives 1 and 5000 gives 720. A fraction, a
  // string, null, a missing key or an array gives 24. The largest unsigned value must give 720;
  // read as signed it would be -1 and end up as 1.
  const Case cases[] = {
      {Json::object(), 24},  {{{"hours", 0}}, 1},       {{{"hours", 5000}}, 720}, {{{"hours", 2.5}}, 24},
      {{{"hours", "12"}}, 24}, {{{"hours", -3}}, 1},    {{{"hours", 6}}, 6},      {{{"hours", 720}}, 720},
      {{{"hours", nullptr}}, 24}, {Json::array(), 24}, {{{"hours", 18446744073709551615ULL}}, 720},
  };
  for (const auto& c : cases) EXPECT_EQ(error_log_hours(c.args), c.hours) << c.args.dump();
}

TEST(TruncateOutput, CutsByCharactersAndMarksNothingPrinted) {
  EXPECT_EQ(truncate_output("", 4000), "(пустой вывод)");
  EXPECT_EQ(truncate_output("   ", 4000), "   ");
  EXPECT_EQ(truncate_output(std::string(4000, 'x'), 4000), std::string(4000, 'x'));
  // Four characters in eight bytes: a limit of 2 keeps "ёж", which is four bytes, so a cut by
  // bytes would have left only "ё".
  EXPECT_EQ(truncate_output("ёжик", 2), "ёж…\n[обрезано]");
}

}  // namespace
}  // namespace norvala::tools
