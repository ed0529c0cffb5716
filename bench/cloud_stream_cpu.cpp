// One streamed cloud answer read through cloud_complete from a cloud server at a given address
// (an OpenAI-compatible one, or the Messages API when the address names its host), for the
// side-by-side runs with the official JavaScript clients (cloud_stream_vs_openai_js.mjs,
// cloud_stream_vs_anthropic_js.mjs):
//   bench_cloud_stream_cpu BASE_URL DELTAS empty|chat
// prints {"deltas":N,"wall_ms":X,"cpu_ms":Y}: the wall time and the whole process's CPU time (user
// and system) of the read, the same measures the JavaScript side takes of itself. "empty" streams
// to nobody; "chat" sends every piece to the pages as `chat-token`.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "cloud/cloud_chat.hpp"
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
  const std::string_view mode = argc == 4 ? argv[3] : "";
  if (mode != "empty" && mode != "chat") {
    std::fprintf(stderr, "usage: bench_cloud_stream_cpu BASE_URL DELTAS empty|chat\n");
    return 2;
  }
  const std::uint64_t deltas = std::strtoull(argv[2], nullptr, 10);
  norvala::bench::CountingHost host;
  norvala::state::AppState state;
  state.http = *norvala::util::http::Client::create();
  state.settings.allow_internet = true;
  state.settings.cloud_url = argv[1];
  state.settings.cloud_key = "sk-bench";
  state.app_handle = &host;
  norvala::ollama::TokenSink sink;
  if (mode == "chat") sink.chat_id = 1;
  const auto messages = nlohmann::json::array({{{"role", "user"}, {"content", "Привет"}}});
  const std::atomic<bool> cancel{false};

  const auto started = std::chrono::steady_clock::now();
  const double before = process_cpu_seconds();
  const auto reply = norvala::cloud::cloud_complete(state, sink, std::nullopt, "cloud:gpt", messages, cancel);
  const double spent = process_cpu_seconds() - before;
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - started;
  if (!reply) {
    std::fprintf(stderr, "bench_cloud_stream_cpu: %s\n", reply.error().c_str());
    return 1;
  }
  const std::uint64_t expected_events = mode == "chat" ? deltas : 0;
  if (reply->eval_count != deltas || host.events() != expected_events || reply->content.empty()) {
    std::fprintf(stderr, "bench_cloud_stream_cpu: %llu tokens and %llu events, expected %llu\n",
                 static_cast<unsigned long long>(reply->eval_count),
                 static_cast<unsigned long long>(host.events()), static_cast<unsigned long long>(deltas));
    return 1;
  }
  std::printf("{\"deltas\":%llu,\"wall_ms\":%.1f,\"cpu_ms\":%.1f}\n", static_cast<unsigned long long>(deltas),
              wall.count(), spent * 1e3);
  return 0;
}
