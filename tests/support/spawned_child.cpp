/*
 * Starts a program with posix_spawnp, reads its output line by line and stops it. The constructor
 * wires up the child's descriptors and environment and keeps the read end of the output pipe,
 * which read_line drains through a buffer that outlasts each call. ended() reaps the child and
 * records that, and the destructor goes by this record.
 */
#include "support/spawned_child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace norvala::testing {
namespace {

// The map leaves one entry per name, so a change replaces the inherited value. Inherited entries
// without an equals sign are dropped.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) variables[name] = value;
  std::vector<std::string> list;
  for (const auto& [name, value] : variables) list.push_back(name + "=" + value);
  return list;
}

}  // namespace

// The buffer is searched before the descriptor is read, since one read may bring several lines:
// "a\nb\n" returns "a" and leaves "b\n" for the next call. Text without a line feed stays in the
// buffer when the input ends.
std::optional<std::string> read_line_from(int fd, std::string& buffer, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (const auto end = buffer.find('\n'); end != std::string::npos) {
      std::string line = buffer.substr(0, end);
      buffer.erase(0, end + 1);
      return line;
    }
    // Worked out afresh each round, so partial lines and interrupted polls can't stretch the total
    // wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
}

SpawnedChild::SpawnedChild(const Options& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int pipe_ends[2] = {-1, -1};
  if (options.output) {
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  for (const auto& [child_fd, our_fd] : options.descriptors) {
    posix_spawn_file_actions_adddup2(&actions, our_fd, child_fd);
  }
  auto environment = merged_environment(options.environment);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // posix_spawnp returns the error number itself, so the message below uses that and not errno.
  const int spawned = ::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process held a write end, reading would never reach the end of output after the
  // child exits.
  if (pipe_ends[1] >= 0) ::close(pipe_ends[1]);
  m_output = pipe_ends[0];
  if (spawned != 0) {
    if (m_output >= 0) ::close(m_output);
    throw std::runtime_error("cannot start " + options.argv.at(0) + ": " + std::strerror(spawned));
  }
}

SpawnedChild::~SpawnedChild() {
  if (!ended()) {
    ::kill(m_pid, SIGTERM);
    // 100 waits of 50 ms make up the five seconds.
    for (int i = 0; i < 100 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (!ended()) {
      ::kill(m_pid, SIGKILL);
      ::waitpid(m_pid, nullptr, 0);
    }
  }
  if (m_output >= 0) ::close(m_output);
}

std::optional<std::string> SpawnedChild::read_line(std::chrono::milliseconds timeout) {
  if (m_output < 0) return std::nullopt;
  return read_line_from(m_output, m_buffer, timeout);
}

bool SpawnedChild::ended() {
  // Once reaped, the pid may belong to another process, so it must not be waited for or signalled
  // again.
  if (m_reaped) return true;
  if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid) m_reaped = true;
  return m_reaped;
}

}  // namespace norvala::testing
