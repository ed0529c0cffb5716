/*
 * Runs small Python and JavaScript programs through check_code and the run_code command, and pins
 * down the replies, the confirmation events and what stays on disk. The fixture points TMPDIR at
 * its own temporary directory, so the folders of a run can be counted there. A confirmation event
 * goes from the app state to the host, which records it and then answers it through the
 * PendingConfirmations object both share. A test sets the settings flags or the host's choice
 * before the call, then reads the result, the recorded events and the leftover folders. The
 * programs need real python3, node and sleep executables.
 */
#include "script/code_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "support/event_recorder.hpp"
#include "support/process_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "tools/confirmations.hpp"
#include "util/process.hpp"
#include "util/runtime.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using norvala::fail;
using norvala::Result;
using norvala::script::CodeCheckResult;

// Ends at the opening bracket, so in a confirmation text the interpreter's name starts at
// shown_prefix.size(). That offset counts bytes, not letters, which is also what substr takes.
const std::string shown_prefix = "Razuru/Zuriduruvav хочет проверить код, запустив его (";
// The text names 20 s even when a test passes a shorter limit; the runs limited to 1 s expect it
// unchanged.
const std::string timed_out = "Превышено время выполнения (20 с)";

// Counts pieces, not bytes: repeat("я", 4000) is 8000 bytes long, because the letter takes two
// bytes in UTF-8.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

// Answers each confirmation as soon as it is asked, as the user would in the dialog.
class AnsweringHost : public norvala::testing::EventRecorder {
 public:
  // The id has to be read before the payload is moved into the recorder. Recording comes before
  // answering, so the event is already stored when the run is allowed to go on. Other events leave
  // the id empty and are only recorded.
  void emit(std::string_view event, std::string_view target, std::string payload_json) override {
    std::string id;
    if (event == "tool-confirm") id = nlohmann::json::parse(payload_json).at("id");
    EventRecorder::emit(event, target, std::move(payload_json));
    if (!id.empty()) pending->answer(id, approve);
  }

  // Must be the same object as the state's pending_confirmations, or the answer would not reach
  // the run that waits for it. The fixture's constructor sets it.
  std::shared_ptr<norvala::tools::PendingConfirmations> pending;
  bool approve = true;
};

// Starts each test with control allowed and confirmations approved; tests of the other modes
// change these flags before they run code.
struct CodeCheck : ::testing::Test {
  CodeCheck() {
    state.settings.allow_control = true;
    state.pending_confirmations = std::make_shared<norvala::tools::PendingConfirmations>();
    state.runtime = std::make_shared<norvala::util::Runtime>();
    host.pending = state.pending_confirmations;
    state.app_handle = &host;
  }

  // Calls the checker directly and keeps the result as a struct, with a limit that can be
  // shortened. The limit cannot be passed through invoke, which goes by way of the command and
  // gets JSON text back.
  Result<CodeCheckResult> check(std::string_view lang, std::string_view code,
                                std::chrono::milliseconds limit = norvala::script::code_check_time_limit) {
    return norvala::script::check_code(state, lang, code, limit);
  }

  // Blocks until the command replies. The callback shares ownership of the promise, so the promise
  // lives as long as the callback may still be called; a second reply would make set_value throw.
  Result<std::string> invoke(nlohmann::json args) {
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    norvala::app::invoke_handler(
        state, {"run_code", "main", std::move(args), std::nullopt},
        [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); });
    return future.get();
  }

  // Looks only at the top level of the temporary directory, and the name filter skips other files
  // that tests put there, such as the pid files.
  std::vector<fs::path> run_folders() const {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(temp.path())) {
      if (entry.path().filename().string().starts_with("norvala_run_")) found.push_back(entry.path());
    }
    return found;
  }

  std::vector<std::string> confirmation_details() const {
    std::vector<std::string> details;
    for (const auto& event : host.events_named("tool-confirm")) details.push_back(event.json().at("details"));
    return details;
  }

  // Declared before tmpdir, whose initializer reads this path: members are built in the order of
  // declaration and destroyed in reverse.
  norvala::testing::TempDir temp;
  norvala::testing::ScopedEnvironment tmpdir{"TMPDIR", temp.path().string()};
  AnsweringHost host;
  // Declared after host, so it is destroyed first and its app_handle never points to a dead host.
  norvala::state::AppState state;
};

