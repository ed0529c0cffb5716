/*
 * Checks how the dispatcher finds a command, where it runs it and what it answers when something
 * fails. Most tests build a small CommandTable of lambdas and send it invocations through the
 * fixture; the last ones use the program's real table. Replies collect in Answers together with
 * the thread that delivered them, which is how a test tells a command run on the calling thread
 * from one run by the runtime. Main-thread commands can be checked as soon as dispatch returns,
 * while task commands need wait_for first.
 */
#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "command/reply.hpp"
#include "support/scoped_environment.hpp"
#include "support/stalled_socket.hpp"
#include "support/temp_dir.hpp"
#include "util/runtime.hpp"

using namespace std::chrono_literals;

namespace {

using norvala::Result;
using norvala::app::CommandTable;
using norvala::app::Invocation;
using norvala::command::Call;
using norvala::command::CommandSpec;
using norvala::command::Runs;
namespace arg = norvala::command::arg;

// Answers as they arrive, with the thread each came from.
struct Answers {
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::pair<Result<std::string>, std::thread::id>> list;

  norvala::app::ReplyFn reply() {
    return [this](Result<std::string> answer) {
      std::lock_guard lock(mutex);
      // Taken inside the callback, so it names the thread that answered, not the one that
      // dispatched.
      list.emplace_back(std::move(answer), std::this_thread::get_id());
      arrived.notify_all();
    };
  }
  // Returns at once if enough replies are already there, and false if they have not come within 10
  // seconds. More than count also satisfies it.
  bool wait_for(std::size_t count) {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, 10s, [&] { return list.size() >= count; });
  }
  std::size_t size() {
    std::lock_guard lock(mutex);
    return list.size();
  }
};

struct DispatcherTest : ::testing::Test {
  DispatcherTest() { state.runtime = std::make_shared<norvala::util::Runtime>(); }

  // Speaks as the window main, so the rule about which window may use a command plays no part in
  // tests that go through here.
  void call(const CommandTable& table, std::string command, nlohmann::json args = nlohmann::json::object()) {
    norvala::app::dispatch(
        table, state, Invocation{std::move(command), "main", std::move(args), std::nullopt}, answers.reply());
  }

  // Declared first so the state's runtime has finished every task before the answers go.
  Answers answers;
  norvala::state::AppState state;
};

TEST_F(DispatcherTest, NamesMatchExactly) {
  std::atomic<int> runs = 0;
  CommandTable table({{"get_settings", Runs::main, [&](Call&) -> Result<std::string> {
                         ++runs;
                         return "null";
                       }}});
  // Each differs from get_settings by case, a space, a missing or an added part, or is empty, so a
  // lookup that trimmed, folded case or matched prefixes would run the body.
  for (const char* name : {"Get_settings", "get_settings ", " get_settings", "get", "get_settings_x", ""}) {
    call(table, name);
  }
  ASSERT_EQ(answers.size(), 6u);
  EXPECT_EQ(answers.list[0].first.error(), "Command Get_settings not found");
  // Two spaces: one belongs to the name, which is quoted back untrimmed, and one to the sentence.
  EXPECT_EQ(answers.list[1].first.error(), "Command get_settings  not found");
  EXPECT_EQ(answers.list[3].first.error(), "Command get not found");
  EXPECT_EQ(runs, 0);
  call(table, "get_settings");
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers.list[6].first, "null");
  EXPECT_EQ(runs, 1);
}

