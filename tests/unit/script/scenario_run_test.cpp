/*
 * Saves shell scripts as scenarios in a temporary database and runs them through the run_scenario
 * command, checking the answers and that runs do not block each other or the library. Commands
 * return futures, so a test can start several and act while they are still going. Scripts and test
 * keep in step through marker files in the temporary directory: a script touches its own mark, and
 * the test creates the file go to release it.
 */
#include "script/scenario_run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "db/scenarios.hpp"
#include "tools/script_runner.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/runtime.hpp"

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using norvala::Result;

struct ScenarioRun : ::testing::Test {
  ScenarioRun() {
    // EXPECT is used because ASSERT returns from the function, which a constructor does not allow.
    EXPECT_TRUE(norvala::testing::open_state_parts(state, {.database = temp.path() / "norvala.db"}));
    state.runtime = std::make_shared<norvala::util::Runtime>();
  }

  // Returns without waiting for the reply, unlike run, so that a test can look at the state while
  // a script is still running.
  std::future<Result<std::string>> invoke(const std::string& command, nlohmann::json args) {
    auto answer = std::make_shared<std::promise<Result<std::string>>>();
    auto future = answer->get_future();
    norvala::app::invoke_handler(
        state, {command, "main", std::move(args), std::nullopt},
        [answer](Result<std::string> reply) { answer->set_value(std::move(reply)); });
    return future;
  }

  // A reply later than 30 s fails the test, but get then still blocks until it comes.
  Result<std::string> run(std::int64_t id) {
    auto future = invoke("run_scenario", {{"id", id}});
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  }

  // Id 0 adds a new scenario and the returned id is the one to run; an existing id replaces that
  // scenario. The lock is needed because the database handle is shared with the commands.
  std::int64_t save(std::int64_t id, const std::string& name, const std::string& script) {
    std::lock_guard lock(state.db_mutex);
    auto saved = norvala::db::save_scenario(*state.db, {id, name, "", script});
    EXPECT_TRUE(saved) << saved.error();
    return saved.value_or(0);
  }

  // A script that marks that it runs, then waits (bounded) until the test says go.
  std::string waiting_script(std::string_view mark, std::string_view other, std::string_view answer) const {
    // The path is quoted for the shell, as it is pasted into the script in several places. The
    // loop gives up after 2000 sleeps of 0.01 s, about 20 s, so a failed test leaves no script
    // waiting forever.
    auto dir = norvala::tools::shell_quote(temp.path().string());
    return fmt::format(
        "touch {0}/{1}; for i in $(seq 2000); do [ -e {0}/{2} ] && [ -e {0}/go ] && break; sleep 0.01; done; "
        "echo {3}",
        dir, mark, other, answer);
  }

  bool exists_soon(const fs::path& path) const {
    // Polls for up to 2000 × 10 ms = 20 s, then looks once more for the answer.
    for (int i = 0; i < 2000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    return fs::exists(path);
  }

  norvala::testing::TempDir temp;
  norvala::state::AppState state;
};

TEST_F(ScenarioRun, AnswersWithTheRunnersResult) {
  struct Case {
    std::string script;
    Result<std::string> answer;
  };
  // Output is trimmed and returned as a JSON string, so "  ok \n" becomes "ok" in quotes. Error
  // output is ignored when the script succeeds and becomes the error when it fails; a silent
  // failure gives an empty error.
  const Case cases[] = {
      {"printf '  ok \\n'", "\"ok\""}, {"", "\"\""},
      {"echo warning >&2", "\"\""},    {"echo 'нет доступа' >&2; exit 1", norvala::fail("нет доступа")},
      {"exit 1", norvala::fail("")},
  };
  for (const auto& c : cases) {
    auto id = save(0, "s", c.script);
    EXPECT_EQ(run(id), c.answer) << c.script;
  }
}

TEST_F(ScenarioRun, UnknownIdAndBadArguments) {
  EXPECT_EQ(run(999), norvala::fail("Query returned no rows"));
  EXPECT_EQ(
      invoke("run_scenario", nlohmann::json::object()).get(),
      norvala::fail(
          "invalid args `id` for command `run_scenario`: command run_scenario missing required key id"));
  // A number in a string is not converted: the id must be a JSON integer.
  EXPECT_EQ(invoke("run_scenario", {{"id", "7"}}).get(),
            norvala::fail(
                R"(invalid args `id` for command `run_scenario`: invalid type: string "7", expected i64)"));
}

// Each script waits until the other has started, so both can only end when both run at once;
// meanwhile the library is answered without waiting for either.
TEST_F(ScenarioRun, RunsAtOnceAndLeavesTheLibraryFree) {
  auto a = save(0, "a", waiting_script("a", "b", "A"));
  auto b = save(0, "b", waiting_script("b", "a", "B"));
  auto first = invoke("run_scenario", {{"id", a}});
  auto second = invoke("run_scenario", {{"id", b}});
  ASSERT_TRUE(exists_soon(temp.path() / "a"));
  ASSERT_TRUE(exists_soon(temp.path() / "b"));

  auto listed = invoke("list_scenarios", nlohmann::json::object());
  // A wait of 0 s means the list was already answered when invoke returned.
  ASSERT_EQ(listed.wait_for(0s), std::future_status::ready);
  auto rows = nlohmann::json::parse(listed.get().value());
  EXPECT_EQ(rows.size(), 2u);
  // The file go does not exist yet, so the first script must still be running; this shows that the
  // list was answered during a run.
  EXPECT_EQ(first.wait_for(0s), std::future_status::timeout);

  std::ofstream(temp.path() / "go").close();
  EXPECT_EQ(first.get(), "\"A\"");
  EXPECT_EQ(second.get(), "\"B\"");
}

TEST_F(ScenarioRun, SavingDuringARunChangesOnlyTheNextRun) {
  // Mark and other are the same file, so this script waits only for go.
  auto id = save(0, "s", waiting_script("started", "started", "old"));
  auto running = invoke("run_scenario", {{"id", id}});
  ASSERT_TRUE(exists_soon(temp.path() / "started"));
  // Done only after the mark exists, when the run has already taken the old text; saving earlier
  // could change what this run executes.
  save(id, "s", "echo new");
  std::ofstream(temp.path() / "go").close();
  EXPECT_EQ(running.get(), "\"old\"");
  EXPECT_EQ(run(id), "\"new\"");
}

}  // namespace