TEST_F(CodeCheck, PythonRunsOnceInAPrivateFolderThatIsThenRemoved) {
  std::string code =
      "import os\n"
      "print('hi')\n"
      "print(oct(os.stat('.').st_mode & 0o777), os.listdir('.'), os.path.basename(os.getcwd())[:12])\n";
  auto reply = invoke({{"lang", "python"}, {"code", code}});
  // The program reports on its own surroundings: a working directory open to its owner only
  // (0o700), holding nothing but main.py, whose name starts with the 12 characters of
  // norvala_run_.
  EXPECT_EQ(reply, R"({"ok":true,"stdout":"hi\n0o700 ['main.py'] norvala_run_\n","stderr":""})");
  // ordered_json keeps the keys in the order written here, so the payload is compared byte for
  // byte, key order included.
  EXPECT_EQ(host.events_named("tool-confirm").at(0).payload,
            nlohmann::ordered_json({{"id", "c1"},
                                    {"chat_id", -2},
                                    {"tool", "run_code"},
                                    {"details", shown_prefix + "python3, таймаут 20 с):\n\n" + code}})
                .dump());
  EXPECT_TRUE(run_folders().empty());
}

TEST_F(CodeCheck, FailingProgramIsAResultNotAnError) {
  // Exit code 3 gives ok = false with both outputs kept; the Result itself still holds a value, as
  // an error is kept for code that could not be run at all.
  auto result = check("node", "console.log('out'); console.error('bad'); process.exit(3)");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (CodeCheckResult{false, "out\n", "bad\n"}));
  EXPECT_EQ(confirmation_details().at(0).substr(shown_prefix.size(), 4), "node");
}

TEST_F(CodeCheck, OutputsAreCutAndRepaired) {
  // Split in two because a hex escape takes every hex digit that follows: written together, the
  // letter b would become part of \xBD.
  const std::string repaired_error =
      "a\xEF\xBF\xBD"
      "b";
  struct Case {
    std::string lang;
    std::string code;
    CodeCheckResult expected;
  };
  // The cut is at 4000 characters, not bytes: 8000 bytes of я and 16000 of the emoji both survive.
  // Invalid bytes turn into U+FFFD, and the three bytes of an unfinished four-byte character give
  // one such mark, not three.
  const Case cases[] = {
      {"py",
       "import sys\nsys.stdout.write('я' * 5000)\nsys.stderr.buffer.write(b'a\\xffb')",
       {true, repeat("я", 4000), repaired_error}},
      {"js",
       "process.stdout.write('😀'.repeat(5000)); process.stderr.write(Buffer.from([0x61, 0xff, 0x62]))",
       {true, repeat("😀", 4000), repaired_error}},
      {"python", "import sys\nsys.stdout.buffer.write(b'\\xf0\\x9f\\x98 x')", {true, "\xEF\xBF\xBD x", ""}},
  };
  for (const auto& c : cases) {
    auto result = check(c.lang, c.code);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, c.expected) << c.lang;
  }
}

TEST_F(CodeCheck, LanguageNamesMatchExactly) {
  for (std::string lang : {"py", "python"}) {
    auto result = check(lang, "print(1)");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, "1\n") << lang;
  }
  for (std::string lang : {"js", "node", "javascript"}) {
    auto result = check(lang, "console.log(1)");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, "1\n") << lang;
  }
  // Neither case nor spaces are forgiven, and the name is repeated in the error as it was given,
  // even when empty.
  for (std::string lang : {"Python", " py", "JS", "ruby", ""}) {
    EXPECT_EQ(check(lang, "print(1)"), fail("Автопроверка поддерживает Python и JavaScript, а не " + lang));
  }
  // Two Python names and three JavaScript names asked once each; the five rejected names were
  // turned down before any question.
  EXPECT_EQ(host.events_named("tool-confirm").size(), 5u);
}

