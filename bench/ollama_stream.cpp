// The streamed chat reader against the fake model server sending 100,000 one-token lines as fast
// as it can: tokens per second through the reader to the event sink, and the reading thread's
// CPU time per token. A fast local model writes about 200 tokens a second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "ollama/chat_stream.hpp"
#include "state/app_state.hpp"
#include "support/fake_model_server.hpp"
#include "util/http_client.hpp"

namespace {

using norvala::bench::answer_chunks;
using norvala::bench::CountingHost;
using norvala::bench::streamed_answer_lines;
using norvala::bench::thread_cpu_seconds;
using norvala::testing::FakeModelServer;
using norvala::testing::Reply;

constexpr std::size_t kTokens = 100'000;

// lines_per_chunk: see answer_chunks.
void BM_StreamedChatReader(benchmark::State& bench, std::size_t lines_per_chunk) {
  FakeModelServer server;
  server.http().reply(
      "POST", "/api/chat",
      Reply::stream(answer_chunks(streamed_answer_lines(kTokens, "qwen3:4b"), lines_per_chunk)));

  CountingHost host;
  norvala::state::AppState state;
  state.http = *norvala::util::http::Client::create();
  state.settings.ollama_url = server.url();
  state.app_handle = &host;
  const nlohmann::json request = {
      {"model", "qwen3:4b"}, {"stream", true}, {"messages", nlohmann::json::array()}};
  const std::atomic<bool> cancel{false};

  double cpu_seconds = 0;
  for (auto _ : bench) {
    const double cpu_before = thread_cpu_seconds();
    auto reply = norvala::ollama::stream_ollama_chat(request, state, cancel, 1);
    cpu_seconds += thread_cpu_seconds() - cpu_before;
    if (!reply || reply->eval_count != kTokens) {
      bench.SkipWithError(reply ? "the stream ended early" : reply.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->content.data());
  }
  const auto tokens = static_cast<double>(kTokens) * static_cast<double>(bench.iterations());
  bench.counters["tokens_per_s"] = benchmark::Counter(tokens, benchmark::Counter::kIsRate);
  bench.counters["reader_cpu_ns_per_token"] = tokens > 0 ? cpu_seconds * 1e9 / tokens : 0;
  bench.counters["events"] =
      benchmark::Counter(static_cast<double>(host.events()), benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_StreamedChatReader, packed_chunks, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StreamedChatReader, one_line_per_chunk, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
