#pragma once

#include <chrono>
#include <string_view>
#include <vector>

#include "state/app_host.hpp"

namespace norvala::state {

// The program's own windows out of a screen capture's way: every visible one except `keep` is
// hidden (empty `keep`: every one; a window whose visibility cannot be read is left alone),
// then the constructor waits `wait` for the screen to show what lies below them. They are shown
// again, in the order they were hidden, when this goes away, whatever happened in between.
// Not on the main thread, which changes the windows while this waits. No host: nothing to hide.
class HiddenWindows {
 public:
  HiddenWindows(AppHost* host, std::string_view keep, std::chrono::milliseconds wait);
  HiddenWindows(const HiddenWindows&) = delete;
  HiddenWindows& operator=(const HiddenWindows&) = delete;
  ~HiddenWindows();

 private:
  AppHost* m_host;
  std::vector<std::string_view> m_hidden;
};

}  // namespace norvala::state
