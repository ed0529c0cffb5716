#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::state {

// The labels of the program's windows.
inline constexpr std::array<std::string_view, 3> window_labels{"main", "island", "overlay"};

// What the back end needs of whoever hosts it: the desktop shell, or the windowless host
// whose windows are stand-ins. Events are handed over and never block the producer.
class AppHost {
 public:
  virtual ~AppHost() = default;

  // Any thread. `target` is "all" or a window label; `payload_json` is already-written JSON.
  virtual void emit(std::string_view event, std::string_view target, std::string payload_json) = 0;
  // Any thread. The same as `emit` for each payload in order; a host may hand them on together.
  virtual void emit_all(std::string_view event, std::string_view target, std::span<std::string> payloads_json) {
    for (auto& payload : payloads_json) emit(event, target, std::move(payload));
  }

  // Any thread. Unknown labels and failures are ignored, as every caller does.
  virtual void show_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;

  // Main thread. Puts the island at the top centre of the primary monitor; the error is "нет
  // окна" without an island, or the window system's text. Stand-in windows have nowhere to go.
  virtual Status place_island() { return {}; }

  // Any thread: on the main thread the shell answers at once, from any other the call waits for
  // the main loop's answer. The error is the window system's text, or "Окно … не найдено" for a
  // label no window has. Stand-in windows are never visible and every operation on them succeeds.
  virtual Result<bool> visible(std::string_view /*label*/) { return false; }
  // Physical pixels; the shell divides them by the window's scale factor. A window placed so stays
  // where it was put when it is shown again.
  virtual Status set_geometry(std::string_view /*label*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/) {
    return {};
  }
  // Whether mouse input passes through the window to whatever lies below it.
  virtual Status set_click_through(std::string_view /*label*/, bool /*through*/) { return {}; }
  virtual Status set_keep_above(std::string_view /*label*/, bool /*above*/) { return {}; }
  virtual Status minimize(std::string_view /*label*/) { return {}; }
  // Brings a minimised window back without giving it the focus.
  virtual Status restore(std::string_view /*label*/) { return {}; }
  // Raises the window and gives it the keyboard focus. Windowless hosts have none to give.
  virtual Status focus(std::string_view /*label*/) { return {}; }

  // Any thread. Lets the pages load the files under `folder` by URL (the open project, whose
  // files a page previews), in place of the folder granted before; before any reply that follows
  // this call reaches a page. A host without pages does nothing.
  virtual void grant_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace norvala::state
