/*
 * Moves accepted connections between two lists under one mutex: `m_waiting`, whose sockets the
 * poller thread watches, and `m_ready`, from which the workers take them. `hold` picks the list,
 * both for a new connection and for one that a worker hands back. The eventfd `m_wake` ends a poll
 * early when `m_waiting` has grown or the queue is stopping.
 */
#include "shell/file_server_connections.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

namespace norvala::shell {
namespace {

using Clock = std::chrono::steady_clock;

// The poll loop looks at its clock at least this often, for the deadlines and the stop.
constexpr std::chrono::milliseconds longest_poll{1000};

bool has_whole_head(const std::string& bytes) { return bytes.find("\r\n\r\n") != std::string::npos; }

}  // namespace

ConnectionQueue::ConnectionQueue(Limits limits, Answer answer)
    : m_limits(limits), m_answer(std::move(answer)), m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  m_poller = std::thread([this] { wait_for_heads(); });
  for (std::size_t i = 0; i < m_limits.workers; ++i) m_workers.emplace_back([this] { work(); });
}

// Every thread is joined before a descriptor is closed, so none can still be polling, reading or
// answering on it. A connection being answered is in neither list; its worker closes it on seeing
// `m_stopping`.
ConnectionQueue::~ConnectionQueue() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
  }
  m_ready_changed.notify_all();
  wake();
  m_poller.join();
  for (auto& worker : m_workers) worker.join();
  for (const auto& held : m_waiting) ::close(held.fd);
  for (const auto& held : m_ready) ::close(held.fd);
  if (m_wake >= 0) ::close(m_wake);
}

void ConnectionQueue::add(int fd) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) {
      ::close(fd);
      return;
    }
    hold(Held{fd, {}, {}});
  }
  wake();
}

void ConnectionQueue::hold(Held connection) {
  if (has_whole_head(connection.pending)) {
    m_ready.push_back(std::move(connection));
    m_ready_changed.notify_one();
    return;
  }
  // New entries go to the back with the same timeout, and the poller keeps the order, so the front
  // one has waited longest.
  if (m_waiting.size() >= m_limits.max_waiting) {
    ::close(m_waiting.front().fd);
    m_waiting.pop_front();
  }
  connection.deadline = Clock::now() + m_limits.head_timeout;
  m_waiting.push_back(std::move(connection));
}

void ConnectionQueue::wake() const {
  const std::uint64_t one = 1;
  // A full counter already wakes the loop.
  (void)!::write(m_wake, &one, sizeof one);
}

// The end of the head is looked for before the size, so a head that ends in the chunk crossing
// `max_head` still passes. With 16384 allowed, four full reads of 4096 are within the limit and
// one more byte without an end is refused.
bool ConnectionQueue::read_arrived(Held& connection) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      connection.pending.append(buffer, static_cast<std::size_t>(got));
      if (has_whole_head(connection.pending)) return true;
      if (connection.pending.size() > m_limits.max_head) return false;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // Nothing more for now, or the peer closed or failed.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

void ConnectionQueue::wait_for_heads() {
  std::vector<pollfd> watched;
  for (;;) {
    auto timeout = longest_poll;
    // Slot 0 is the wake descriptor, so connections start at index 1.
    watched.assign(1, pollfd{m_wake, POLLIN, 0});
    {
      std::lock_guard lock(m_mutex);
      if (m_stopping) return;
      const auto now = Clock::now();
      for (const auto& held : m_waiting) {
        watched.push_back(pollfd{held.fd, POLLIN, 0});
        // Rounded up, since 0.4 ms cut to 0 would make the loop spin until the deadline. A
        // deadline already past gives 0, and the nearest one wins.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(held.deadline - now);
        timeout = std::clamp(left, std::chrono::milliseconds(0), timeout);
      }
    }
    int ready = -1;
    do {
      ready = ::poll(watched.data(), watched.size(), static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    // Resets the counter, which would otherwise make every later poll return at once.
    std::uint64_t count = 0;
    (void)!::read(m_wake, &count, sizeof count);

    // The lock was free during the poll and `m_waiting` may have changed, so results are matched
    // by descriptor, not by index.
    std::set<int> readable;
    for (std::size_t i = 1; i < watched.size(); ++i) {
      if (watched[i].revents != 0) readable.insert(watched[i].fd);
    }
    std::lock_guard lock(m_mutex);
    if (m_stopping) return;
    const auto now = Clock::now();
    std::deque<Held> still;
    for (auto& held : m_waiting) {
      // A descriptor closed and reused since the poll only reads nothing yet.
      const bool keep = readable.contains(held.fd) ? read_arrived(held) : true;
      if (!keep || (!has_whole_head(held.pending) && now >= held.deadline)) {
        ::close(held.fd);
      } else if (has_whole_head(held.pending)) {
        m_ready.push_back(std::move(held));
        m_ready_changed.notify_one();
      } else {
        still.push_back(std::move(held));
      }
    }
    m_waiting = std::move(still);
  }
}

void ConnectionQueue::work() {
  for (;;) {
    Held held;
    {
      std::unique_lock lock(m_mutex);
      m_ready_changed.wait(lock, [this] { return m_stopping || !m_ready.empty(); });
      if (m_stopping) return;
      held = std::move(m_ready.front());
      m_ready.pop_front();
    }
    // Runs without the lock, so a long answer holds up neither the poller nor the other workers.
    const bool keep = m_answer(held.fd, held.pending);
    std::unique_lock lock(m_mutex);
    if (!keep || m_stopping) {
      ::close(held.fd);
      continue;
    }
    // Bytes left in `pending` may already hold the next whole head, which then goes straight to
    // `m_ready`.
    hold(std::move(held));
    lock.unlock();
    wake();
  }
}

}  // namespace norvala::shell
