// One chat turn through `chat_send` against the fake model server on loopback:
// - set-up: from the call to the moment the first round's request reaches the server, in a chat
//   of 2,000 stored messages (storing the user's row, reading the chat, the model's system text
//   from /api/show, the system prompt and the request body);
// - streaming: a turn whose answer is 10,000 tokens, through the reader to the event sink and
//   into the stored answer.
// CPU figures are the calling thread's own, so the fake server's threads are not counted.

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.hpp"
#include "chat/chat_opts.hpp"
#include "chat/chat_turn.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/memory.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/fake_model_server.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"

namespace {

using namespace norvala;
using bench::answer_chunks;
using bench::CountingHost;
using bench::cpu_seconds_of;
using bench::streamed_answer_lines;
using bench::thread_cpu_seconds;
using testing::chunks_of_lines;
using testing::FakeModelServer;
using testing::ReceivedRequest;
using testing::Reply;
namespace ndjson = testing::ndjson;
using Clock = std::chrono::steady_clock;

// The server's model list, the scripted answers and the chat options must all name the same model,
// so they share this constant.
constexpr std::string_view kModel = "qwen3:4b";

// Builds the stored text of message `index`. The length is counted in UTF-8 bytes, where a
// Cyrillic letter takes two, so 600 is far fewer than 600 characters. Whole phrases are appended,
// so the result may run past 600 by less than one phrase.
std::string message_text(int index) {
  std::string text = "Сообщение " + std::to_string(index) + ": ";
  while (text.size() < 600) text += "обычный текст разговора с `кодом` и пояснениями. ";
  return text;
}

// A program's state over a fresh database with one chat, talking to `server`.
struct Session {
  // Members are destroyed in reverse order, so `state`, with its database open under `dir`, goes
  // first, then the host it points at, and the directory last. Keep this order when adding
  // members.
  testing::TempDir dir;
  CountingHost host;
  state::AppState state;
  std::int64_t chat = 0;

  explicit Session(const FakeModelServer& server) {
    state.data_dir = dir.path();
    std::filesystem::create_directory(dir.path() / "images");
    state.db = db::open_database(dir.path() / "norvala.db").value();
    state.http = util::http::Client::create().value();
    state.settings.ollama_url = server.url();
    // The state keeps the address of this object's own `host`, so a copied or moved Session would
    // still point at the old one.
    state.app_handle = &host;
    chat = db::create_chat(*state.db, "Долгий разговор", std::nullopt, std::nullopt).value();
  }

  // Stores the history in one transaction, so thousands of inserts share a single commit. Roles
  // alternate from "user", so an even count ends on an assistant row and the next turn's question
  // follows an answer.
  void fill(int messages, int facts) {
    (void)state.db->execute_batch("BEGIN");
    for (int i = 0; i < messages; ++i) {
      (void)db::add_message(*state.db, chat, i % 2 == 0 ? "user" : "assistant", message_text(i), "", {},
                            nullptr);
    }
    for (int i = 0; i < facts; ++i)
      (void)db::insert_memory(*state.db, "Факт о пользователе номер " + std::to_string(i));
    (void)state.db->execute_batch("COMMIT");
  }

  // MAX over an empty table is NULL, which COALESCE turns into 0. The query spans all chats, which
  // is enough because a Session creates just one.
  std::int64_t last_message_id() {
    auto statement = state.db->prepare("SELECT COALESCE(MAX(id), 0) FROM messages");
    if (!statement || !statement->step_to_row()) return 0;
    return statement->integer(0).value_or(0);
  }

