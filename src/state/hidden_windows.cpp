/*
 * Hides windows in the constructor and shows them in the destructor, with m_hidden carrying the
 * labels from one to the other.
 */
#include "state/hidden_windows.hpp"

#include <thread>

namespace norvala::state {

HiddenWindows::HiddenWindows(AppHost* host, std::string_view keep, std::chrono::milliseconds wait)
    : m_host(host) {
  if (m_host != nullptr) {
    for (const auto label : window_labels) {
      if (label == keep) continue;
      auto visible = m_host->visible(label);
      // A window that was already hidden is not recorded, so the destructor does not bring it up.
      if (!visible || !*visible) continue;
      m_host->hide_window(label);
      m_hidden.push_back(label);
    }
  }
  std::this_thread::sleep_for(wait);
}

HiddenWindows::~HiddenWindows() {
  for (const auto label : m_hidden) m_host->show_window(label);
}

}  // namespace norvala::state
