/*
 * Tests the parsers for processor ticks and memory on fixed text, then the shape of the live_stats
 * reply on the machine running the test. Real readings differ from run to run, so the reply is
 * checked for key order, ranges and number format, while the GPU figures are set by hand.
 */
#include "hw/live_stats.hpp"

#include <gtest/gtest.h>

namespace norvala::hw {
namespace {

TEST(LiveStatsParsing, ProcessorTicksAndMemory) {
  auto ticks = parse_cpu_ticks("cpu  10 2 3 100 5 1 1 1 7 7\ncpu0 1 1 1 1 1 1 1 1\n");
  ASSERT_TRUE(ticks);
  // The first eight columns add up to 123, and idle is 100 + 5, the fourth and fifth. The last two
  // columns are left out, and so is the line for cpu0.
  EXPECT_EQ(ticks->cpu_total_ticks, 123u);
  EXPECT_EQ(ticks->cpu_idle_ticks, 105u);
  EXPECT_FALSE(parse_cpu_ticks("intr 1 2 3\n"));
  EXPECT_FALSE(parse_cpu_ticks(""));

  auto memory = parse_meminfo("MemTotal:       16000 kB\nMemFree:  100 kB\nMemAvailable:    4000 kB\n");
  ASSERT_TRUE(memory);
  // The kB figures are turned into bytes with a factor of 1024.
  EXPECT_EQ(memory->total_bytes, 16000u * 1024);
  EXPECT_EQ(memory->available_bytes, 4000u * 1024);
  // Without a MemAvailable line there is no result at all, not a half-filled one.
  EXPECT_FALSE(parse_meminfo("MemTotal: 1 kB\nMemTotalX: 2 kB\n"));
}

TEST(LiveStats, SevenKeysWithGpuFiguresOnlyOnceKnown) {
  state::AppState state;
  auto first = live_stats(state);
  ASSERT_EQ(first.size(), 7u);
  const char* keys[] = {"cpu", "ram_used_gb", "ram_total_gb", "gpu", "vram_used_mb", "vram_total_mb", "gpu_checked"};
  std::size_t index = 0;
  for (const auto& [key, value] : first.items()) EXPECT_EQ(key, keys[index++]);
  EXPECT_GE(first["cpu"].get<double>(), 0.0);
  EXPECT_LE(first["cpu"].get<double>(), 100.0);
  EXPECT_GT(first["ram_total_gb"].get<double>(), 0.0);
  EXPECT_LE(first["ram_used_gb"].get<double>(), first["ram_total_gb"].get<double>());
  EXPECT_TRUE(first["gpu"].is_null());
  EXPECT_TRUE(first["vram_total_mb"].is_null());
  EXPECT_EQ(first["gpu_checked"], false);
  // One decimal at most, as the pages print it.
  const std::string cpu = first["cpu"].dump();
  // Counts the digits after the point: "24.8" gives 4 - 3 = 1, and a number without a point gives
  // 0.
  EXPECT_LE(cpu.size() - std::min(cpu.size(), cpu.find('.') == std::string::npos ? cpu.size() : cpu.find('.') + 1), 1u)
      << cpu;

  // Writing the figures straight into the state takes the place of a monitor pass, and the next
  // reply must show them unchanged.
  state.gpu_live.load_percent = 37.5;
  state.gpu_live.vram_used = 1024;
  state.gpu_live.vram_total = 8192;
  auto later = live_stats(state);
  EXPECT_EQ(later["gpu"], 37.5);
  EXPECT_EQ(later["vram_used_mb"], 1024);
  EXPECT_EQ(later["vram_total_mb"], 8192);
}

}  // namespace
}  // namespace norvala::hw
