#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace norvala::util {

enum class OutputStream { out, err };

// How a child ended.
struct ProcessExit {
  enum class Kind { exited, signalled, timed_out, cancelled };
  Kind kind = Kind::exited;
  int code = 0;    // the exit code, for `exited`
  int signal = 0;  // the signal that ended it, for `signalled`

  bool success() const { return kind == Kind::exited && code == 0; }
};

struct ProcessOutput {
  ProcessExit exit;
  // Everything read before the end, also after a time-out or cancel. Bytes as written.
  std::string out;
  std::string err;
};

// One line of output without its line feed (and a carriage return before it); a last line
// without a line feed comes at the end.
using OutputLineHandler = std::function<void(OutputStream stream, std::string_view line)>;
// A piece of output as one read of its pipe gave it, cut anywhere (inside a line or a character).
using OutputChunkHandler = std::function<void(OutputStream stream, std::string_view bytes)>;

// A child program started from an argument vector, never through a shell. Its standard input
// is /dev/null; both output pipes are drained together, so a child filling either never
// blocks. It leads its own process group, which a time-out or cancel kills whole.
// Errors are the operating system's text ("Нет такого файла или папки (os error 2)").
// Any thread; the calls block until the child ends (except start_detached).
struct Process {
  // argv[0] is the program: a path, or a name looked up through PATH.
  std::vector<std::string> argv;
  // Added to (or replacing in) the inherited environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child's working folder; empty keeps ours.
  std::filesystem::path working_dir;
  std::optional<std::chrono::milliseconds> time_limit;
  // Set by another thread to stop the child; noticed within a tenth of a second.
  // Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
  // The run ends when the child itself exits rather than when the last holder of its output
  // pipes closes them: programs it left running in the background go on, and what they write
  // afterwards is read and dropped on a thread of its own.
  bool end_with_child = false;
  // With end_with_child: what the child left running in its process group is killed as it
  // exits, instead of running on.
  bool kill_leftovers = false;
  // Of each stream run() keeps at most this many bytes, the first ones or with keep_last the last
  // ones; the rest is read and dropped, so neither the child nor the memory waits on it.
  std::size_t output_limit = std::numeric_limits<std::size_t>::max();
  bool keep_last = false;

  // Runs to the end and gathers both outputs whole.
  Result<ProcessOutput> run() const;
  // Runs to the end and hands over each line as it arrives, on the calling thread.
  Result<ProcessExit> run_lines(const OutputLineHandler& on_line) const;
  // Runs to the end and hands over each piece as it arrives, on the calling thread.
  Result<ProcessExit> run_chunks(const OutputChunkHandler& on_chunk) const;
  // Starts a server that outlives this call in its own session, output to /dev/null; it is
  // never waited for, and its exit leaves no zombie. Time limit and cancel do not apply.
  Result<pid_t> start_detached() const;
};

// Kills the process group of every child a Process call is still waiting for. For a program that
// leaves through _exit, which would otherwise leave engines and scripts running without it.
void kill_live_children();

}  // namespace norvala::util
