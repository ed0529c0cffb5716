// One streamed /api/chat answer read by the program's stream reader from a model server at a
// given address, for the side-by-side run with the official JavaScript client
// (stream_reader_vs_ollama_js.mjs):
//   bench_stream_reader_cpu URL TOKENS
// prints {"tokens":N,"cpu_ns_per_token":X}: the whole process's CPU time (user and system)
// spent in the read, per token, the same measure the JavaScript side takes of itself.

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "ollama/chat_stream.hpp"
#include "state/app_state.hpp"
#include "util/http_client.hpp"

namespace {

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_stream_reader_cpu URL TOKENS\n");
    return 2;
  }
  const std::uint64_t tokens = std::strtoull(argv[2], nullptr, 10);
  norvala::bench::CountingHost host;
  norvala::state::AppState state;
  state.http = *norvala::util::http::Client::create();
  state.settings.ollama_url = argv[1];
  state.app_handle = &host;
  const nlohmann::json request = {{"model", "qwen3:4b"}, {"stream", true}, {"messages", nlohmann::json::array()}};
  const std::atomic<bool> cancel{false};

  const double before = process_cpu_seconds();
  const auto reply = norvala::ollama::stream_ollama_chat(request, state, cancel, 1);
  const double spent = process_cpu_seconds() - before;
  if (!reply) {
    std::fprintf(stderr, "bench_stream_reader_cpu: %s\n", reply.error().c_str());
    return 1;
  }
  if (reply->eval_count != tokens || host.events() != tokens) {
    std::fprintf(stderr, "bench_stream_reader_cpu: %llu tokens and %llu events, expected %llu\n",
                 static_cast<unsigned long long>(reply->eval_count),
                 static_cast<unsigned long long>(host.events()), static_cast<unsigned long long>(tokens));
    return 1;
  }
  std::printf("{\"tokens\":%llu,\"cpu_ns_per_token\":%.1f}\n", static_cast<unsigned long long>(tokens),
              spent * 1e9 / static_cast<double>(tokens));
  return 0;
}