  // Keeps the chat at its size from one turn to the next.
  void forget_after(std::int64_t id) { (void)state.db->execute("DELETE FROM messages WHERE id > ?", id); }
};

void BM_TurnSetUpToFirstRequest(benchmark::State& bench) {
  FakeModelServer server;
  server.set_models({{.name = std::string(kModel)}});
  Session session(server);
  session.fill(2000, 30);
  // Read after the history is stored and before the first turn, so that rows with a higher id
  // belong to the measured turns.
  const auto kept = session.last_message_id();

  // The request handler runs on a server thread, where CLOCK_THREAD_CPUTIME_ID would mean that
  // thread's own time. Fetching the caller's clock id here lets the handler read the CPU time of
  // the thread inside chat_send.
  clockid_t caller_clock{};
  pthread_getcpuclockid(pthread_self(), &caller_clock);
  // Written by the handler on the server's thread and read here after chat_send returns, hence
  // atomic.
  std::atomic<double> cpu_at_request{0};
  std::atomic<Clock::rep> request_at{0};
  const auto short_answer = chunks_of_lines(
      {ndjson::chat_line("Да.", "", kModel), ndjson::chat_done_line(1, 20'000'000, 900, kModel)}, 0);
  server.http().on("POST", "/api/chat", [&](const ReceivedRequest&) {
    cpu_at_request = cpu_seconds_of(caller_clock);
    request_at = Clock::now().time_since_epoch().count();
    return Reply::stream(short_answer);
  });
  const auto opts = chat::read_chat_opts({{"model", kModel}, {"tools", true}}).value();

  double cpu_seconds = 0;
  for (auto _ : bench) {
    const auto started = Clock::now();
    const double cpu_before = thread_cpu_seconds();
    auto sent = chat::chat_send(session.state, session.chat, "Что мы решили про схему?", {}, opts);
    if (!sent) {
      bench.SkipWithError(sent.error().c_str());
      break;
    }
    // Both readings come from the caller's clock: 1.200 s before the call and 1.203 s at the
    // request add 3 ms. The work of reading the answer comes later and is left out.
    cpu_seconds += cpu_at_request.load() - cpu_before;
    // `request_at` holds bare steady-clock ticks since the epoch, so it is turned back into a
    // Duration before the start is subtracted. A start at 5,000 ms and a request at 5,004 ms
    // report 0.004 s.
    bench.SetIterationTime(
        std::chrono::duration<double>(Clock::duration(request_at.load()) - started.time_since_epoch())
            .count());
    // The reported time is set by hand above; pausing keeps the deletion out of the library's own
    // CPU column as well.
    bench.PauseTiming();
    session.forget_after(kept);
    bench.ResumeTiming();
  }
  bench.counters["setup_cpu_ms"] =
      bench.iterations() > 0 ? cpu_seconds * 1e3 / static_cast<double>(bench.iterations()) : 0;
}

// UseManualTime makes the library take the values given to SetIterationTime instead of timing the
// loop body, which also contains the answer.
BENCHMARK(BM_TurnSetUpToFirstRequest)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

constexpr std::size_t kTokens = 10'000;

// lines_per_chunk: see answer_chunks.
void BM_TurnStreaming10kTokens(benchmark::State& bench, std::size_t lines_per_chunk) {
  FakeModelServer server;
  server.set_models({{.name = std::string(kModel)}});
  // The 10,001 lines, one per token and the final one, are built and chunked once before the loop,
  // so their cost stays out of the figures.
  server.http().reply("POST", "/api/chat",
                      Reply::stream(answer_chunks(streamed_answer_lines(kTokens, kModel), lines_per_chunk)));
  // No fill() here: the chat starts empty, so reading history adds next to nothing to the
  // streaming cost.
  Session session(server);
  const auto opts = chat::read_chat_opts({{"model", kModel}}).value();

  double cpu_seconds = 0;
  const auto events_before = session.host.events();
  for (auto _ : bench) {
    const double cpu_before = thread_cpu_seconds();
    auto sent = chat::chat_send(session.state, session.chat, "Расскажи длинную историю", {}, opts);
    cpu_seconds += thread_cpu_seconds() - cpu_before;
    if (!sent) {
      bench.SkipWithError(sent.error().c_str());
      break;
    }
    bench.PauseTiming();
    // Ids start at 1, so 0 removes every message and each turn begins with an empty chat again.
    session.forget_after(0);
    bench.ResumeTiming();
  }
  // Three turns make 30,000 tokens; 0.06 s of CPU over them gives 2,000 ns per token. The rate
  // counter is divided by wall time, because both registrations ask for UseRealTime.
  const auto tokens = static_cast<double>(kTokens) * static_cast<double>(bench.iterations());
  bench.counters["tokens_per_s"] = benchmark::Counter(tokens, benchmark::Counter::kIsRate);
  bench.counters["cpu_ns_per_token"] = tokens > 0 ? cpu_seconds * 1e9 / tokens : 0;
  // The host's count only grows, so the difference is taken and then averaged into events per
  // turn.
  bench.counters["events"] = benchmark::Counter(static_cast<double>(session.host.events() - events_before),
                                                benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_TurnStreaming10kTokens, packed_chunks, 0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_TurnStreaming10kTokens, one_line_per_chunk, 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
