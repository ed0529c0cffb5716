#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "hw/system_roots.hpp"
#include "state/app_state.hpp"

namespace norvala::hw {

struct MemoryFigures {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// The processor's time counters of /proc/stat's first line: all of them, and the idle ones
// (idle and waiting for I/O). Nothing for a text without that line.
std::optional<state::SystemInfo> parse_cpu_ticks(std::string_view proc_stat);
// MemTotal and MemAvailable of /proc/meminfo; nothing when either is missing.
std::optional<MemoryFigures> parse_meminfo(std::string_view meminfo);

// The machine's load now, as the keys `cpu`, `ram_used_gb`, `ram_total_gb`, `gpu`,
// `vram_used_mb`, `vram_total_mb`. The processor load is measured since the previous call (since
// boot on the first); the GPU figures are the latest the monitor stored, null without them. The
// first call with the energy saver off starts the GPU monitor. Never fails: a figure that cannot
// be read is 0.
nlohmann::ordered_json live_stats(state::AppState& state, const SystemRoots& roots = {});

}  // namespace norvala::hw
