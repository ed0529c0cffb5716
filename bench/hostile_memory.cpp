// Peak resident memory of the real host (norvala-headless, started afresh for each run) while
// a hostile peer or program tries to fill it:
// - chat_send against a model server whose answer line never ends (the reader stops at its
//   16 MiB line cap), beside a plain chat turn for comparison;
// - run_code of a Python program that prints without end until its 20 s limit.
// The figure is the host process's own peak (ru_maxrss), in MiB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/fake_model_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using norvala::testing::FakeModelServer;
using norvala::testing::HeadlessSession;

// The host built beside this benchmark.
std::filesystem::path host_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
         "norvala-headless";
}

// One host: settings pointing at `server`, one chat, then `drive`; the host's peak in MiB.
double peak_rss_mib(FakeModelServer& server, const std::function<bool(HeadlessSession&)>& drive,
                    benchmark::State& bench) {
  norvala::testing::TempDir dir;
  HeadlessSession host(host_program(), dir.path());
  host.call(1, "save_settings", {{"value", {{"ollama_url", server.url()}, {"default_model", "m1"}}}});
  host.call(2, "create_chat", {{"title", "Чат"}});
  if (!drive(host)) bench.SkipWithError("the host did not answer as expected");
  if (host.finish() != 0) bench.SkipWithError("the host did not end cleanly");
  return static_cast<double>(host.peak_rss_kib().value_or(0)) / 1024.0;
}

void report(benchmark::State& bench, FakeModelServer& server,
            const std::function<bool(HeadlessSession&)>& drive) {
  double peak = 0;
  for (auto _ : bench) peak = std::max(peak, peak_rss_mib(server, drive, bench));
  bench.counters["peak_rss_MiB"] = peak;
}

bool send_turn(HeadlessSession& host, const std::function<bool(const json&)>& expected) {
  const auto reply = host.call(3, "chat_send",
                               {{"chatId", 1}, {"content", "Привет"}, {"images", json::array()}, {"opts", json::object()}});
  return reply && expected(*reply);
}

void BM_ChatSendPlainTurn(benchmark::State& bench) {
  FakeModelServer server;
  server.set_models({{.name = "m1"}});
  report(bench, server, [](HeadlessSession& host) {
    return send_turn(host, [](const json& reply) { return reply.contains("ok"); });
  });
}

void BM_ChatSendEndlessLine(benchmark::State& bench) {
  FakeModelServer server;
  server.set_models({{.name = "m1"}});
  server.http().reply("POST", "/api/chat", FakeModelServer::endless_line());
  report(bench, server, [](HeadlessSession& host) {
    return send_turn(host, [](const json& reply) { return reply.contains("err"); });
  });
}

void BM_RunCodeEndlessPrinter(benchmark::State& bench) {
  FakeModelServer server;
  report(bench, server, [](HeadlessSession& host) {
    host.call(4, "save_settings", {{"value", {{"allow_control", true}}}});
    const json call = {{"id", 5},
                       {"cmd", "run_code"},
                       {"args", {{"lang", "python"}, {"code", "while True:\n    print('x' * 1000)\n"}}}};
    if (!host.send(call.dump())) return false;
    const auto asked = host.wait_for([](const json& line) { return line.value("event", "") == "tool-confirm"; });
    if (!asked) return false;
    host.call(6, "tool_confirm", {{"id", (*asked)["payload"]["id"]}, {"approved", true}});
    const auto reply = host.reply(5);
    return reply && reply->contains("ok");
  });
}

BENCHMARK(BM_ChatSendPlainTurn)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChatSendEndlessLine)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunCodeEndlessPrinter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
