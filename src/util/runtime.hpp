#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace norvala::util {

// The elastic worker pool that runs task commands and background work.
// Tasks may block for minutes (a stream, a confirmation), so a task never waits for a free
// thread: a new one starts when none is idle, and idle threads retire after a while.
class Runtime {
 public:
  explicit Runtime(std::chrono::milliseconds idle_retire = std::chrono::seconds(30));
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for every queued and running task; the program itself never gets here (it _exits).
  ~Runtime();

  // Any thread.
  void spawn(std::function<void()> task);

  // Threads alive now, for tests of the pool's growth and retirement.
  std::size_t thread_count() const;

 private:
  void worker_loop();

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_all_done;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_threads = 0;
  std::size_t m_idle = 0;
  bool m_stopping = false;
  std::chrono::milliseconds m_idle_retire;
};

}  // namespace norvala::util
