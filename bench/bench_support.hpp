#pragma once

#include <ctime>

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "state/app_host.hpp"

namespace norvala::bench {

// The event sink of the pages, reduced to counting what reaches it.
class CountingHost : public state::AppHost {
 public:
  void emit(std::string_view, std::string_view, std::string payload_json) override {
    m_events.fetch_add(1, std::memory_order_relaxed);
    m_bytes.fetch_add(payload_json.size(), std::memory_order_relaxed);
  }
  void show_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  std::uint64_t events() const { return m_events.load(); }

 private:
  std::atomic<std::uint64_t> m_events{0};
  std::atomic<std::uint64_t> m_bytes{0};
};

// CPU time of one thread's clock; another thread may read it (see pthread_getcpuclockid).
inline double cpu_seconds_of(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of the calling thread: the work the back end itself does, without the fake servers'
// threads.
inline double thread_cpu_seconds() { return cpu_seconds_of(CLOCK_THREAD_CPUTIME_ID); }

}  // namespace norvala::bench
