#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>

#include "util/files.hpp"
#include "util/os_error.hpp"

extern char** environ;

namespace norvala::util {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often a cancel flag is looked at while the child is silent.
constexpr auto cancel_check_interval = 100ms;

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

Result<Pipe> make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// posix_spawn's attribute and file-action objects, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

// The inherited environment with the additions in place of same-named entries.
std::vector<std::string> child_environment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::ranges::any_of(additions, [&](const auto& added) { return added.first == name; });
    if (!replaced) entries.emplace_back(text);
  }
  for (const auto& [name, value] : additions) entries.push_back(name + "=" + value);
  return entries;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  result.reserve(texts.size() + 1);
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

struct Child {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

enum class Mode { awaited, detached };

std::mutex live_groups_mutex;
std::set<pid_t> live_groups;

// An awaited child's group, known to kill_live_children from its start until its call returns.
class LiveGroup {
 public:
  explicit LiveGroup(pid_t pid) : m_pid(pid) {
    std::lock_guard lock(live_groups_mutex);
    live_groups.insert(pid);
  }
  LiveGroup(const LiveGroup&) = delete;
  LiveGroup& operator=(const LiveGroup&) = delete;
  ~LiveGroup() {
    std::lock_guard lock(live_groups_mutex);
    live_groups.erase(m_pid);
  }

 private:
  pid_t m_pid;
};

// The child starts with default signal handling and an empty signal mask whatever this
// process set up, and with no descriptor of ours besides its three standard ones.
Result<Child> spawn(const Process& process, Mode mode) {
  if (process.argv.empty()) return fail(os_error_text(EINVAL));

  SpawnSetup setup;
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attr, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attr, &signals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (mode == Mode::awaited) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  } else {
    flags |= POSIX_SPAWN_SETSID;
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  Child child;
  std::optional<Pipe> out_pipe;
  std::optional<Pipe> err_pipe;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (mode == Mode::awaited) {
    auto out = NORVALA_TRY(make_pipe());
    auto err = NORVALA_TRY(make_pipe());
    out_pipe = std::move(out);
    err_pipe = std::move(err);
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe->write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe->write.get(), STDERR_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&setup.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);
  if (!process.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, process.working_dir.c_str());

  std::vector<std::string> args = process.argv;
  std::vector<std::string> env = child_environment(process.environment);
  auto argv = pointers(args);
  auto envp = pointers(env);
  int error = ::posix_spawnp(&child.pid, argv[0], &setup.actions, &setup.attr, argv.data(), envp.data());
  if (error != 0) return fail(os_error_text(error));

  if (mode == Mode::awaited) {
    child.out = std::move(out_pipe->read);
    child.err = std::move(err_pipe->read);
  }
  return child;
}

ProcessExit exit_from_status(int status) {
  if (WIFSIGNALED(status)) return {ProcessExit::Kind::signalled, 0, WTERMSIG(status)};
  return {ProcessExit::Kind::exited, WEXITSTATUS(status), 0};
}

Result<int> wait_blocking(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(os_error_text(errno));
  }
  return status;
}

// Ends the child's whole group (grandchildren too) and reaps the child.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  (void)wait_blocking(pid);
}

enum class Stop { none, timed_out, cancelled };

// Watches the time limit and the cancel flag while the caller waits.
class Watch {
 public:
  explicit Watch(const Process& process)
      : m_deadline(process.time_limit ? std::optional(Clock::now() + *process.time_limit) : std::nullopt),
        m_cancel(process.cancel) {}

  Stop stop() const {
    if (m_cancel != nullptr && m_cancel->load()) return Stop::cancelled;
    if (m_deadline && Clock::now() >= *m_deadline) return Stop::timed_out;
    return Stop::none;
  }

  // How long one wait may last before stop() must be asked again; -1 for no bound.
  int slice_ms() const {
    std::optional<Clock::duration> slice;
    if (m_cancel != nullptr) slice = cancel_check_interval;
    if (m_deadline) {
      auto left = std::max<Clock::duration>(*m_deadline - Clock::now(), Clock::duration::zero());
      slice = slice ? std::min(*slice, left) : left;
    }
    if (!slice) return -1;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*slice).count());
  }

 private:
  std::optional<Clock::time_point> m_deadline;
  const std::atomic<bool>* m_cancel;
};

