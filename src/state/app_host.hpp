#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::state {

// What the back end needs of whoever hosts it: the desktop shell, or the windowless host
// whose windows are stand-ins. Events are handed over and never block the producer.
class AppHost {
 public:
  virtual ~AppHost() = default;

  // Any thread. `target` is "all" or a window label; `payload_json` is already-written JSON.
  virtual void emit(std::string_view event, std::string_view target, std::string payload_json) = 0;

  // Any thread. Unknown labels and failures are ignored, as every caller does.
  virtual void show_window(std::string_view label) = 0;
  virtual void hide_window(std::string_view label) = 0;

  // Main thread. Puts the island at the top centre of the primary monitor; the error is "нет
  // окна" without an island, or the window system's text. Stand-in windows have nowhere to go.
  virtual Status place_island() { return {}; }

  // Any thread. Lets the pages load the files under `folder` by URL (the open project, whose
  // files a page previews), in place of the folder granted before; before any reply that follows
  // this call reaches a page. A host without pages does nothing.
  virtual void grant_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace norvala::state
