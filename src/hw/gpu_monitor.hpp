#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "hw/system_roots.hpp"
#include "state/app_state.hpp"

namespace norvala::hw {

inline constexpr std::chrono::milliseconds kGpuMonitorPeriod{2000};

// One pass's line "load|used|total": from the first line of nvidia-smi when it is on PATH (10 s at
// most; a hang counts as a failure), else from amdgpu's sysfs figures, else "-1.0||". Blocking.
std::string gpu_monitor_line(const SystemRoots& roots);

// Stores a line of exactly three pieces (the line trimmed at its ends only, split at every bar):
// the load clamped to 100 and absent when negative or not a number, each memory figure absent
// when it is not an unsigned decimal number. Any other line leaves the figures as they were.
// The caller holds the GPU figures' lock.
void store_gpu_line(state::GpuLive& live, std::string_view line);

// Starts the monitor on the state's runtime unless one was started before in this run: a line
// every `period` into the state's GPU figures until the runtime ends.
void start_gpu_monitor_once(state::AppState& state, const SystemRoots& roots,
                            std::chrono::milliseconds period = kGpuMonitorPeriod);

// The period the program's own monitor uses; changed only at start-up (a test run's host).
void set_gpu_monitor_period(std::chrono::milliseconds period);
std::chrono::milliseconds gpu_monitor_period();

}  // namespace norvala::hw
