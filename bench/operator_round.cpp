// What the back end spends between the end of a model reply and the next request of an operator
// run at round 40: the thought, two action events and two logged steps (a real database file),
// the conversation reshaped (earlier pictures dropped, the reply, the tool messages, the new
// picture) and the next request body built and written out. The tools themselves are not counted.
// The conversation holds 39 earlier tool rounds and one screenshot (a scaled 1366 × 768 PNG in
// base64, about 600 KB). Run it on one quiet core:
//   taskset -c 1 bench_operator_round
// Goal: under 5 ms a round. steps:0 leaves out the two step rows, to show the disk's share.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "bench_support.hpp"
#include "db/connection.hpp"
#include "ollama/stream_reply.hpp"
#include "operator/operator_events.hpp"
#include "operator/operator_run.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"
#include "util/json_text.hpp"

namespace {

using namespace norvala;
using Json = nlohmann::json;

std::string screenshot_base64() {
  std::mt19937 random(7);
  std::string bytes(450 * 1024, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(random());
  return util::base64_encode(bytes);
}

ollama::StreamReply tool_reply(int round) {
  ollama::StreamReply reply;
  reply.content = "Кликаю по кнопке «Сохранить» и проверяю результат, шаг " + std::to_string(round);
  reply.tool_calls = {
      Json{{"function", {{"name", "click"}, {"arguments", {{"x", 512 + round}, {"y", 384}}}}}},
      Json{{"function", {{"name", "screenshot"}, {"arguments", Json::object()}}}},
  };
  return reply;
}

std::vector<op::ToolMessage> tool_results(int round) {
  return {{"click", "Клик выполнен в (" + std::to_string(512 + round) + ", 384)"},
          {"screenshot", "Снимок экрана 1366×768 приложен. Координаты для click — в этой системе."}};
}

void BM_OperatorRoundAt40(benchmark::State& bench) {
  testing::TempDir dir;
  bench::CountingHost host;
  state::AppState state;
  auto db = db::open_database(dir.path() / "norvala.db");
  if (!db) std::abort();
  state.db = *db;
  state.app_handle = &host;
  state.settings.allow_control = true;
  if (!state.db->execute("INSERT INTO operator_runs(task,model,status,started_at) VALUES('t','m','running',0)")) {
    std::abort();
  }
  op::OperatorContext context{.app_handle = &host, .state = state, .run_id = state.db->last_insert_id(), .stop = nullptr};
  const auto settings = state::settings_snapshot(state);
  const std::string image = screenshot_base64();

  Json history = Json::array({{{"role", "system"}, {"content", op::operator_system_prompt(true, "ru")}},
                              {{"role", "user"}, {"content", "Открой редактор и сохрани файл"}}});
  for (int round = 1; round <= 39; ++round) op::add_round(history, tool_reply(round), tool_results(round), {image});
  const auto reply = tool_reply(40);
  const auto results = tool_results(40);

  // Each logged step is one commit of the database file, which waits for the disk.
  const bool log_steps = bench.range(0) != 0;
  std::size_t body_bytes = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    Json working = history;
    std::vector<std::string> images{image};
    bench.ResumeTiming();
    op::emit_operator_event(state, context.run_id, "thought", reply.content);
    for (std::size_t i = 0; i < reply.tool_calls.size(); ++i) {
      const auto& function = reply.tool_calls[i]["function"];
      op::emit_operator_event(state, context.run_id, "action",
                              {{"name", function["name"]}, {"args", function["arguments"]}});
    }
    for (std::size_t i = 0; log_steps && i < results.size(); ++i) {
      op::record_operator_step(context, results[i].name, reply.tool_calls[i]["function"]["arguments"],
                               results[i].result, true);
    }
    op::add_round(working, reply, results, std::move(images));
    const std::string body = util::json_text(op::round_request(state, settings, "qwen3-vl", working, true));
    body_bytes = body.size();
    benchmark::DoNotOptimize(body.data());
  }
  bench.counters["body_kib"] = static_cast<double>(body_bytes) / 1024.0;
  bench.counters["messages"] = static_cast<double>(history.size() + 4);
}
BENCHMARK(BM_OperatorRoundAt40)->Arg(1)->Arg(0)->ArgName("steps")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