TEST_F(DispatcherTest, FirstFailingArgumentIsReportedAndTheBodyDoesNotRun) {
  std::atomic<int> bodies = 0;
  CommandTable table(
      {{"update_chat", Runs::main, [&](Call& c) -> Result<std::string> {
          NORVALA_TRY(c.read(arg::integer("id"), arg::text("title"), arg::optional_integer("agentId")));
          ++bodies;
          return "null";
        }}});
  // Both title and agentId have the wrong type. The error names title because it comes first in
  // the list given to read; in the JSON object, whose keys are sorted, agentId would come first.
  call(table, "update_chat", {{"id", 1}, {"title", 5}, {"agentId", "x"}});
  call(table, "update_chat", {{"id", 1}, {"title", "t"}, {"foo", "ignored"}});
  call(table, "update_chat", {{"id", 1}, {"title", "t"}});
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers.list[0].first.error(),
            "invalid args `title` for command `update_chat`: invalid type: integer `5`, expected a string");
  // An argument the command never reads changes nothing: the call with foo answers just like the
  // one without it.
  EXPECT_EQ(answers.list[1].first, answers.list[2].first);
  // Only the second and third calls got past read, which returns from the body on failure.
  EXPECT_EQ(bodies, 2);
}

// A task command reads its arguments inside its task: the argument error comes from a worker.
TEST_F(DispatcherTest, TaskCommandAnswersFromTheRuntime) {
  CommandTable table({{"chat_send", Runs::task, [](Call& c) -> Result<std::string> {
                         NORVALA_TRY(c.read(arg::integer("chatId")));
                         return "null";
                       }}});
  call(table, "chat_send", {{"content", "hi"}});
  // The reply comes from another thread, so the list may still be empty when dispatch returns.
  ASSERT_TRUE(answers.wait_for(1));
  EXPECT_EQ(answers.list[0].first.error(),
            "invalid args `chatId` for command `chat_send`: command chat_send missing required key chatId");
  EXPECT_NE(answers.list[0].second, std::this_thread::get_id());
}

TEST_F(DispatcherTest, MainCommandIsAnsweredWhileTaskCommandsBlock) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> started = 0;
  CommandTable table({{"ollama_pull", Runs::task,
                       [&](Call& c) -> Result<std::string> {
                         // Counted before blocking, so the test can tell when each task is really
                         // inside its body and not just queued.
                         ++started;
                         released.wait();
                         // Read only after the release, when dispatch has long returned, so the
                         // arguments must live as long as the task does.
                         auto name = c.read(arg::text("name"));
                         return norvala::command::reply_text(name ? std::get<0>(*name) : name.error());
                       }},
                      {"get_settings", Runs::main, [](Call&) -> Result<std::string> { return "{}"; }}});
  // None of the tasks leaves before the release, so the loop below ends only if the runtime can
  // run all four at once.
  constexpr int blocking = 4;
  for (int i = 0; i < blocking; ++i) call(table, "ollama_pull", {{"name", "m" + std::to_string(i)}});
  while (started < blocking) std::this_thread::sleep_for(1ms);

  call(table, "get_settings");
  // Exactly one answer proves that the four tasks are still held while the main command has
  // already replied.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers.list[0].first, "{}");
  EXPECT_EQ(answers.list[0].second, std::this_thread::get_id());

  release.set_value();
  ASSERT_TRUE(answers.wait_for(1 + blocking));
  std::set<std::string> names;
  // Entry 0 is the get_settings reply, so the tasks start at 1. They finish in no fixed order,
  // hence a set.
  for (std::size_t i = 1; i < answers.list.size(); ++i) names.insert(*answers.list[i].first);
  // reply_text turns the name into a JSON string, so the quotes are part of each answer.
  EXPECT_EQ(names, (std::set<std::string>{R"("m0")", R"("m1")", R"("m2")", R"("m3")"}));
}

TEST_F(DispatcherTest, ABodyThatThrowsStillAnswersOnce) {
  CommandTable table(
      {{"list_chats", Runs::main, [](Call&) -> Result<std::string> { throw std::runtime_error("broken"); }}});
  call(table, "list_chats");
  ASSERT_EQ(answers.size(), 1u);
  // The user gets a fixed text with the command's name; the exception's own word, broken, does not
  // appear in it.
  EXPECT_EQ(answers.list[0].first.error(), "Команда list_chats не выполнена: внутренняя ошибка");
}