ProcessExit stopped(Stop stop) {
  return {stop == Stop::timed_out ? ProcessExit::Kind::timed_out : ProcessExit::Kind::cancelled, 0, 0};
}

using Sink = std::function<void(OutputStream, std::string_view)>;

// How often the child is looked at while its pipes stay silent, when its own exit ends the run.
constexpr auto exit_check_interval = 50ms;

enum class Read { more, nothing_now, ended };

// One read of a pipe; at its end the pipe is closed.
Read read_pipe(UniqueFd& fd, OutputStream stream, const Sink& sink) {
  std::array<char, 65536> buffer;
  ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  if (n < 0 && errno == EINTR) return Read::more;
  if (n < 0 && errno == EAGAIN) return Read::nothing_now;
  if (n <= 0) {
    fd.reset();
    return Read::ended;
  }
  sink(stream, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  return Read::more;
}

// Everything the pipes hold now, without waiting for more.
void read_what_is_there(std::array<UniqueFd*, 2> fds, const Sink& sink) {
  for (std::size_t i = 0; i < 2; ++i) {
    if (fds[i]->get() < 0) continue;
    ::fcntl(fds[i]->get(), F_SETFL, ::fcntl(fds[i]->get(), F_GETFL) | O_NONBLOCK);
    while (read_pipe(*fds[i], i == 0 ? OutputStream::out : OutputStream::err, sink) == Read::more) {
    }
  }
}

// Programs the child left running may still write; their output is read and dropped until they
// close the pipes, so they neither block on a full pipe nor die of a closed one.
void discard_rest_in_background(UniqueFd out, UniqueFd err) {
  if (out.get() < 0 && err.get() < 0) return;
  std::thread([out = std::move(out), err = std::move(err)]() mutable {
    std::array<UniqueFd*, 2> fds{&out, &err};
    Sink drop = [](OutputStream, std::string_view) {};
    while (out.get() >= 0 || err.get() >= 0) {
      std::array<pollfd, 2> polled{};
      for (std::size_t i = 0; i < 2; ++i) polled[i] = {fds[i]->get(), POLLIN, 0};
      if (::poll(polled.data(), polled.size(), -1) < 0 && errno != EINTR) return;
      for (std::size_t i = 0; i < 2; ++i) {
        if (polled[i].fd >= 0 && polled[i].revents != 0) read_pipe(*fds[i], OutputStream::out, drop);
      }
    }
  }).detach();
}

// Reads both pipes until both are at their end (or, with end_with_child, until the child
// exits), then reaps the child; kills the group at the time limit or a cancel.
Result<ProcessExit> drain_and_wait(Child& child, const Process& process, const Sink& sink) {
  Watch watch(process);
  std::array<UniqueFd*, 2> fds{&child.out, &child.err};
  while (child.out.get() >= 0 || child.err.get() >= 0) {
    if (Stop stop = watch.stop(); stop != Stop::none) {
      kill_group(child.pid);
      return stopped(stop);
    }
    int slice = watch.slice_ms();
    if (process.end_with_child) {
      int check = static_cast<int>(exit_check_interval.count());
      slice = slice < 0 ? check : std::min(slice, check);
    }
    std::array<pollfd, 2> polled{};
    for (std::size_t i = 0; i < 2; ++i) polled[i] = {fds[i]->get(), POLLIN, 0};
    int ready = ::poll(polled.data(), polled.size(), slice);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) {
      int error = errno;
      kill_group(child.pid);
      return fail(os_error_text(error));
    }
    for (std::size_t i = 0; i < 2; ++i) {
      if (polled[i].fd >= 0 && polled[i].revents != 0)
        read_pipe(*fds[i], i == 0 ? OutputStream::out : OutputStream::err, sink);
    }
    if (process.end_with_child) {
      // Looked at without reaping, so the group's id cannot pass to another process before the
      // leftovers are killed.
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(child.pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno != EINTR)
        return fail(os_error_text(errno));
      if (info.si_pid == child.pid) {
        if (process.kill_leftovers) ::kill(-child.pid, SIGKILL);
        const auto reaped = wait_blocking(child.pid);
        if (!reaped) return fail(reaped.error());
        const int status = *reaped;
        // The child's own output is all in the pipes by now.
        read_what_is_there(fds, sink);
        discard_rest_in_background(std::move(child.out), std::move(child.err));
        return exit_from_status(status);
      }
    }
  }

  // The pipes close as the child exits, a moment before it can be reaped; a child that closed
  // them early is still under the time limit and the cancel flag.
  auto pause = 1ms;
  while (true) {
    int status = 0;
    pid_t reaped = ::waitpid(child.pid, &status, WNOHANG);
    if (reaped == child.pid) return exit_from_status(status);
    if (reaped < 0 && errno != EINTR) return fail(os_error_text(errno));
    if (Stop stop = watch.stop(); stop != Stop::none) {
      kill_group(child.pid);
      return stopped(stop);
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(cancel_check_interval));
  }
}