TEST_F(CodeCheck, PermissionOffAsksNothingAndWritesNothing) {
  state.settings.allow_control = false;
  EXPECT_EQ(invoke({{"lang", "python"}, {"code", "print(1)"}}),
            fail("Запуск кода требует разрешения «Управление компьютером»"));
  EXPECT_TRUE(host.events().empty());
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(CodeCheck, RefusalWritesNothing) {
  host.approve = false;
  EXPECT_EQ(check("python", "print(1)"), fail("Пользователь не разрешил запуск кода"));
  EXPECT_EQ(host.events_named("tool-confirm").size(), 1u);
  // Nothing is written before the answer, so a refusal leaves no folder to clean up.
  EXPECT_TRUE(fs::is_empty(temp.path()));
}

TEST_F(CodeCheck, UnrestrictedModeAnnouncesInsteadOfAsking) {
  // With allow_control off, the run can only be let through by the two admin fields below. The
  // same text then goes out as admin-auto, and no answer is awaited.
  state.settings.allow_control = false;
  state.settings.admin_unrestricted = true;
  state.admin_key_present = true;
  std::string code = "print(2)\n#" + repeat("ж", 1000);
  auto result = check("py", code);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "2\n");
  EXPECT_TRUE(host.events_named("tool-confirm").empty());
  auto announced = host.events_named("admin-auto");
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_TRUE(announced[0].json().at("details").get<std::string>().starts_with(shown_prefix));
}

TEST_F(CodeCheck, ConfirmationShowsTheStartWhileTheFileHoldsAll) {
  // The first line and the # take 54 characters, so the file holds 54 + 4000 = 4054, the number
  // the program prints when it reads itself.
  std::string code = "print(len(open('main.py', encoding='utf-8').read()))\n#" + repeat("ж", 4000);
  auto result = check("python", code);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "4054\n");
  // The confirmation shows the first 3000 characters: the 54 before the filler and 2946 of the
  // filler.
  std::string shown = code.substr(0, code.find('#') + 1) + repeat("ж", 3000 - 54);
  EXPECT_EQ(confirmation_details().at(0), shown_prefix + "python3, таймаут 20 с):\n\n" + shown);
}

TEST_F(CodeCheck, InterpreterTextsNameTheProgramUsed) {
  auto real_python =
      norvala::util::Process{.argv = {"python3", "-c", "import sys; print(sys.executable)"}}.run();
  ASSERT_TRUE(real_python && real_python->exit.success());
  norvala::testing::TempDir bin;
  // The directory offers the interpreter only under the name python, which forces the fallback
  // from python3. The last character cut from the output is the newline that print adds.
  fs::create_symlink(real_python->out.substr(0, real_python->out.size() - 1), bin.path() / "python");
  {
    norvala::testing::ScopedEnvironment path("PATH", bin.path().string());
    auto result = check("python", "print(3)");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->out, "3\n");
  }
  norvala::testing::TempDir empty;
  norvala::testing::ScopedEnvironment path("PATH", empty.path().string());
  // When neither name is found, both the error and the confirmation speak of python3, not of the
  // fallback.
  EXPECT_EQ(
      check("python", "print(3)"),
      fail("python3 не найден: Нет такого файла или папки (os error 2). Установите Python для автопроверки."));
  EXPECT_EQ(
      check("js", "1"),
      fail("node не найден: Нет такого файла или папки (os error 2). Установите Node.js для автопроверки."));
  auto details = confirmation_details();
  ASSERT_EQ(details.size(), 3u);
  // The question is asked before the start is tried, so the two failed starts have confirmations
  // too.
  EXPECT_EQ(details[0].substr(shown_prefix.size(), 8), "python, ");
  EXPECT_EQ(details[1].substr(shown_prefix.size(), 9), "python3, ");
  EXPECT_EQ(details[2].substr(shown_prefix.size(), 6), "node, ");
  // A failed start leaves its folder and file, as a time-out does.
  EXPECT_EQ(run_folders().size(), 2u);
}

