#pragma once

#include <memory>
#include <string>

#include "util/result.hpp"

// Xlib's own name for a connection, so this header needs no X headers.
typedef struct _XDisplay Display;

namespace norvala::platform {

struct XDisplayCloser {
  void operator()(Display* display) const;
};

// One connection to the X server. Each operation or thread opens its own, so no connection is
// ever shared between threads.
using XDisplay = std::unique_ptr<Display, XDisplayCloser>;

// The display named by $DISPLAY. Fails with "Не удалось подключиться к дисплею X11 «…»".
Result<XDisplay> open_x_display();

// Keeps the errors the server reports on one connection of the calling thread while it lives,
// where Xlib's default would end the process. Other connections keep their own handling.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* display);
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;
  ~XErrorTrap();

  // Waits until the server has handled every request sent so far; true when none failed.
  bool sync();
  // The server's text of the first error caught; empty when there was none.
  std::string error_text() const;

  // The process's X error handler: true when a trap of the calling thread watches `display`,
  // which then keeps the first `error_code`.
  static bool catch_error(Display* display, int error_code);

 private:
  Display* m_display;
  XErrorTrap* m_outer;
  int m_error_code = 0;
};

}  // namespace norvala::platform