// Cuts a stream's bytes into lines as they arrive.
class LineSplitter {
 public:
  LineSplitter(OutputStream stream, const OutputLineHandler& on_line)
      : m_stream(stream), m_on_line(on_line) {}

  void feed(std::string_view bytes) {
    m_pending.append(bytes);
    std::size_t start = 0;
    for (std::size_t end; (end = m_pending.find('\n', start)) != std::string::npos; start = end + 1)
      emit(std::string_view(m_pending).substr(start, end - start));
    m_pending.erase(0, start);
  }

  void finish() {
    if (!m_pending.empty()) emit(m_pending);
    m_pending.clear();
  }

 private:
  void emit(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    m_on_line(m_stream, line);
  }

  OutputStream m_stream;
  const OutputLineHandler& m_on_line;
  std::string m_pending;
};

}  // namespace

Result<ProcessOutput> Process::run() const {
  auto child = NORVALA_TRY(spawn(*this, Mode::awaited));
  const LiveGroup live(child.pid);
  ProcessOutput output;
  const auto trim_front = [this](std::string& kept) {
    if (kept.size() > output_limit) kept.erase(0, kept.size() - output_limit);
  };
  auto exit = drain_and_wait(child, *this, [&](OutputStream stream, std::string_view bytes) {
    std::string& kept = stream == OutputStream::out ? output.out : output.err;
    if (!keep_last) {
      kept.append(bytes.substr(0, output_limit - std::min(kept.size(), output_limit)));
      return;
    }
    kept.append(bytes);
    // Trimmed in steps of at least the limit, so each byte is moved a bounded number of times.
    if (kept.size() / 2 > output_limit) trim_front(kept);
  });
  if (!exit) return fail(std::move(exit.error()));
  if (keep_last) {
    trim_front(output.out);
    trim_front(output.err);
  }
  output.exit = *exit;
  return output;
}

Result<ProcessExit> Process::run_lines(const OutputLineHandler& on_line) const {
  auto child = NORVALA_TRY(spawn(*this, Mode::awaited));
  const LiveGroup live(child.pid);
  LineSplitter out(OutputStream::out, on_line);
  LineSplitter err(OutputStream::err, on_line);
  auto exit = drain_and_wait(child, *this, [&](OutputStream stream, std::string_view bytes) {
    (stream == OutputStream::out ? out : err).feed(bytes);
  });
  out.finish();
  err.finish();
  return exit;
}

Result<ProcessExit> Process::run_chunks(const OutputChunkHandler& on_chunk) const {
  auto child = NORVALA_TRY(spawn(*this, Mode::awaited));
  const LiveGroup live(child.pid);
  return drain_and_wait(child, *this, on_chunk);
}

Result<pid_t> Process::start_detached() const {
  auto child = NORVALA_TRY(spawn(*this, Mode::detached));
  // The reaper's wait is the only one on this child; it ends with the server.
  std::thread([pid = child.pid] { (void)wait_blocking(pid); }).detach();
  return child.pid;
}

void kill_live_children() {
  std::lock_guard lock(live_groups_mutex);
  for (const pid_t group : live_groups) ::kill(-group, SIGKILL);
}

}  // namespace norvala::util
