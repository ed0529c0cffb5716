/*
 * Takes one reading of processor load and memory and joins it with the GPU figures a background
 * monitor left in the shared state. Processor load needs two readings, so live_stats keeps the
 * latest tick counters in the state and compares the next call's with them. That baseline is
 * shared by all callers: each call ends the interval of the one before, whoever made it.
 */
#include "hw/live_stats.hpp"

#include <charconv>
#include <cmath>
#include <mutex>
#include <string>

#include "hw/gpu_monitor.hpp"

namespace norvala::hw {

namespace {

constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;

// The float's shortest decimal form as a double, so that 12.3f is written 12.3 and not
// 12.300000190734863.
double shortest_double(float value) {
  char text[32];
  auto [end, error] = std::to_chars(text, text + sizeof text, value);
  double result = value;
  if (error == std::errc()) std::from_chars(text, end, result);
  return result;
}

std::optional<std::uint64_t> meminfo_kib(std::string_view meminfo, std::string_view key) {
  std::size_t at = 0;
  while (at < meminfo.size()) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string_view::npos) end = meminfo.size();
    std::string_view line = meminfo.substr(at, end - at);
    at = end + 1;
    // The colon must follow the key directly, so a longer name that begins with the key does not
    // match.
    if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    std::uint64_t value = 0;
    // from_chars skips no leading spaces, hence the loop above, and stops by itself before " kB".
    auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<state::SystemInfo> parse_cpu_ticks(std::string_view proc_stat) {
  // The space matters: "cpu " is the sum over all processors, "cpu0" a single one.
  if (!proc_stat.starts_with("cpu ")) return std::nullopt;
  std::istringstream line(std::string(proc_stat.substr(4, proc_stat.find('\n') - 4)));
  state::SystemInfo ticks;
  std::uint64_t value = 0;
  // user nice system idle iowait irq softirq steal; guest time is already inside user and nice.
  for (int field = 0; field < 8 && line >> value; ++field) {
    ticks.cpu_total_ticks += value;
    // Fields 3 and 4 are idle and iowait: "100 0 50 800 50 0 0 0" gives a total of 1000 with 850
    // idle.
    if (field == 3 || field == 4) ticks.cpu_idle_ticks += value;
  }
  if (ticks.cpu_total_ticks == 0) return std::nullopt;
  return ticks;
}

std::optional<MemoryFigures> parse_meminfo(std::string_view meminfo) {
  auto total = meminfo_kib(meminfo, "MemTotal");
  auto available = meminfo_kib(meminfo, "MemAvailable");
  if (!total || !available) return std::nullopt;
  return MemoryFigures{*total * 1024, *available * 1024};
}

nlohmann::ordered_json live_stats(state::AppState& state, const SystemRoots& roots) {
  if (!state::settings_snapshot(state).energy_saver)
    start_gpu_monitor_once(state, roots, gpu_monitor_period());
  float cpu = 0.0F;
  MemoryFigures memory;
  {
    // The file is read under the lock so that a slower caller cannot store an older reading over a
    // newer one.
    std::lock_guard lock(state.system_info_mutex);
    if (auto now = parse_cpu_ticks(read_system_file(roots.proc / "stat"))) {
      const auto& before = state.system_info;
      // Keeps the unsigned differences from wrapping and the division from a zero total; iowait
      // can go down between readings. From 1000 total and 800 idle to 1200 and 950, 150 of 200
      // ticks were idle, so the load is 25.
      if (now->cpu_total_ticks > before.cpu_total_ticks && now->cpu_idle_ticks >= before.cpu_idle_ticks) {
        const double total = static_cast<double>(now->cpu_total_ticks - before.cpu_total_ticks);
        const double idle = static_cast<double>(now->cpu_idle_ticks - before.cpu_idle_ticks);
        cpu = static_cast<float>(std::clamp(100.0 * (1.0 - idle / total), 0.0, 100.0));
      }
      // Stored even when the check above failed, so the next call starts from a usable baseline.
      state.system_info = *now;
    }
    memory = parse_meminfo(read_system_file(roots.proc / "meminfo")).value_or(MemoryFigures{});
  }
  // Capped so that more available than total memory gives 0 used, not a wrapped huge number.
  const std::uint64_t used = memory.total_bytes - std::min(memory.available_bytes, memory.total_bytes);

  nlohmann::ordered_json stats;
  stats["cpu"] = shortest_double(std::round(cpu * 10.0F) / 10.0F);
  stats["ram_used_gb"] = one_decimal(static_cast<double>(used) / kBytesPerGib);
  stats["ram_total_gb"] = one_decimal(static_cast<double>(memory.total_bytes) / kBytesPerGib);
  // Held to the end so that the GPU figures belong together. The other lock is already released,
  // so the two are never nested here.
  std::lock_guard lock(state.gpu_live_mutex);
  const auto& gpu = state.gpu_live;
  stats["gpu"] = gpu.load_percent ? nlohmann::ordered_json(*gpu.load_percent) : nullptr;
  stats["vram_used_mb"] = gpu.vram_used ? nlohmann::ordered_json(*gpu.vram_used) : nullptr;
  stats["vram_total_mb"] = gpu.vram_total ? nlohmann::ordered_json(*gpu.vram_total) : nullptr;
  stats["gpu_checked"] = gpu.checked;
  return stats;
}

}  // namespace norvala::hw
