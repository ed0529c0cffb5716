#pragma once

#include <sys/resource.h>

#include <ctime>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "state/app_host.hpp"
#include "util/process.hpp"
#include "support/fake_model_server.hpp"

namespace norvala::bench {

// The event sink of the pages, reduced to counting what reaches it.
class CountingHost : public state::AppHost {
 public:
  void emit(std::string_view, std::string_view, std::string payload_json) override {
    m_events.fetch_add(1, std::memory_order_relaxed);
    benchmark::DoNotOptimize(payload_json.data());
  }
  void show_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  void grant_folder(const std::filesystem::path&) override {}
  std::uint64_t events() const { return m_events.load(); }

 private:
  std::atomic<std::uint64_t> m_events{0};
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

// A model's streamed chat answer: `tokens` one-token lines, then the final line with the counts
// of a model writing 200 tokens a second.
inline std::vector<std::string> streamed_answer_lines(std::size_t tokens, std::string_view model) {
  static const char* const words[] = {" the",   " model", " пишет", " ответ", ",",
                                      " token", " by",    " token", "."};
  std::vector<std::string> lines;
  lines.reserve(tokens + 1);
  for (std::size_t i = 0; i < tokens; ++i)
    lines.push_back(testing::ndjson::chat_line(words[i % std::size(words)], "", model));
  lines.push_back(testing::ndjson::chat_done_line(tokens, tokens * 5'000'000, 42, model));
  return lines;
}

// lines_per_chunk 0 packs the lines into chunks of about 64 KiB; 1 flushes every line on its own,
// as the model server does while it generates.
inline std::vector<testing::Chunk> answer_chunks(const std::vector<std::string>& lines,
                                                 std::size_t lines_per_chunk) {
  const std::size_t per_chunk = lines_per_chunk == 0 ? 65536 / lines.front().size() : lines_per_chunk;
  return testing::chunks_of_lines(lines, per_chunk);
}

// CPU time of every child this process has waited for, in milliseconds.
inline double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto ms = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
  };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Runs a command-line tool once per iteration. On a busy machine the wall time says little;
// `tool_cpu_ms` is the tool's own CPU time per run, to set beside the CPU time of our side.
inline void run_tool(benchmark::State& state, const std::vector<std::string>& argv) {
  const double before = children_cpu_ms();
  for (auto _ : state) {
    const util::Process process{.argv = argv, .output_limit = 4096};
    auto output = process.run();
    if (!output) state.SkipWithError(output.error().c_str());
    benchmark::DoNotOptimize(output);
  }
  state.counters["tool_cpu_ms"] = (children_cpu_ms() - before) / static_cast<double>(state.iterations());
}

}  // namespace norvala::bench
