// Capture to overlay: from the vision_highlight call to its overlay-draw event, through the real
// windowless host on a private 1920×1080 X desktop showing the test client, the word found
// directly (no model), the wait for hidden windows included. Ten runs; median and worst:
//   taskset -c 1 bench_vision_highlight

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"

namespace {

using namespace norvala;

// The host built beside this benchmark.
std::filesystem::path host_program() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" /
         "norvala-headless";
}

void BM_HighlightToOverlay(benchmark::State& state) {
  testing::X11Desktop desktop(1920, 1080);
  testing::X11Probe probe(desktop);
  testing::TempDir temp;
  testing::HeadlessSession host(host_program(), temp.path(), {"DISPLAY=" + desktop.display()});
  if (!host.call(0, "save_settings", {{"value", {{"allow_screen", true}}}}))
    state.SkipWithError("no settings");
  int id = 0;
  for (auto _ : state) {
    host.take_events();
    const auto start = std::chrono::steady_clock::now();
    host.send(
        nlohmann::json{{"id", ++id}, {"cmd", "vision_highlight"}, {"args", {{"query", "Settings"}}}}.dump());
    const auto drawn =
        host.wait_for([](const nlohmann::json& line) { return line.value("event", "") == "overlay-draw"; });
    const auto end = std::chrono::steady_clock::now();
    if (!drawn || (*drawn)["payload"]["items"].empty()) state.SkipWithError("nothing drawn");
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    host.reply(id);
  }
}
BENCHMARK(BM_HighlightToOverlay)
    ->Iterations(1)
    ->Repetitions(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::ranges::max_element(v); })
    ->ReportAggregatesOnly(false);

}  // namespace

BENCHMARK_MAIN();
