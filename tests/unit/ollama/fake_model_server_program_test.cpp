/*
 * Launches the built fake model server as a separate process and talks to it over loopback, the
 * way the application does. The port travels from the child's standard output through a pipe into
 * the settings' address, and a streamed chat and a capability query then go to that address. The
 * port line has to be read before the state can point at the server, and the child has to be
 * reaped before its guard goes out of scope.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <string>

#include "build_paths.hpp"
#include "ollama/capabilities.hpp"
#include "ollama/chat_stream.hpp"
#include "state/app_state.hpp"
#include "support/event_recorder.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"

extern char** environ;

namespace {

// Ends the child when a failed assertion leaves the test early.
struct Child {
  // Zero means there is no child to end. The destructor must not pass it to kill, because pid 0
  // signals the caller's whole process group.
  pid_t pid = 0;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// The program that end-to-end tests start: it must take a script, print its port first and
// stop cleanly on SIGTERM.
TEST(FakeModelServerProgram, ServesItsScriptOnThePortItPrints) {
  norvala::testing::TempDir dir;
  const auto script = dir.path() / "script.json";
  std::ofstream(script) << R"({"models":[{"name":"qwen3:4b","capabilities":["completion","tools"]}],)"
                           R"("chat":[{"content":["Hel","lo"],"eval_count":2}]})";

  int out[2];
  // With O_CLOEXEC both pipe ends close in the child at exec. Only the copy that adddup2 puts on
  // standard output stays open there, since duplication clears the flag.
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string program = NORVALA_BINARY_DIR "/tests/fake-model-server";
  const std::string script_path = script.string();
  char* const argv[] = {const_cast<char*>(program.c_str()),
                        const_cast<char*>("--port"),
                        const_cast<char*>("0"),
                        const_cast<char*>("--script"),
                        const_cast<char*>(script_path.c_str()),
                        nullptr};
  Child child;
  ASSERT_EQ(posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its write end. Otherwise a child that died before printing a newline
  // would leave the read loop waiting for ever instead of seeing end of file.
  close(out[1]);

  std::string first_line;
  char byte = 0;
  while (read(out[0], &byte, 1) == 1 && byte != '\n') first_line += byte;
  close(out[0]);
  ASSERT_FALSE(first_line.empty());

  norvala::state::AppState state;
  norvala::testing::EventRecorder events;
  state.http = *norvala::util::http::Client::create();
  state.settings.ollama_url = "http://127.0.0.1:" + first_line;
  state.app_handle = &events;

  const std::atomic<bool> cancel{false};
  const auto reply =
      norvala::ollama::stream_ollama_chat({{"model", "qwen3:4b"}, {"stream", true}}, state, cancel, 1);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "Hello");
  EXPECT_EQ(reply->eval_count, 2u);
  EXPECT_EQ(events.events_named("chat-token").size(), 2u);
  const auto words = norvala::ollama::model_capabilities(state, "qwen3:4b");
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(*words, (std::vector<std::string>{"completion", "tools"}));

  ASSERT_EQ(kill(child.pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  // Disarms the guard: once waitpid has reaped the child, its number may belong to another
  // process.
  child.pid = 0;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
