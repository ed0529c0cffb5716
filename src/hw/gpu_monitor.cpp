/*
 * Polls the graphics card in a background task and publishes its load and memory use in the shared
 * state. Each round asks nvidia-smi first, then the amdgpu files in sysfs, and both sources are
 * brought to one text form, load|used|total, with memory in MiB. That line is parsed into the live
 * record under its mutex. The task starts at most once per state and ends when the runtime it
 * watches is gone.
 */
#include "hw/gpu_monitor.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "hw/hw_info.hpp"
#include "util/process.hpp"
#include "util/runtime.hpp"
#include "util/text.hpp"

namespace norvala::hw {

namespace {

namespace fs = std::filesystem;

constexpr auto kMonitorSmiLimit = std::chrono::seconds(10);
// How often a waiting monitor looks whether the program is ending.
constexpr auto kEndCheck = std::chrono::milliseconds(100);
constexpr std::uint64_t kMib = 1024 * 1024;

std::atomic<std::int64_t> g_period_ms{kGpuMonitorPeriod.count()};

// Gives one piece more than there are separators, empty ones included, so "-1.0||" makes three.
// When no separator is left, the oversized length is cut to the end of the text.
std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0;;) {
    const auto found = text.find(separator, at);
    pieces.push_back(text.substr(at, found - at));
    if (found == std::string_view::npos) return pieces;
    at = found + 1;
  }
}

std::optional<double> parse_load(std::string_view text) {
  float value = 0.0F;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as a negation so that NaN, which from_chars accepts, is rejected along with negative
  // loads such as the -1.0 used for unknown.
  if (!(value >= 0.0F)) return std::nullopt;
  value = std::min(value, 100.0F);
  // The float's shortest decimal form, so that 37.3 stays 37.3 as a double.
  char shortest[32];
  const auto written = std::to_chars(shortest, shortest + sizeof shortest, value);
  double result = value;
  std::from_chars(shortest, written.ptr, result);
  return result;
}

// The tool reports used, total, load, and the result puts load first: "1024, 8192, 37" becomes
// "37.0|1024|8192". Only the first line is read, so with several cards the first one listed
// counts.
std::optional<std::string> nvidia_line() {
  util::Process query;
  query.argv = {"nvidia-smi", "--query-gpu=memory.used,memory.total,utilization.gpu",
                "--format=csv,noheader,nounits"};
  query.time_limit = kMonitorSmiLimit;
  query.output_limit = 1 << 16;
  const auto ran = query.run();
  if (!ran || ran->exit.kind == util::ProcessExit::Kind::timed_out) return std::nullopt;
  std::string_view out = ran->out;
  std::string_view first = out.substr(0, out.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  const auto pieces = split_at(first, ',');
  if (pieces.size() < 3) return std::nullopt;
  // Stays at -1.0 when the tool prints something other than a number, which parse_load later turns
  // into no value while the memory figures are kept.
  double load = -1.0;
  const auto load_text = util::trim_whitespace(pieces[2]);
  std::from_chars(load_text.data(), load_text.data() + load_text.size(), load);
  return fmt::format("{:.1f}|{}|{}", load, util::trim_whitespace(pieces[0]),
                     util::trim_whitespace(pieces[1]));
}

std::optional<std::string> amdgpu_line(const SystemRoots& roots) {
  std::error_code error;
  const fs::path devices = roots.sys / "bus" / "pci" / "devices";
  for (fs::directory_iterator it(devices, error), end; !error && it != end; it.increment(error)) {
    const auto busy = read_trimmed_file(it->path() / "gpu_busy_percent");
    const auto load = parse_unsigned(busy);
    // Devices without a readable load are skipped; the first one that has it supplies the whole
    // line.
    if (!load) continue;
    const auto used = parse_unsigned(read_trimmed_file(it->path() / "mem_info_vram_used"));
    const auto total = parse_unsigned(read_trimmed_file(it->path() / "mem_info_vram_total"));
    // Bytes are divided down to whole MiB, so 1610612736 gives 1536. A missing memory figure
    // leaves its place empty, which keeps the three parts that store_gpu_line requires.
    return fmt::format("{:.1f}|{}|{}", static_cast<double>(*load),
                       used ? fmt::format("{}", *used / kMib) : "",
                       total ? fmt::format("{}", *total / kMib) : "");
  }
  return std::nullopt;
}

// Holds the runtime only weakly, so the task does not keep it alive and can see it end.
void monitor_loop(state::AppState& state, std::weak_ptr<util::Runtime> program, SystemRoots roots,
                  std::chrono::milliseconds period) {
  while (!program.expired()) {
    // Queried before the lock is taken, because nvidia-smi may take up to ten seconds and readers
    // of the live record would wait that long.
    const std::string line = gpu_monitor_line(roots);
    {
      std::lock_guard lock(state.gpu_live_mutex);
      store_gpu_line(state.gpu_live, line);
      // Set even when the line brought no values, so a finished check can be told from one still
      // pending.
      state.gpu_live.checked = true;
    }
    const auto next = std::chrono::steady_clock::now() + period;
    while (!program.expired() && std::chrono::steady_clock::now() < next) {
      // Sleeps in slices of at most 100 ms, so the end of the program is noticed without waiting
      // out the whole period.
      std::this_thread::sleep_for(
          std::min<std::chrono::nanoseconds>(kEndCheck, next - std::chrono::steady_clock::now()));
    }
  }
}

}  // namespace

std::string gpu_monitor_line(const SystemRoots& roots) {
  if (auto line = nvidia_line()) return *line;
  if (auto line = amdgpu_line(roots)) return *line;
  return "-1.0||";
}

void store_gpu_line(state::GpuLive& live, std::string_view line) {
  const auto pieces = split_at(util::trim_whitespace(line), '|');
  // A line of another shape leaves the previous values in place.
  if (pieces.size() != 3) return;
  live.load_percent = parse_load(pieces[0]);
  live.vram_used = parse_unsigned(pieces[1]);
  live.vram_total = parse_unsigned(pieces[2]);
}

void start_gpu_monitor_once(state::AppState& state, const SystemRoots& roots,
                            std::chrono::milliseconds period) {
  // The runtime is tested before the flag is set, so a call made without a runtime does not use up
  // the single start. Later calls return here and their roots and period have no effect.
  if (!state.runtime || state.gpu_monitor_started.exchange(true)) return;
  std::weak_ptr<util::Runtime> program = state.runtime;
  state.runtime->spawn(
      [&state, program = std::move(program), roots, period] { monitor_loop(state, program, roots, period); });
}

// Changes only what gpu_monitor_period returns; a loop already running keeps the period it was
// started with.
void set_gpu_monitor_period(std::chrono::milliseconds period) { g_period_ms = period.count(); }

std::chrono::milliseconds gpu_monitor_period() { return std::chrono::milliseconds(g_period_ms.load()); }

}  // namespace norvala::hw
