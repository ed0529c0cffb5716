// Start-up of the real host: norvala-headless from exec to its exit on an empty input (its data
// folder made, the store opened), as it starts for a user (no OMP_THREAD_LIMIT) beside the same
// binary with OMP_THREAD_LIMIT=1 already set. The two run in turn, pair by pair, so a drift of the
// machine's speed hits both; `ratio` is the user's start-up over the preset one (wall time).
//   taskset -c 1 bench_host_startup

#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "support/temp_dir.hpp"
#include "util/process.hpp"

namespace {

using namespace norvala;
namespace fs = std::filesystem;

// Beside this program's folder in the build tree.
fs::path host_program() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "norvala-headless"; }

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
  double wall = 0;
  double cpu = 0;
};

// One start of the host; both sides start through env(1), so they pay the same extra exec.
bool start_once(const util::Process& host, Figures& into) {
  const double cpu_before = children_cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  auto run = host.run();
  into.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  into.cpu += children_cpu_seconds() - cpu_before;
  return run && run->exit.success();
}

void BM_HostStartUpVsPresetThreadLimit(benchmark::State& state) {
  testing::TempDir home;
  const std::vector<std::pair<std::string, std::string>> folders = {
      {"HOME", home.path().string()},
      {"XDG_DATA_HOME", (home.path() / "data").string()},
      {"XDG_CONFIG_HOME", (home.path() / "config").string()}};
  const std::string program = host_program().string();
  const util::Process as_user{.argv = {"/usr/bin/env", "-u", "OMP_THREAD_LIMIT", program}, .environment = folders};
  const util::Process preset{.argv = {"/usr/bin/env", "OMP_THREAD_LIMIT=1", program}, .environment = folders};
  Figures warm, user, limited;
  if (!start_once(as_user, warm) || !start_once(preset, warm)) {
    state.SkipWithError("the host did not start");
    return;
  }
  for (auto _ : state) {
    if (!start_once(as_user, user) || !start_once(preset, limited)) {
      state.SkipWithError("the host did not start");
      return;
    }
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["host_ms"] = user.wall / runs * 1e3;
  state.counters["preset_ms"] = limited.wall / runs * 1e3;
  state.counters["host_cpu_ms"] = user.cpu / runs * 1e3;
  state.counters["preset_cpu_ms"] = limited.cpu / runs * 1e3;
  state.counters["ratio"] = user.wall / limited.wall;
  state.counters["cpu_ratio"] = user.cpu / limited.cpu;
}
BENCHMARK(BM_HostStartUpVsPresetThreadLimit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(40);

}  // namespace

BENCHMARK_MAIN();
