#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>

#include "state/app_host.hpp"
#include "state/cancel_flags.hpp"
#include "state/core_settings.hpp"

namespace norvala::db {
class Connection;
}
namespace norvala::util {
class Runtime;
}
namespace norvala::util::http {
class Client;
}
namespace norvala::tools {
class PendingConfirmations;
}
namespace norvala::kb {
class ChunkVectors;
}

namespace norvala::state {

// CPU and memory figures of the live statistics; filled in by the hardware subsystem.
// The processor's time counters at the last look, so that the next one measures the load between
// the two; zero before the first.
struct SystemInfo {
  std::uint64_t cpu_total_ticks = 0;
  std::uint64_t cpu_idle_ticks = 0;
};

// Latest GPU figures, each absent until the monitor reports.
struct GpuLive {
  std::optional<double> load_percent;
  std::optional<std::uint64_t> vram_used;
  std::optional<std::uint64_t> vram_total;
  // A pass has run, so figures still absent mean the machine offers none.
  bool checked = false;
};

// One screen capture: its two PNG files and the captured area in physical screen pixels (the
// virtual screen across every monitor). Copied freely.
struct ScreenCapture {
  // The picture at full resolution, width × height.
  std::string full_path;
  // The picture at most as wide as the capture asked for, scaled_width × scaled_height.
  std::string scaled_path;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t scaled_width = 0;
  std::int32_t scaled_height = 0;

  bool operator==(const ScreenCapture&) const = default;
};

// The one shared state of the back end, built once at start-up and handed to every command.
// Every lock is held for one short step and never across a wait.
struct AppState {
  std::filesystem::path data_dir;

  std::mutex db_mutex;
  std::shared_ptr<db::Connection> db;
  // The knowledge base's decoded vectors; guarded by db_mutex, made by the knowledge base.
  std::shared_ptr<kb::ChunkVectors> kb_vectors;

  std::shared_ptr<util::http::Client> http;

  mutable std::shared_mutex settings_mutex;
  CoreSettings settings;

  CancelFlags cancel_flags;

  std::shared_ptr<tools::PendingConfirmations> pending_confirmations;

  std::mutex system_info_mutex;
  SystemInfo system_info;

  std::mutex gpu_live_mutex;
  GpuLive gpu_live;

  std::mutex last_capture_mutex;
  std::optional<ScreenCapture> last_capture;

  // Set once at start-up before any command runs.
  std::atomic<AppHost*> app_handle{nullptr};
  std::atomic<bool> gpu_monitor_started{false};
  std::atomic<bool> admin_key_present{false};

  // Task commands and background work run here.
  std::shared_ptr<util::Runtime> runtime;
};

// A copy of the settings; the administrator's unrestricted mode forces the four permissions on.
CoreSettings settings_snapshot(const AppState& state);

// False at once without a valid administrator key; the settings lock is not touched then.
bool is_admin_unrestricted(const AppState& state);

// Replaces the whole record under the write lock.
void replace_settings(AppState& state, CoreSettings settings);

CancelRegistration register_cancel(AppState& state, std::string_view key);

// Runs `work` on the database under its lock and answers what `work` answers: the one way to
// reach the database.
template <typename Work>
decltype(auto) with_db(AppState& state, Work&& work) {
  const std::lock_guard lock(state.db_mutex);
  return std::forward<Work>(work)(*state.db);
}

// Sends a named event with a JSON payload to every window (or one label); dropped without a host.
void emit_event(const AppState& state, std::string_view event, std::string payload_json);
void emit_event_to(const AppState& state, std::string_view target, std::string_view event, std::string payload_json);
// Several events of one name to every window, in order, handed over together.
void emit_events(const AppState& state, std::string_view event, std::span<std::string> payloads_json);

}  // namespace norvala::state
