/*
 * Runs a program with its input and output on pipes and its errors in a file, and exchanges JSON
 * lines with it. A reader thread splits the output into lines and queues them under a mutex.
 * wait_for, which reply, call and take_events all rest on, scans that queue and removes only the
 * line it returns, so the others stay for later calls. finish closes the input, reaps the process
 * and keeps its exit code; the destructor does this before joining the reader, which stops only
 * when the output ends.
 */
#include "support/headless_session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace norvala::testing {
namespace {

using namespace std::chrono_literals;

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Sessions may share a root (two hosts on one data folder); each keeps its own error file.
int next_session() {
  static std::atomic<int> count{0};
  return ++count;
}

}  // namespace

std::filesystem::path HeadlessSession::data_dir(const std::filesystem::path& root) {
  return root / "data" / "app.norvala.desktop";
}

HeadlessSession::HeadlessSession(const std::filesystem::path& program, const std::filesystem::path& root,
                                 std::vector<std::string> environment, std::vector<std::string> arguments)
    : m_err_file(root / ("headless-" + std::to_string(next_session()) + ".err")) {
  // This also makes the root itself, which must exist before the error file is opened in it.
  std::filesystem::create_directories(root / "home");
  int in[2];
  int out[2];
  // Close-on-exec keeps the host from inheriting the test's ends. If it held the write end of its
  // own input, closing m_in would never end that input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry the close-on-exec flag, so descriptors 0 and 1 stay open
  // in the host.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, m_err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The host gets only these entries and the caller's; nothing is inherited from the test's own
  // environment.
  std::vector<std::string> env = {"HOME=" + (root / "home").string(), "XDG_DATA_HOME=" + (root / "data").string(),
                                  "XDG_CONFIG_HOME=" + (root / "home" / ".config").string(),
                                  "PATH=/usr/bin:/bin", "TMPDIR=" + root.string()};
  // The first entry of a name is the one the host sees.
  env.insert(env.begin(), std::make_move_iterator(environment.begin()), std::make_move_iterator(environment.end()));
  // These pointers lead into the strings of env, which must not change until the spawn is done.
  std::vector<char*> envp;
  for (auto& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::vector<char*> argv{path.data()};
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  m_in = in[1];
  m_out = out[0];
  // posix_spawn returns its error instead of setting errno. The destructor does not run when a
  // constructor throws, so both pipe ends are closed here.
  if (spawned != 0) {
    ::close(m_in);
    ::close(m_out);
    throw std::runtime_error("cannot start " + path);
  }
  // Started last, because the thread reads m_out without a lock.
  m_reader = std::thread([this] { read_output(); });
}

HeadlessSession::~HeadlessSession() {
  // finish also gives nothing for a host that died of a signal, but then m_pid is -1. The check
  // matters: kill with -1 would signal every process the user may signal.
  if (!finish(60s) && m_pid > 0) {
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
  }
  if (m_reader.joinable()) m_reader.join();
  ::close(m_out);
}

void HeadlessSession::read_output() {
  // Holds an unfinished line between reads: "ab\ncd" queues "ab" and keeps "cd" until its line
  // feed arrives.
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(m_out, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    std::vector<std::string> lines;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(pending.substr(start, end - start));
    pending.erase(0, start);
    if (lines.empty()) continue;
    {
      std::lock_guard lock(m_mutex);
      for (auto& line : lines) m_lines.push_back(std::move(line));
    }
    m_changed.notify_all();
  }
  {
    std::lock_guard lock(m_mutex);
    m_ended = true;
  }
  // Wakes waiting callers so that they see the end now instead of sitting out their limit.
  m_changed.notify_all();
}

bool HeadlessSession::send(std::string_view line) {
  if (m_in < 0) return false;
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t done = ::write(m_in, rest.data(), rest.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    // A pipe may take only part of a long line, so the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

std::optional<nlohmann::json> HeadlessSession::wait_for(const std::function<bool(const nlohmann::json&)>& matches,
                                                        std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(m_mutex);
  for (;;) {
    // The queue is scanned before the end and the deadline are looked at, so a limit of 0 still
    // takes a line already there, and lines left by an ended host are still found. `matches` runs
    // with the mutex held and must not call back into the session.
    for (auto it = m_lines.begin(); it != m_lines.end(); ++it) {
      auto line = nlohmann::json::parse(*it, nullptr, false);
      if (!line.is_discarded() && matches(line)) {
        m_lines.erase(it);
        return line;
      }
    }
    if (m_ended) return std::nullopt;
    if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::vector<nlohmann::json> HeadlessSession::take_events() {
  std::vector<nlohmann::json> events;
  while (auto event = wait_for([](const nlohmann::json& line) { return line.is_object() && line.contains("event"); },
                               std::chrono::milliseconds(0))) {
    events.push_back(std::move(*event));
  }
  return events;
}

std::optional<nlohmann::json> HeadlessSession::reply(const nlohmann::json& id, std::chrono::milliseconds limit) {
  return wait_for(
      [&id](const nlohmann::json& line) { return line.is_object() && line.contains("id") && line["id"] == id; },
      limit);
}

std::optional<nlohmann::json> HeadlessSession::call(const nlohmann::json& id, std::string_view cmd,
                                                    const nlohmann::json& args) {
  // Ids should be fresh: the scan starts at the oldest line, so an untaken reply with the same id
  // would be returned first.
  const nlohmann::json line = {{"id", id}, {"cmd", cmd}, {"args", args}};
  if (!send(line.dump())) return std::nullopt;
  return reply(id);
}

void HeadlessSession::kill_now() {
  if (m_pid > 0) ::kill(m_pid, SIGKILL);
  finish();
}

std::optional<int> HeadlessSession::finish(std::chrono::milliseconds limit) {
  if (m_in >= 0) {
    ::close(m_in);
    m_in = -1;
  }
  // A second call, such as the destructor's, gets the stored code, as the process can be reaped
  // only once.
  if (m_exit) return m_exit;
  if (m_pid <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    rusage usage{};
    // WNOHANG lets the limit apply, and wait4 also reports the peak memory, which waitpid does
    // not.
    const pid_t done = ::wait4(m_pid, &status, WNOHANG, &usage);
    if (done == m_pid) {
      // Once reaped, the number may be given to another process, so it is forgotten and cannot be
      // signalled later.
      m_pid = -1;
      m_peak_rss_kib = usage.ru_maxrss;
      // A death by signal leaves m_exit empty, so this call and later ones return nothing.
      if (WIFEXITED(status)) m_exit = WEXITSTATUS(status);
      return m_exit;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::string HeadlessSession::error_output() const { return read_all(m_err_file); }

}  // namespace norvala::testing
