/*
 * Runs real shell commands in temporary folders and checks what comes back: the exit code, both
 * outputs cut to their tail, or an error text when there is no result. The cutting is first tested
 * alone on plain strings, then through a command that prints too much. The last tests deal with
 * processes that outlive their shell: the shell writes the process id of its background program to
 * a file, and the test reads it to see whether that program was ended or left running.
 */
#include "code/command_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <signal.h>

#include "support/process_state.hpp"
#include "support/temp_dir.hpp"

namespace norvala::code {
namespace {

using namespace std::chrono_literals;

// Gives 0 when the file is missing or holds no number. Callers must check for that before they use
// the id: kill() with 0 would signal the test's own process group.
int read_pid(const std::filesystem::path& file) {
  int pid = 0;
  std::ifstream(file) >> pid;
  return pid;
}

TEST(TailOutput, KeepsTheLastBytesFromACharacterBoundary) {
  EXPECT_EQ(tail_output(""), "");
  // Exactly 12,000 bytes still fit and get no ellipsis.
  EXPECT_EQ(tail_output(std::string(12'000, 'a')), std::string(12'000, 'a'));
  EXPECT_EQ(tail_output("a\xFF" "b"), "a\xEF\xBF\xBD" "b");

  const std::string tail = tail_output(std::string(8'000, 'x') + std::string(12'000, 'y'));
  EXPECT_EQ(tail, "…" + std::string(12'000, 'y'));

  // The cut would fall inside a two-byte "ж": the tail starts at the next character.
  std::string cyrillic;
  // 7,000 letters of two bytes and the "z" make 14,001 bytes. The last 12,000 would start at byte
  // 2,001, the second half of a letter, so the tail starts at 2,002 and keeps 11,999.
  for (int i = 0; i < 7'000; ++i) cyrillic += "ж";
  const std::string cut = tail_output(cyrillic + "z");
  EXPECT_TRUE(cut.starts_with("…ж"));
  EXPECT_EQ(cut.size(), std::string("…").size() + 11'999);
}

TEST(RunProjectCommand, AnswersCodeAndBothOutputsRunInTheRoot) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "marker.txt") << "here";
  auto result = run_project_command(dir.path().string(), "cat marker.txt; echo oops >&2; exit 2", nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->code, 2);
  EXPECT_EQ(result->out, "here");
  EXPECT_EQ(result->err, "oops\n");
  EXPECT_EQ(command_result_json(*result), R"({"code":2,"stdout":"here","stderr":"oops\n"})");

  auto silent = run_project_command(dir.path().string(), "true", nullptr);
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_EQ(command_result_json(*silent), R"({"code":0,"stdout":"","stderr":""})");
}

TEST(RunProjectCommand, ASignalGivesNoCodeAndInvalidBytesAreReplaced) {
  testing::TempDir dir;
  // The shell kills itself after printing. A process ended by a signal has no exit code, so the
  // code stays empty and becomes null in the JSON, while the output printed before is kept.
  auto killed = run_project_command(dir.path().string(), "printf 'a\\377b'; kill -9 $$", nullptr);
  ASSERT_TRUE(killed) << killed.error();
  EXPECT_FALSE(killed->code);
  EXPECT_EQ(killed->out, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(command_result_json(*killed), R"({"code":null,"stdout":"a�b","stderr":""})");
}

TEST(RunProjectCommand, LongOutputKeepsItsTail) {
  testing::TempDir dir;
  auto result = run_project_command(dir.path().string(), "head -c 8000 /dev/zero | tr '\\0' x; head -c 12000 /dev/zero | tr '\\0' y", nullptr);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "…" + std::string(12'000, 'y'));
}

TEST(RunProjectCommand, AMissingRootFailsWithItsSystemText) {
  testing::TempDir dir;
  auto result = run_project_command((dir.path() / "gone").string(), "true", nullptr);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Нет такого файла или папки (os error 2)");
}

TEST(RunProjectCommand, TheTimeLimitKillsTheWholeGroup) {
  testing::TempDir dir;
  // The sleep is a child of the shell, and "wait" keeps the shell alive until the limit. Killing
  // the shell alone would leave the sleep running.
  auto result = run_project_command(dir.path().string(), "sleep 30 & echo $! > child.pid; wait", nullptr, 300ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kCommandTimedOut);
  const int pid = read_pid(dir.path() / "child.pid");
  ASSERT_GT(pid, 0);
  // Well under the 30 seconds of the sleep, so it cannot pass by the program ending on its own.
  EXPECT_TRUE(norvala::testing::ends_within(pid, 10s));
}

TEST(RunProjectCommand, BackgroundProgramsDoNotHoldTheReply) {
  testing::TempDir dir;
  // The background program inherits the shell's outputs and holds them open. A runner that read to
  // their end would answer only after 60 seconds, still within the limit of 120, and the program
  // would then no longer be running below.
  auto result = run_project_command(dir.path().string(), "sleep 60 & echo $! > bg.pid; echo started", nullptr, 120s);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->code, 0);
  EXPECT_EQ(result->out, "started\n");
  // The reply came while the program the command started still runs, and it runs on.
  const int pid = read_pid(dir.path() / "bg.pid");
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(norvala::testing::is_running(pid));
  ::kill(pid, SIGKILL);
}

}  // namespace
}  // namespace norvala::code
