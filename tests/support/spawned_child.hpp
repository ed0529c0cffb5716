#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace norvala::testing {

// A helper program a test starts and later stops by its pid: the private X server, its window
// manager, the test X client. Standard input is /dev/null and standard error is kept; standard
// output goes to /dev/null unless `output` wants a pipe.
class SpawnedChild {
 public:
  struct Options {
    std::vector<std::string> argv;
    // Added to (or replacing in) this process's environment.
    std::vector<std::pair<std::string, std::string>> environment;
    // Read standard output through `read_line`.
    bool output = false;
    // Extra descriptors: the child's fd `first` is a copy of our fd `second`.
    std::vector<std::pair<int, int>> descriptors;
  };

  // Throws std::runtime_error when the program cannot be started.
  explicit SpawnedChild(const Options& options);
  SpawnedChild(const SpawnedChild&) = delete;
  SpawnedChild& operator=(const SpawnedChild&) = delete;
  // Stops the child: SIGTERM, and SIGKILL when it has not ended after five seconds.
  ~SpawnedChild();

  pid_t pid() const { return m_pid; }
  // The next line of standard output without its line feed; nullopt at its end or after the timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Whether the child has ended (and is reaped).
  bool ended();

 private:
  pid_t m_pid = -1;
  int m_output = -1;
  std::string m_buffer;
  bool m_reaped = false;
};

// Reads one line from `fd`, keeping what follows it in `buffer`; nullopt at the end or timeout.
std::optional<std::string> read_line_from(int fd, std::string& buffer, std::chrono::milliseconds timeout);

}  // namespace norvala::testing