TEST_F(DispatcherTest, AWindowReachesOnlyTheCommandsOfItsOwnPages) {
  std::atomic<int> runs = 0;
  CommandTable table({{"list_chats", Runs::main, [&](Call&) -> Result<std::string> {
                         ++runs;
                         return "[]";
                       }}});
  norvala::app::dispatch(table, state, Invocation{"list_chats", "island", {}, std::nullopt}, answers.reply());
  // An unknown name is reported as not found even from the island window, so the name is looked up
  // before the window is judged.
  norvala::app::dispatch(table, state, Invocation{"missing", "island", {}, std::nullopt}, answers.reply());
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers.list[0].first.error(), "Команда list_chats недоступна в этом окне");
  EXPECT_EQ(answers.list[1].first.error(), "Command missing not found");
  EXPECT_EQ(runs, 0);
}

TEST(CommandTable, EveryNameOnceAndTheCoreCommandsOnTheMainThread) {
  std::set<std::string_view> names;
  for (const auto& entry : norvala::app::all_commands()) {
    // insert reports false for a name already in the set, which exposes a command registered
    // twice.
    EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
  }
  const auto& table = norvala::app::command_table();
  // Stopping, hiding and confirming have to work even when every worker is busy, so these must not
  // wait for a free one.
  for (const char* name : {"cancel_task", "chat_stop", "tool_confirm", "overlay_hide", "operator_stop"}) {
    const CommandSpec* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->runs, Runs::main) << name;
  }
  // What reaches the sound server, the X server's clients or a file the caller named waits on
  // something outside the program, so it never runs on the main thread.
  for (const char* name : {"cmd_volume", "cmd_media", "op_windows", "op_focus", "read_image_file", "read_image_b64",
                           "cmd_save_b64", "output_dir", "export_dataset", "admin_import_key", "policy_export"}) {
    const CommandSpec* entry = table.find(name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(entry->runs, Runs::task) << name;
  }
}

// A sound server that accepted the connection and hung: the volume read must not hold the thread
// that dispatches, and the main-thread command after it answers there and then.
TEST_F(DispatcherTest, AStalledSoundServerHoldsNoMainThreadCommand) {
  // The runtime folder and HOME both point at this folder, which keeps the user's own sound server
  // and its client settings out of the test.
  norvala::testing::TempDir dir;
  norvala::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  norvala::testing::ScopedEnvironment home{"HOME", dir.path().string()};
  norvala::testing::StalledSocket stalled{dir.path() / "native"};
  ASSERT_TRUE(stalled.listening());
  norvala::testing::ScopedEnvironment server{"PULSE_SERVER", "unix:" + stalled.path().string()};

  // Dispatched from a thread of its own standing for the main thread, so that a command that
  // hangs there fails this test instead of hanging it.
  auto dispatched = std::make_shared<std::promise<std::thread::id>>();
  auto returned = dispatched->get_future();
  std::thread([this, dispatched] {
    const auto& table = norvala::app::command_table();
    // Both values are null, so this asks for the current volume and changes nothing.
    call(table, "cmd_volume", {{"level", nullptr}, {"mute", nullptr}});
    call(table, "cancel_task", {{"key", "nothing"}});
    // Set only after both calls have returned, so a ready future shows that neither held this
    // thread.
    dispatched->set_value(std::this_thread::get_id());
  }).detach();
  ASSERT_EQ(returned.wait_for(30s), std::future_status::ready) << "a main-thread command is waiting on the sound server";
  const auto main_thread = returned.get();

  // The volume command has to give up on the silent server by itself within this wait, or only the
  // cancel_task reply arrives.
  ASSERT_TRUE(answers.wait_for(2));
  std::lock_guard lock(answers.mutex);
  for (const auto& [answer, thread] : answers.list) {
    if (thread == main_thread) {
      // value_or turns a failure into a plain mismatch, with no access to a value that is not
      // there.
      EXPECT_EQ(answer.value_or("error"), "null");
    } else {
      // A reply from any other thread must be the volume read, and it must fail: the server
      // accepted the connection but never spoke.
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), "Звуковой сервер не отвечает");
    }
  }
}

}  // namespace
