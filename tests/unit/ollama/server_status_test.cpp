/*
 * Checks how the Ollama executable is found, how the server's version and status are reported, and
 * how a server is started. The fixture points HOME, PATH and the data folder into a temporary
 * directory, so a test decides what the locator finds there. Tests that need a launch first move
 * the address in the settings to one where nothing answers, then vary the executable: absent, a
 * folder, a script that exits, or a script that turns into a fake server whose port is fed back
 * into the settings.
 */
#include "ollama/server_status.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "build_paths.hpp"
#include "ollama/server_locator.hpp"
#include "server_fixture.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using norvala::testing::Reply;
namespace fs = std::filesystem;

TEST(ServerLocator, CandidatesComeInTheirOrder) {
  // Fixed places go before PATH, which is split at colons. The empty entry between /a/bin and /b
  // turns into the bare name ollama, relative to the current directory.
  const auto candidates =
      norvala::ollama::ollama_exe_candidates("/home/u", "/data", std::string("/a/bin::/b"));
  EXPECT_EQ(candidates,
            (std::vector<fs::path>{"/home/u/.local/bin/ollama", "/usr/local/bin/ollama", "/usr/bin/ollama",
                                   "/data/ollama/bin/ollama", "/a/bin/ollama", "ollama", "/b/ollama"}));
  // Without a home folder or PATH their candidates drop out and the rest keep their order.
  EXPECT_EQ(norvala::ollama::ollama_exe_candidates(std::nullopt, "/data", std::nullopt),
            (std::vector<fs::path>{"/usr/local/bin/ollama", "/usr/bin/ollama", "/data/ollama/bin/ollama"}));
}

TEST(ServerLocator, TheFirstExistingCandidateWinsAndAFolderCounts) {
  norvala::testing::TempDir dir;
  fs::create_directories(dir.path() / "second");
  fs::create_directories(dir.path() / "third");
  std::ofstream(dir.path() / "third" / "ollama").put('x');
  // A folder named ollama comes before a real file in the list and wins, as existence is tested
  // and not the file type.
  fs::create_directories(dir.path() / "second" / "ollama");
  const std::vector<fs::path> candidates = {dir.path() / "first" / "ollama", dir.path() / "second" / "ollama",
                                            dir.path() / "third" / "ollama"};
  EXPECT_EQ(norvala::ollama::first_existing(candidates), dir.path() / "second" / "ollama");
  EXPECT_EQ(norvala::ollama::first_existing({dir.path() / "none"}), std::nullopt);
}

class ServerStatus : public norvala::ollama::test::ServerTest {
 protected:
  ServerStatus() {
    state.data_dir = dir.path() / "data";
    fs::create_directories(dir.path() / "bin");
  }

  // An `ollama` on PATH (and nowhere else the locator looks) running `script`.
  fs::path install_fake_ollama(const std::string& script) {
    // PATH holds nothing but this folder, so a script has to manage with shell built-ins and
    // absolute paths.
    const auto exe = dir.path() / "bin" / "ollama";
    std::ofstream(exe) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(exe, fs::perms::owner_all);
    return exe;
  }

  // Declared before home and path, which are built from it.
  norvala::testing::TempDir dir;
  norvala::testing::ScopedEnvironment home{"HOME", (dir.path() / "home").string()};
  norvala::testing::ScopedEnvironment path{"PATH", (dir.path() / "bin").string()};
};

TEST_F(ServerStatus, ReportsTheVersionAndTheExecutable) {
  server.set_version("0.12.3");
  const auto exe = install_fake_ollama("exit 0");
  // Parsing sorts the keys, so this compares values; the second check fixes the order in the raw
  // text.
  EXPECT_EQ(
      json::parse(norvala::ollama::ollama_status_json(state)).dump(),
      json({{"running", true}, {"version", "0.12.3"}, {"installed", true}, {"exe", exe.string()}}).dump());
  EXPECT_TRUE(
      norvala::ollama::ollama_status_json(state).starts_with(R"({"running":true,"version":"0.12.3",)"));
}

