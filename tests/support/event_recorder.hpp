#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "state/app_host.hpp"

namespace norvala::testing {

struct RecordedEvent {
  std::string name;
  // "all" or a window label.
  std::string target;
  std::string payload;

  // The payload parsed; throws when it is not JSON, which fails the test that asked.
  nlohmann::json json() const;
};

struct WindowOperation {
  // "show", "hide", "place", "geometry", "click_through", "keep_above", "minimize", "restore" or "focus".
  std::string operation;
  std::string label;
  // "x y width height" of a geometry, "true"/"false" of a switch; empty for the others.
  std::string arguments;

  bool operator==(const WindowOperation&) const = default;
};

// A host that keeps every event and window operation in the order they came, for tests to read.
// Its windows start hidden; a test may show them first and make operations fail.
// Any thread may emit and read at the same time.
class EventRecorder : public state::AppHost {
 public:
  void emit(std::string_view event, std::string_view target, std::string payload_json) override;
  void show_window(std::string_view label) override;
  void hide_window(std::string_view label) override;
  void grant_folder(const std::filesystem::path& folder) override;
  Result<bool> visible(std::string_view label) override;
  Status set_geometry(std::string_view label, int x, int y, int width, int height) override;
  Status set_click_through(std::string_view label, bool through) override;
  Status set_keep_above(std::string_view label, bool above) override;
  Status minimize(std::string_view label) override;
  Status restore(std::string_view label) override;
  Status focus(std::string_view label) override;
  Status place_island() override;

  // Whether a window is visible before anything happens (show and hide change it).
  void set_visible(std::string_view label, bool visible);
  // The operation ("visible", "geometry", …) on that window fails with `text` from now on.
  void fail_operation(std::string_view operation, std::string_view label, std::string text);

  // Everything in the order it came: "show main", "geometry overlay 0 0 1920 1080",
  // "event overlay-draw overlay".
  std::vector<std::string> history() const;

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events_named(std::string_view name) const;
  std::vector<WindowOperation> window_operations() const;
  std::vector<std::filesystem::path> granted_folders() const;

  // The `count`-th event of that name (1 = the first), once it has been emitted; nullopt after
  // the timeout.
  std::optional<RecordedEvent> wait_for(std::string_view name, std::chrono::milliseconds timeout,
                                        std::size_t count = 1) const;
  // Waits until the events so far satisfy `done`; false after the timeout.
  bool wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                  std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::vector<RecordedEvent> m_events;
  Status record(std::string operation, std::string_view label, std::string arguments = {});

  std::vector<WindowOperation> m_windows;
  std::vector<std::filesystem::path> m_folders;
  std::vector<std::string> m_history;
  std::map<std::string, bool, std::less<>> m_visible;
  std::map<std::string, std::string, std::less<>> m_failures;
};

}  // namespace norvala::testing
