#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/spawned_child.hpp"

namespace norvala::testing {

// A private X desktop for one test: Xvfb of the given size on a display number of its own
// choosing (-displayfd), with openbox managing its windows unless `window_manager` is false. Both
// are stopped by their pids when this goes away. Throws std::runtime_error when either does not
// come up.
class X11Desktop {
 public:
  X11Desktop(int width, int height, bool window_manager = true);
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;
  ~X11Desktop();

  // ":7"
  const std::string& display() const { return m_display; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  // DISPLAY for a child of this desktop.
  std::vector<std::pair<std::string, std::string>> environment() const { return {{"DISPLAY", m_display}}; }

 private:
  int m_width;
  int m_height;
  std::string m_display;
  std::unique_ptr<SpawnedChild> m_server;
  std::unique_ptr<SpawnedChild> m_window_manager;
};

}  // namespace norvala::testing
