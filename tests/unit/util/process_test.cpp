/*
 * Runs real bash scripts through Process and checks what comes back: the bytes of each stream, how
 * the child ended, and what became of the programs it started. A test fills in the fields of a
 * Process and then starts it with run, run_lines, run_chunks or start_detached. Scripts that start
 * background programs often print the process number first, so that the test can follow that
 * program after the run has returned. Files in a temporary folder serve as signals where the order
 * of events matters.
 */
#include "util/process.hpp"

#include <signal.h>
#include <sys/types.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

using namespace std::chrono_literals;
using norvala::testing::ends_within;
using norvala::testing::process_state;
using norvala::util::OutputStream;
using norvala::util::Process;
using norvala::util::ProcessExit;

namespace {

Process bash(std::string script) { return Process{.argv = {"bash", "-c", std::move(script)}}; }

TEST(Process, GathersBothPipes) {
  auto output = bash("echo out; echo err >&2; printf tail").run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "out\ntail");
  EXPECT_EQ(output->err, "err\n");
  EXPECT_TRUE(output->exit.success());
}

TEST(Process, ReportsExitCodeAndSignalApart) {
  auto code = bash("echo before; exit 3").run();
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(code->exit.kind, ProcessExit::Kind::exited);
  EXPECT_EQ(code->exit.code, 3);
  EXPECT_EQ(code->out, "before\n");

  // $$ is the shell's own number, so bash ends by the signal itself and not with an exit code.
  auto signal = bash("kill -TERM $$").run();
  ASSERT_TRUE(signal) << signal.error();
  EXPECT_EQ(signal->exit.kind, ProcessExit::Kind::signalled);
  EXPECT_EQ(signal->exit.signal, SIGTERM);
  EXPECT_FALSE(signal->exit.success());
}

// Each stream alone is far larger than a pipe's buffer, and both are written at once.
TEST(Process, LargeOutputOnBothPipesDoesNotDeadlock) {
  constexpr std::size_t size = 3'000'000;
  // The first pipeline runs in the background and wait holds the shell until it is done. A reader
  // that emptied one pipe to its end before touching the other would leave one of the writers
  // stuck.
  Process process = bash(
      fmt::format("head -c {0} /dev/zero | tr '\\0' e >&2 & head -c {0} /dev/zero | tr '\\0' o; wait", size));
  // Turns a deadlock into a failed check instead of a test that hangs.
  process.time_limit = 60s;
  auto output = process.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->exit.success());
  EXPECT_EQ(output->out, std::string(size, 'o'));
  EXPECT_EQ(output->err, std::string(size, 'e'));
}

TEST(Process, HandsOverWholeLines) {
  std::vector<std::string> out;
  std::vector<std::string> err;
  // The pause splits "c" and "d" into two writes that must still come out as the one line "cd". A
  // "\r" before the newline is dropped, two newlines in a row give an empty line, and a last line
  // without a newline is handed over at the end.
  auto exit = bash("printf 'a\\nb\\r\\n'; printf 'c'; sleep 0.05; printf 'd\\n\\nlast'; printf 'e1\\ne2' >&2")
                  .run_lines([&](OutputStream stream, std::string_view line) {
                    (stream == OutputStream::out ? out : err).emplace_back(line);
                  });
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_TRUE(exit->success());
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", "cd", "", "last"}));
  EXPECT_EQ(err, (std::vector<std::string>{"e1", "e2"}));
}

TEST(Process, UsesWorkingFolderEnvironmentAndEmptyInput) {
  norvala::testing::TempDir dir;
  // cat ends at once only if its input is empty; with an input left open it would wait and the run
  // would not finish.
  Process process = bash("pwd; echo \"$NORVALA_PROCESS_TEST|$HOME\"; cat");
  process.working_dir = dir.path();
  process.environment = {{"NORVALA_PROCESS_TEST", "value"}, {"HOME", "/nowhere"}};
  auto output = process.run();
  ASSERT_TRUE(output) << output.error();
  // The shell may print the resolved path when the temporary folder is reached through a symbolic
  // link, hence canonical.
  EXPECT_EQ(output->out, std::filesystem::canonical(dir.path()).string() + "\nvalue|/nowhere\n");
  EXPECT_TRUE(output->exit.success());
}

TEST(Process, TimeLimitKillsTheWholeGroup) {
  // $! is the number of the sleep, a grandchild of the test. Killing bash alone would leave it
  // running.
  Process process = bash("sleep 60 & echo $!; echo started >&2; wait");
  process.time_limit = 500ms;
  auto output = process.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit.kind, ProcessExit::Kind::timed_out);
  EXPECT_EQ(output->err, "started\n");
  pid_t grandchild = std::stoi(output->out);
  EXPECT_TRUE(ends_within(grandchild, 10s));
}

TEST(Process, CancelFlagKillsTheWholeGroup) {
  std::atomic<bool> cancel = false;
  std::vector<std::string> lines;
  std::thread canceller;
  Process process = bash("sleep 60 & echo $!; wait");
  process.cancel = &cancel;
  auto exit = process.run_lines([&](OutputStream, std::string_view line) {
    lines.emplace_back(line);
    // The flag is raised only after the first line, when the sleep surely exists. The check also
    // keeps a second line from assigning to a running thread, which would end the process.
    if (!canceller.joinable())
      canceller = std::thread([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
      });
  });
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a thread
  // that is still joinable ends the process.
  canceller.join();
  ASSERT_TRUE(exit) << exit.error();
  EXPECT_EQ(exit->kind, ProcessExit::Kind::cancelled);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(ends_within(std::stoi(lines[0]), 10s));
}

