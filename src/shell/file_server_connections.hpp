#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace norvala::shell {

// The media server's accepted connections on their way to an answer. A connection waits here,
// without a thread of its own, until a whole request head has arrived; then one of a fixed number
// of workers answers that one request, and a connection kept alive comes back to wait for its
// next head. So a client that holds connections open, or sends its heads a byte at a time, takes
// no thread and keeps no other request waiting.
class ConnectionQueue {
 public:
  struct Limits {
    std::size_t workers = 8;
    // Past it, the connection that has waited longest is closed to make room.
    std::size_t max_waiting = 512;
    // A head must be complete this long after the connection arrived or came back.
    std::chrono::milliseconds head_timeout{10'000};
    // A head that grows past this without ending is no request of a media player.
    std::size_t max_head = 16 * 1024;
  };
  // Answers one request of the connection, whose bytes received so far are `pending` (left with
  // what follows the request); true when the connection stays open for another. Runs on a worker.
  using Answer = std::function<bool(int fd, std::string& pending)>;

  ConnectionQueue(Limits limits, Answer answer);
  // Closes every connection and waits for the answers under way.
  ~ConnectionQueue();
  ConnectionQueue(const ConnectionQueue&) = delete;
  ConnectionQueue& operator=(const ConnectionQueue&) = delete;

  // Takes over an accepted connection. Any thread; never waits on the connection.
  void add(int fd);

 private:
  struct Held {
    int fd = -1;
    std::string pending;
    std::chrono::steady_clock::time_point deadline;
  };

  void wait_for_heads();
  void work();
  // Under the lock: a connection that waits for its (next) head, or is ready when it has one.
  void hold(Held connection);
  // Under the lock: reads what has arrived; false when the connection is to be closed.
  bool read_arrived(Held& connection);
  void wake() const;

  const Limits m_limits;
  const Answer m_answer;
  const int m_wake;
  std::mutex m_mutex;
  std::condition_variable m_ready_changed;
  std::deque<Held> m_waiting;
  std::deque<Held> m_ready;
  bool m_stopping = false;
  std::thread m_poller;
  std::vector<std::thread> m_workers;
};

}  // namespace norvala::shell
