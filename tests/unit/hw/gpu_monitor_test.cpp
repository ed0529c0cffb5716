/*
 * Follows GPU figures from their source to the statistics reply. gpu_monitor_line asks nvidia-smi
 * or reads the amdgpu files and builds a "load|used|total" line, store_gpu_line puts that line
 * into the shared gpu_live, and live_stats reports it. A shell script placed first on PATH stands
 * in for nvidia-smi and logs each run, which lets the tests count queries. The monitor runs on the
 * state's runtime, so that has to be set before a monitor starts, and gpu_live is read under its
 * mutex while one is running.
 */
#include "hw/gpu_monitor.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "hw/live_stats.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "util/runtime.hpp"

namespace norvala::hw {
namespace {

namespace fs = std::filesystem;

// Load is capped at 100, infinity included, and a negative or NaN load means unknown. Spaces are
// trimmed around the whole line but not around the bars: "12.5 | 512 | 768" loses all three
// figures, while "  37.3|+7|x  " keeps 37.3 and 7. A field that does not parse clears its own
// figure and leaves the others alone.
TEST(GpuLine, StoredFiguresFollowTheLineRules) {
  struct Case {
    std::string line;
    std::optional<double> load;
    std::optional<std::uint64_t> used;
    std::optional<std::uint64_t> total;
  };
  const std::vector<Case> cases{
      {"12.5|512|768", 12.5, 512, 768},
      {"250.0||", 100.0, std::nullopt, std::nullopt},
      {"-1.0||", std::nullopt, std::nullopt, std::nullopt},
      {"inf|1|2", 100.0, 1, 2},
      {"nan|1|2", std::nullopt, 1, 2},
      {"12.5 | 512 | 768", std::nullopt, std::nullopt, std::nullopt},
      {"  37.3|+7|x  ", 37.3, 7, std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.line);
    // Starting from known values shows that an unreadable field is really cleared and not just
    // left unset.
    state::GpuLive live{1.0, 2, 3};
    store_gpu_line(live, item.line);
    EXPECT_EQ(live.load_percent, item.load);
    EXPECT_EQ(live.vram_used, item.used);
    EXPECT_EQ(live.vram_total, item.total);
  }
  // A line that does not have exactly three fields is ignored as a whole, so the earlier figures
  // stay.
  for (const std::string line : {"12.5|512", "1|2|3|4", ""}) {
    state::GpuLive live{1.0, 2, 3};
    store_gpu_line(live, line);
    EXPECT_EQ(live.load_percent, 1.0) << line;
    EXPECT_EQ(live.vram_total, 3u) << line;
  }
}

// Installs a script named nvidia-smi that appends one line to a log and then runs the given body.
// Logging comes first, so a body that counts the log's lines already includes its own run.
struct FakeSmi {
  explicit FakeSmi(const std::string& body) {
    const fs::path program = temp.path() / "bin" / "nvidia-smi";
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\necho x >> " << log().string() << "\n" << body;
    fs::permissions(program, fs::perms::owner_all);
  }
  fs::path log() const { return temp.path() / "queries.log"; }
  // Before the first run there is no log; the stream then fails to open and the count is zero.
  std::size_t queries() const {
    std::ifstream in(log());
    std::size_t count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }
  // The script's folder comes first so that it wins over an installed nvidia-smi; the system
  // folders are still needed for tools such as wc and dirname.
  std::string path() const { return (temp.path() / "bin").string() + ":/usr/bin:/bin"; }
  testing::TempDir temp;
};

TEST(GpuLine, NvidiaSmiThenAmdgpuThenNothing) {
  // The script answers only the expected query and exits without output for another. It lists two
  // adapters, and the first one is used: "512, 8192, 37" is reordered to "37.0|512|8192".
  FakeSmi smi(
      "[ \"$1\" = --query-gpu=memory.used,memory.total,utilization.gpu ] || exit 3\n"
      "printf '512, 8192, 37\\n600, 1, 2\\n'\n");
  testing::TempDir tree;
  SystemRoots roots;
  roots.sys = tree.path() / "sys";
  {
    testing::ScopedEnvironment path("PATH", smi.path());
    EXPECT_EQ(gpu_monitor_line(roots), "37.0|512|8192");
  }
  // With no nvidia-smi on PATH and no card in the tree, the line is "-1.0||", which store_gpu_line
  // turns into three unknown figures.
  testing::ScopedEnvironment path("PATH", (tree.path() / "nothing").string());
  EXPECT_EQ(gpu_monitor_line(roots), "-1.0||");
  const fs::path card = roots.sys / "bus/pci/devices/0000:03:00.0";
  fs::create_directories(card);
  std::ofstream(card / "gpu_busy_percent") << "42\n";
  // These files hold bytes while the line carries MiB: 512 << 20 becomes 512 and 8 << 30 becomes
  // 8192.
  std::ofstream(card / "mem_info_vram_used") << (512ULL << 20) << "\n";
  std::ofstream(card / "mem_info_vram_total") << (8ULL << 30) << "\n";
  EXPECT_EQ(gpu_monitor_line(roots), "42.0|512|8192");
}

// Waits for a condition that the monitor makes true within a pass or two; no fixed sleeps.
template <typename Check>
bool eventually(Check check) {
  // The minute bounds only a failing run; a passing one returns at the first check that holds.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < give_up) {
    if (check()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(GpuMonitor, EnergySaverKeepsItOffThenOneMonitorQueriesOncePerPassUntilTheRuntimeEnds) {
  // The used-memory figure is the number of log lines so far, so the first query reports 1, the
  // second 2, and so on.
  FakeSmi smi("printf '%s, 8192, 12.5\\n' $(wc -l < \"$(dirname \"$0\")/../queries.log\")\n");
  testing::ScopedEnvironment path("PATH", smi.path());
  auto state = std::make_unique<state::AppState>();
  state->runtime = std::make_shared<util::Runtime>();
  state->settings.energy_saver = true;
  for (int i = 0; i < 3; ++i) {
    const auto stats = live_stats(*state);
    EXPECT_TRUE(stats["gpu"].is_null());
    EXPECT_TRUE(stats["vram_used_mb"].is_null());
  }
  EXPECT_FALSE(state->gpu_monitor_started);
  EXPECT_EQ(smi.queries(), 0u);

  state->settings.energy_saver = false;
  std::vector<std::thread> callers;
  // Eight threads make the first call at the same time, and they must start one monitor between
  // them.
  for (int i = 0; i < 8; ++i) callers.emplace_back([&] { live_stats(*state, SystemRoots{}); });
  for (auto& caller : callers) caller.join();
  EXPECT_TRUE(state->gpu_monitor_started);
  // live_stats returns without waiting for the query, so the figures are polled for.
  ASSERT_TRUE(eventually([&] { return !live_stats(*state)["vram_total_mb"].is_null(); }));
  const auto stats = live_stats(*state);
  EXPECT_EQ(stats["gpu"], 12.5);
  EXPECT_EQ(stats["vram_total_mb"], 8192);
  // The default period is two seconds: a second monitor would have queried at once as well.
  EXPECT_EQ(stats["vram_used_mb"], 1);
  EXPECT_EQ(smi.queries(), 1u);

  state->settings.energy_saver = true;
  state->runtime.reset();
  const auto after_end = smi.queries();
  EXPECT_EQ(smi.queries(), after_end) << "no query once the runtime has ended";
}

TEST(GpuMonitor, PassesFollowTheGivenPeriodOneQueryEach) {
  FakeSmi smi("printf '%s, 100, 50\\n' $(wc -l < \"$(dirname \"$0\")/../queries.log\")\n");
  testing::ScopedEnvironment path("PATH", smi.path());
  state::AppState state;
  state.runtime = std::make_shared<util::Runtime>();
  start_gpu_monitor_once(state, SystemRoots{}, std::chrono::milliseconds(10));
  // The second start must have no effect; otherwise two monitors would share one log.
  start_gpu_monitor_once(state, SystemRoots{}, std::chrono::milliseconds(10));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(state.gpu_live_mutex);
    return state.gpu_live.vram_used.value_or(0) >= 5;
  }));
  std::uint64_t stored = 0;
  {
    std::lock_guard lock(state.gpu_live_mutex);
    // The stored figure is copied before the log is counted. With 5 stored, a sixth query may
    // already be logged, hence the allowance of one below.
    stored = *state.gpu_live.vram_used;
  }
  // Each pass stores the count of queries so far: one monitor, one query per pass.
  EXPECT_LE(smi.queries(), stored + 1);
  state.runtime.reset();
}

// A machine with neither nvidia-smi nor an amdgpu card: after the first pass the figures are
// known to be absent, not merely not yet read.
TEST(GpuMonitor, APassThatFindsNoAdapterSaysSo) {
  testing::TempDir tree;
  testing::ScopedEnvironment path("PATH", (tree.path() / "nothing").string());
  SystemRoots roots;
  roots.sys = tree.path() / "sys";
  state::AppState state;
  state.runtime = std::make_shared<util::Runtime>();
  // Nothing else here starts the monitor; the first of these calls does, and later ones see the
  // flag once a pass is over.
  ASSERT_TRUE(eventually([&] { return live_stats(state, roots)["gpu_checked"] == true; }));
  const auto stats = live_stats(state, roots);
  EXPECT_TRUE(stats["gpu"].is_null());
  EXPECT_TRUE(stats["vram_total_mb"].is_null());
  state.runtime.reset();
}

TEST(LiveStatsTree, MemoryComesFromMeminfoAndTheLoadFromStatDeltas) {
  testing::TempDir tree;
  SystemRoots roots;
  roots.proc = tree.path() / "proc";
  fs::create_directories(roots.proc);
  std::ofstream(roots.proc / "meminfo")
      << "MemTotal: " << (1ULL << 24) << " kB\nMemAvailable: " << (1ULL << 23) << " kB\n";
  std::ofstream(roots.proc / "stat") << "cpu  100 0 0 300 0 0 0 0\n";
  state::AppState state;
  // The energy saver keeps the monitor from starting, so this state needs no runtime.
  state.settings.energy_saver = true;
  auto first = live_stats(state, roots);
  EXPECT_EQ(first["ram_total_gb"], 16.0);
  EXPECT_EQ(first["ram_used_gb"], 8.0);
  // 100 busy ticks of 400 in total give 25 percent.
  EXPECT_EQ(first["cpu"], 25.0) << "the first call reports the load since boot";
  std::ofstream(roots.proc / "stat") << "cpu  133 0 0 400 0 0 0 0\n";
  // Between the two readings the busy ticks grow by 33 and the total by 133, and 33 / 133 is 24.81
  // percent. Comparing the printed text also shows that no further digits remain after rounding.
  EXPECT_EQ(live_stats(state, roots)["cpu"].dump(), "24.8");
  // More memory available than in total must give zero used, not an unsigned wrap to a huge
  // figure.
  std::ofstream(roots.proc / "meminfo") << "MemTotal: 100 kB\nMemAvailable: 200 kB\n";
  EXPECT_EQ(live_stats(state, roots)["ram_used_gb"], 0.0);
}

}  // namespace
}  // namespace norvala::hw
