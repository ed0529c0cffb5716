#include "support/x11_desktop.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>

namespace norvala::testing {
namespace {

using namespace std::chrono_literals;

// The fd on which Xvfb writes its display number.
constexpr int display_fd = 3;

// Whether openbox manages a new window: puts it in a frame of its own and maps it. It announces
// itself on the root window before that, and a window mapped in between can stay unmapped for good.
bool window_manager_manages_windows(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XSetWindowAttributes attributes{};
  attributes.event_mask = StructureNotifyMask;
  const Window window = XCreateWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, CopyFromParent,
                                      InputOutput, CopyFromParent, CWEventMask, &attributes);
  XMapWindow(display, window);
  XFlush(display);
  bool framed = false, mapped = false;
  const auto deadline = std::chrono::steady_clock::now() + 1s;
  while (!(framed && mapped) && std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, ReparentNotify, &event)) {
      framed = true;
    } else if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
      mapped = true;
    } else {
      std::this_thread::sleep_for(10ms);
    }
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return framed && mapped;
}

}  // namespace

X11Desktop::X11Desktop(int width, int height, bool window_manager) : m_width(width), m_height(height) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Kept clear of the fd number the child reads it as, so the copy into it loses close-on-exec.
  const int write_end = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
  ::close(ends[1]);
  m_server = std::make_unique<SpawnedChild>(SpawnedChild::Options{
      .argv = {"Xvfb", "-displayfd", std::to_string(display_fd), "-screen", "0",
               fmt::format("{}x{}x24", width, height), "-nolisten", "tcp", "-noreset"},
      .descriptors = {{display_fd, write_end}}});
  ::close(write_end);
  std::string buffer;
  auto number = read_line_from(ends[0], buffer, 20s);
  ::close(ends[0]);
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not report its display");
  m_display = ":" + *number;
  if (!window_manager) return;

  m_window_manager = std::make_unique<SpawnedChild>(
      SpawnedChild::Options{.argv = {"openbox", "--sm-disable"}, .environment = environment()});
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!window_manager_manages_windows(m_display)) {
    if (std::chrono::steady_clock::now() > deadline || m_window_manager->ended()) {
      throw std::runtime_error("openbox did not start on " + m_display);
    }
    std::this_thread::sleep_for(20ms);
  }
}

X11Desktop::~X11Desktop() {
  m_window_manager.reset();
  m_server.reset();
}

}  // namespace norvala::testing