TEST_F(CodeCheck, ShortenedLimitStopsAnEndlessLoop) {
  auto result = check("node", "console.log('early'); while (true) {}", 1s);
  ASSERT_TRUE(result) << result.error();
  // On a time-out the output printed so far is dropped and the error text is replaced by the
  // time-out message.
  EXPECT_EQ(*result, (CodeCheckResult{false, "", timed_out}));
  auto folders = run_folders();
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_TRUE(fs::exists(folders[0] / "main.js"));
}

// A program printing without end once grew the host to gigabytes and ran past its limit.
TEST_F(CodeCheck, EndlessOutputIsCutAndTheLimitHolds) {
  auto endless = check("py", "while True:\n    print('x' * 1000, flush=True)\n", 1s);
  ASSERT_TRUE(endless) << endless.error();
  EXPECT_EQ(*endless, (CodeCheckResult{false, "", timed_out}));
  // This program ends by itself after writing about 6 MB, so it succeeds: output over the cut is
  // discarded without failing the run or blocking the writer.
  auto chatty = check("py", "import sys\nsys.stdout.write('я' * 3_000_000)\nsys.stderr.write('z' * 5000)\n");
  ASSERT_TRUE(chatty) << chatty.error();
  EXPECT_EQ(*chatty, (CodeCheckResult{true, repeat("я", 4000), std::string(4000, 'z')}));
}

// A child left behind once held the reply until the time limit and lost the output.
TEST_F(CodeCheck, TheRunEndsWithTheProgramAndItsLeftoversAreKilled) {
  // Kept outside the run folder, which is removed after a normal end.
  fs::path pid_file = temp.path() / "left.pid";
  // The sleeping child inherits the program's output pipes, so waiting for them to close would
  // last as long as the child. Dumping the path as JSON gives a quoted literal that Python reads
  // too.
  auto result = check("py",
                      "import subprocess\n"
                      "child = subprocess.Popen(['sleep', '300'])\n"
                      "open(" + nlohmann::json(pid_file.string()).dump() + ", 'w').write(str(child.pid))\n"
                      "print('done')\n");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, (CodeCheckResult{true, "done\n", ""}));
  std::ifstream in(pid_file);
  pid_t child = 0;
  in >> child;
  // Stays 0 if the file is missing or empty, which stops the test here. The child would sleep for
  // 300 s, so an end within 10 s means it was killed.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(norvala::testing::ends_within(child, 10s));
}

// The one check at the real limit: the loop and the program it started both end.
TEST_F(CodeCheck, EndlessLoopIsKilledAtTwentySecondsWithItsChildren) {
  fs::path pid_file = temp.path() / "child.pid";
  std::string code =
      "import subprocess, time\n"
      "child = subprocess.Popen(['sleep', '300'])\n"
      "open(" +
      nlohmann::json(pid_file.string()).dump() +
      ", 'w').write(str(child.pid))\n"
      "print('looping', flush=True)\n"
      "while True:\n"
      "    time.sleep(0.05)\n";
  auto reply = invoke({{"lang", "py"}, {"code", code}});
  // The x delimiter is needed because the text contains a bracket followed by a quote, which would
  // close a plain raw string early.
  EXPECT_EQ(reply, R"x({"ok":false,"stdout":"","stderr":"Превышено время выполнения (20 с)"})x");
  std::ifstream in(pid_file);
  pid_t child = 0;
  in >> child;
  ASSERT_GT(child, 0);
  EXPECT_TRUE(norvala::testing::ends_within(child, 10s));
}

}  // namespace
