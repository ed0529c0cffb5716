/*
 * Runs queued tasks on detached threads under one mutex: spawn() wakes an idle worker or starts
 * another, and worker_loop() takes tasks in order until it idles too long or finds the queue empty
 * while stopping. Detached threads cannot be joined, so the destructor waits for the thread count
 * to reach zero.
 */
#include "util/runtime.hpp"

#include <thread>

namespace norvala::util {

Runtime::Runtime(std::chrono::milliseconds idle_retire) : m_idle_retire(idle_retire) {}

Runtime::~Runtime() {
  std::unique_lock lock(m_mutex);
  m_stopping = true;
  m_wake.notify_all();
  m_all_done.wait(lock, [this] { return m_threads == 0; });
}

void Runtime::spawn(std::function<void()> task) {
  std::lock_guard lock(m_mutex);
  m_queue.push_back(std::move(task));
  // Count queued work against idle threads so a burst of spawns starts enough threads.
  if (m_idle >= m_queue.size()) {
    m_wake.notify_one();
    return;
  }
  ++m_threads;
  std::thread([this] { worker_loop(); }).detach();
}

std::size_t Runtime::thread_count() const {
  std::lock_guard lock(m_mutex);
  return m_threads;
}

void Runtime::worker_loop() {
  std::unique_lock lock(m_mutex);
  for (;;) {
    if (m_queue.empty()) {
      if (m_stopping) break;
      ++m_idle;
      bool woke = m_wake.wait_for(lock, m_idle_retire, [this] { return !m_queue.empty() || m_stopping; });
      --m_idle;
      if (!woke) break;
      continue;
    }
    auto task = std::move(m_queue.front());
    m_queue.pop_front();
    lock.unlock();
    task();
    // Captured objects die before the lock is retaken, so a destructor among them may call spawn()
    // without deadlocking.
    task = nullptr;
    lock.lock();
  }
  --m_threads;
  if (m_threads == 0) m_all_done.notify_all();
}

}  // namespace norvala::util
