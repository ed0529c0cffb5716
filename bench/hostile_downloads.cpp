// Peak resident memory of the real host (norvala-headless, started afresh for each run) and how
// long a hostile download takes to stop:
// - render_install against a release list that never ends (stopped by the 8 MiB cap of an API
//   answer), beside one against a short release list without a build, the floor;
// - an image model whose body never ends, stopped by cancel_task "dl:render-model": the time from
//   the cancel's line to the install's reply.
// Counters: peak_rss_MiB (the host's own peak, ru_maxrss) and stop_ms.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include <nlohmann/json.hpp>

#include "support/file_bytes.hpp"
#include "support/headless_session.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using nlohmann::json;
using norvala::testing::HeadlessSession;
using norvala::testing::LoopbackServer;
using norvala::testing::Reply;
using Clock = std::chrono::steady_clock;

std::filesystem::path host_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
         "norvala-headless";
}

Reply endless_body(std::string start, std::string content_type) {
  Reply reply = Reply::stream({{.data = std::move(start)}}, std::move(content_type));
  reply.endless = std::string(64 * 1024, ' ');
  return reply;
}

struct Run {
  double peak_mib = 0;
  double stop_ms = 0;
};

// One host whose engine sources point at `server`, internet allowed; `drive` answers the
// milliseconds it measured, or a negative number when the host did not answer as expected.
Run run_host(LoopbackServer& server, bool engine_present,
             const std::function<double(HeadlessSession&)>& drive, benchmark::State& bench) {
  norvala::testing::TempDir dir;
  const auto sources = dir.path() / "sources.json";
  std::ofstream(sources) << json{{"image_engine_release", server.url("/release")},
                                 {"image_models_base", server.url("/hub")}}
                                .dump();
  if (engine_present)
    norvala::testing::write_bytes(HeadlessSession::data_dir(dir.path()) / "render" / "sd" / "sd", "engine");
  Run run;
  {
    HeadlessSession host(host_program(), dir.path(), {}, {"--sources", sources.string()});
    host.call(1, "save_settings", {{"value", {{"allow_internet", true}}}});
    run.stop_ms = drive(host);
    if (run.stop_ms < 0) bench.SkipWithError("the host did not answer as expected");
    if (host.finish() != 0) bench.SkipWithError("the host did not end cleanly");
    run.peak_mib = static_cast<double>(host.peak_rss_kib().value_or(0)) / 1024.0;
  }
  return run;
}

void report(benchmark::State& bench, LoopbackServer& server, bool engine_present,
            const std::function<double(HeadlessSession&)>& drive) {
  Run worst;
  for (auto _ : bench) {
    const Run run = run_host(server, engine_present, drive, bench);
    worst.peak_mib = std::max(worst.peak_mib, run.peak_mib);
    worst.stop_ms = std::max(worst.stop_ms, run.stop_ms);
  }
  bench.counters["peak_rss_MiB"] = worst.peak_mib;
  bench.counters["stop_ms"] = worst.stop_ms;
}

// The milliseconds from the install's line to its error reply.
double install_until_error(HeadlessSession& host) {
  const auto started = Clock::now();
  const auto reply = host.call(2, "render_install", {{"backend", "cpu"}, {"model", ""}});
  if (!reply || !reply->contains("err")) return -1;
  return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

void BM_RenderInstallShortRelease(benchmark::State& bench) {
  LoopbackServer server;
  server.reply("GET", "/release", Reply::json(200, R"({"assets":[]})"));
  report(bench, server, false, install_until_error);
}

void BM_RenderInstallEndlessRelease(benchmark::State& bench) {
  LoopbackServer server;
  server.reply("GET", "/release", endless_body(R"({"assets":[)", "application/json"));
  report(bench, server, false, install_until_error);
}

void BM_ModelDownloadEndlessBodyCancelled(benchmark::State& bench) {
  LoopbackServer server;
  server.reply("GET", "/hub/stabilityai/sd-turbo/resolve/main/sd_turbo.safetensors",
               endless_body("", "application/octet-stream"));
  report(bench, server, true, [&](HeadlessSession& host) -> double {
    const json install = {{"id", 2}, {"cmd", "render_install"}, {"args", {{"backend", "cpu"}, {"model", "sd-turbo"}}}};
    if (!host.send(install.dump())) return -1;
    // Under way: the first progress event has come.
    if (!host.wait_for([](const json& line) { return line.value("event", "") == "download-progress"; })) return -1;
    const auto started = Clock::now();
    if (!host.send(json{{"id", 3}, {"cmd", "cancel_task"}, {"args", {{"key", "dl:render-model"}}}}.dump())) return -1;
    const auto reply = host.reply(2);
    if (!reply || reply->value("err", "") != "Отменено") return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  });
}

BENCHMARK(BM_RenderInstallShortRelease)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RenderInstallEndlessRelease)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ModelDownloadEndlessBodyCancelled)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