// What a program leaving through _exit still waits for ends with it, grandchildren included.
TEST(Process, LiveChildrenAreKilledWithTheirGroups) {
  std::string output;
  std::thread killer;
  const auto exit = bash("sleep 60 & echo $!; wait").run_chunks([&](OutputStream, std::string_view bytes) {
    output.append(bytes);
    if (!killer.joinable()) killer = std::thread([] { norvala::util::kill_live_children(); });
  });
  killer.join();
  ASSERT_TRUE(exit) << exit.error();
  // The kill comes from another thread and not from the run's own limit or flag, so it is reported
  // as a plain SIGKILL.
  EXPECT_EQ(exit->kind, ProcessExit::Kind::signalled);
  EXPECT_EQ(exit->signal, SIGKILL);
  EXPECT_TRUE(ends_within(std::stoi(output), 10s));
}

// A program left running in the background keeps the pipes open; the run still ends with the
// child, and a late write of that program neither blocks nor kills it.
TEST(Process, EndWithChildLeavesBackgroundProgramsRunning) {
  norvala::testing::TempDir dir;
  auto marker = dir.path() / "wrote late";
  auto go = dir.path() / "go";
  // The late writer waits until the run is over, however long a busy machine takes to get there.
  Process process = bash(fmt::format(
      "sleep 60 & echo $!; (for i in $(seq 6000); do [ -e '{}' ] && break; sleep 0.01; done; echo late; echo late >&2; "
      "touch '{}') & echo done >&2",
      go.string(), marker.string()));
  process.end_with_child = true;
  auto output = process.run();
  // Created only after run has returned, so both late writes happen when the run is already over.
  std::ofstream(go).put('\n');
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->exit.success());
  EXPECT_EQ(output->err, "done\n");
  pid_t background = std::stoi(output->out);
  auto state = process_state(background);
  // A process in state Z has ended and merely waits to be reaped, so it does not count as running.
  EXPECT_TRUE(state && *state != 'Z') << "the background program was stopped";
  ::kill(background, SIGKILL);

  // The marker is touched after both late writes, so its appearance shows that the writer got past
  // them alive.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

TEST(Process, KillLeftoversEndsWhatTheChildLeftRunning) {
  // Without wait the shell exits straight away and leaves the sleep behind. The result is still
  // the shell's own success, although the leftover is killed.
  Process process = bash("sleep 60 & echo $!");
  process.end_with_child = true;
  process.kill_leftovers = true;
  auto output = process.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_TRUE(output->exit.success());
  EXPECT_TRUE(ends_within(std::stoi(output->out), 10s));
}

// A child that prints without end fills neither the pipe nor the memory, and its time limit
// holds while the output keeps coming.
TEST(Process, OutputBeyondTheLimitIsReadAndDropped) {
  Process first = bash("head -c 3000000 /dev/zero | tr '\\0' a; echo -n b >&2");
  first.output_limit = 1000;
  // The limit counts for each stream apart: "b" is kept although the other stream is far over its
  // 1000 bytes. Without keep_last the first bytes are the ones kept.
  auto output = first.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, std::string(1000, 'a'));
  EXPECT_EQ(output->err, "b");

  Process last = bash("seq 1 1000000; echo end");
  // Exactly the last two lines fit: "1000000\n" takes 8 bytes and "end\n" takes 4.
  last.output_limit = 12;
  last.keep_last = true;
  output = last.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->out, "1000000\nend\n");

  Process endless = bash("yes");
  endless.output_limit = 100;
  endless.time_limit = 300ms;
  output = endless.run();
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->exit.kind, ProcessExit::Kind::timed_out);
  EXPECT_EQ(output->out.size(), 100u);
}

// Both failures come back as the error of run, not as an exit of the child, and a missing folder
// reads the same as a missing program.
TEST(Process, MissingProgramOrFolderIsTheSystemText) {
  auto missing = Process{.argv = {"norvala-no-such-program"}}.run();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Нет такого файла или папки (os error 2)");

  norvala::testing::TempDir dir;
  Process elsewhere = bash("true");
  elsewhere.working_dir = dir.path() / "missing";
  auto no_folder = elsewhere.run();
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Нет такого файла или папки (os error 2)");
}

// The server leads its own session, writes into /dev/null, and once it ends it is reaped.
TEST(Process, DetachedStartLeavesNoZombie) {
  norvala::testing::TempDir dir;
  auto marker = dir.path() / "started";
  // The program stays until the test has looked at it: a slow (sanitized) test must not find it gone.
  auto release = dir.path() / "release";
  auto pid = bash(fmt::format("echo noise; touch '{}'; while [ ! -e '{}' ]; do sleep 0.02; done",
                              marker.string(), release.string()))
                 .start_detached();
  ASSERT_TRUE(pid) << pid.error();

  std::ifstream stat("/proc/" + std::to_string(*pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  ASSERT_NE(text.rfind(')'), std::string::npos);
  // The program name in the stat line stands in parentheses and may itself hold spaces or
  // parentheses, so fields are counted from the last one. Skipping two characters passes ") " and
  // lands on the state letter.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  char state;
  pid_t parent, group, session;
  fields >> state >> parent >> group >> session;
  // A session and a group that both carry the process's own number mean that it leads them.
  EXPECT_EQ(session, *pid);
  EXPECT_EQ(group, *pid);
  EXPECT_EQ(std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/fd/1"), "/dev/null");
  // Lets the script's loop end; the /proc entries had to be read before this, as they vanish with
  // the process.
  std::ofstream(release).put('\n');

  auto deadline = std::chrono::steady_clock::now() + 60s;
  // An ended process that nobody has reaped still has a state, so the loop waits for the entry
  // itself to go.
  while (process_state(*pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_state(*pid)) << "the ended server is still in the process table";
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
