/*
 * Opens X connections and collects the errors the server reports on them, per thread.
 * XSetErrorHandler takes one function for the whole process, so on_x_error hands an error to
 * catch_error, which walks the calling thread's live traps from t_trap outward through m_outer.
 * Errors arrive late, so sync and the destructor call XSync to bring them in while the trap can
 * still be found.
 */
#include "platform/x_display.hpp"

#include <X11/Xlib.h>

#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

namespace norvala::platform {
namespace {

thread_local XErrorTrap* t_trap = nullptr;
XErrorHandler g_previous_handler = nullptr;

int on_x_error(Display* display, XErrorEvent* event) {
  if (XErrorTrap::catch_error(display, event->error_code)) return 0;
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

}  // namespace

bool XErrorTrap::catch_error(Display* display, int error_code) {
  for (XErrorTrap* trap = t_trap; trap != nullptr; trap = trap->m_outer) {
    if (trap->m_display == display) {
      if (trap->m_error_code == 0) trap->m_error_code = error_code;
      return true;
    }
  }
  return false;
}

void XDisplayCloser::operator()(Display* display) const { XCloseDisplay(display); }

Result<XDisplay> open_x_display() {
  const char* name = std::getenv("DISPLAY");
  Display* display = XOpenDisplay(name);
  if (display == nullptr) {
    return fail(fmt::format("Не удалось подключиться к дисплею X11 «{}»", name != nullptr ? name : ""));
  }
  return XDisplay(display);
}

XErrorTrap::XErrorTrap(Display* display) : m_display(display), m_outer(t_trap) {
  // One handler for the whole process, installed once; errors of connections that no trap of
  // their thread watches go on to whatever handler was there before (the shell's, or Xlib's).
  static std::once_flag installed;
  std::call_once(installed, [] { g_previous_handler = XSetErrorHandler(on_x_error); });
  t_trap = this;
}

XErrorTrap::~XErrorTrap() {
  // Requests are buffered, so an error of the last ones would otherwise arrive after the trap is
  // unlinked and reach the previous handler.
  XSync(m_display, False);
  // Traps must end in the reverse order of their making, as scoped locals do; otherwise t_trap
  // could be left pointing at a destroyed one.
  t_trap = m_outer;
}

bool XErrorTrap::sync() {
  XSync(m_display, False);
  return m_error_code == 0;
}

std::string XErrorTrap::error_text() const {
  if (m_error_code == 0) return {};
  char text[256] = {};
  XGetErrorText(m_display, m_error_code, text, sizeof text);
  return text;
}

}  // namespace norvala::platform