TEST_F(ServerStatus, OnlyATextVersionCountsAsRunningWhateverTheStatus) {
  struct Case {
    Reply reply;
    std::optional<std::string> version;
  };
  // A text version counts even with status 500 or when it is empty. Plain 1.0 is valid JSON but no
  // object, and a numeric version is not accepted.
  const std::vector<Case> cases = {{Reply::json(500, R"({"version":"1.0"})"), "1.0"},
                                   {Reply::json(200, R"({"version":""})"), ""},
                                   {Reply::text(200, "1.0"), std::nullopt},
                                   {Reply::json(200, R"({"version":1})"), std::nullopt}};
  for (const auto& c : cases) {
    server.http().reply("GET", "/api/version", c.reply);
    EXPECT_EQ(norvala::ollama::ollama_version(state), c.version) << c.reply.body;
  }
  // The last reply, with its numeric version, is still in place: the server answers and yet is
  // reported as not running.
  EXPECT_EQ(norvala::ollama::ollama_status_json(state),
            R"({"running":false,"version":null,"installed":false,"exe":null})");
}

TEST_F(ServerStatus, StartWithTheServerAnsweringStartsNothing) {
  // No executable is installed here, so success has to come from probing the running server.
  const auto started = norvala::ollama::ollama_start(state, 1);
  ASSERT_TRUE(started) << started.error();
  EXPECT_TRUE(*started);
}

TEST_F(ServerStatus, StartWithoutAnExecutableFails) {
  state.settings.ollama_url = closed_address();
  const auto started = norvala::ollama::ollama_start(state, 1);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Ollama не установлена");
}

TEST_F(ServerStatus, AFolderInPlaceOfTheExecutableGivesTheSystemsText) {
  state.settings.ollama_url = closed_address();
  // The locator accepts the folder because it exists; executing it then fails with EACCES, number
  // 13 on Linux.
  fs::create_directories(state.data_dir / "ollama" / "bin" / "ollama");
  const auto started = norvala::ollama::ollama_start(state, 1);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Отказано в доступе (os error 13)");
}

TEST_F(ServerStatus, AServerThatNeverAnswersGivesTheTimeText) {
  state.settings.ollama_url = closed_address();
  install_fake_ollama("exit 0");
  // The text names 15 seconds although just two probes are asked for.
  const auto started = norvala::ollama::ollama_start(state, 2);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Ollama не ответила за 15 секунд");
}

TEST_F(ServerStatus, StartsTheServerAndWaitsUntilItAnswers) {
  state.settings.ollama_url = closed_address();
  const auto pid_file = dir.path() / "pid";
  const auto port_file = dir.path() / "port";
  // exec keeps the shell's process id, so the number written by echo $$ is also that of the fake
  // server.
  install_fake_ollama("[ \"$1\" = serve ] || exit 2\necho $$ > '" + pid_file.string() + "'\nexec '" +
                      NORVALA_BINARY_DIR "/tests/fake-model-server' --port 0 > '" + port_file.string() + "'");

  norvala::Result<bool> started = false;
  std::thread start([&] { started = norvala::ollama::ollama_start(state, norvala::ollama::kStartProbes); });
  // The fake takes a free port, so the address is known only once it has started.
  std::string port;
  for (int i = 0; i < 200 && port.empty(); ++i) {
    std::this_thread::sleep_for(50ms);
    std::ifstream in(port_file);
    std::getline(in, port);
  }
  ASSERT_FALSE(port.empty());
  // The start is already probing the closed address in its own thread and can succeed only by
  // reading the settings again between probes.
  auto settings = norvala::state::settings_snapshot(state);
  settings.ollama_url = "http://127.0.0.1:" + port;
  norvala::state::replace_settings(state, settings);
  start.join();

  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  // A pid of 0 would make the kill below signal the test's own process group.
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(started) << started.error();
  EXPECT_EQ(norvala::ollama::ollama_version(state), "0.9.0");
  ::kill(pid, SIGTERM);
}

}  // namespace
