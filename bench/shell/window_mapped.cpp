// The stopwatch of the window benchmark (bench/shell/window_mapped.mjs): starts a program pinned
// to the given cores and times it from the exec to its first top-level window being mapped, as
// the X server tells every client that watches (MapNotify). Then it ends the program's whole
// process group and waits until no process of it is left, so the next start finds a quiet machine.
//   bench_window_mapped CPUS PROGRAM [ARGUMENTS…]     (CPUS like taskset's: "6" or "6,7" or "4-5")
// prints {"ms":X}; exits 1 when the program ends or maps nothing within two minutes.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "cpu_list.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A window may be gone before we look at it; that is no failure of the measurement.
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

long window_pid(Display* display, Window window) {
  static const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                         &data) == Success &&
      data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  return pid;
}

bool group_alive(pid_t group) { return kill(-group, 0) == 0 || errno != ESRCH; }

void end_group(pid_t group) {
  kill(-group, SIGTERM);
  const auto ceiling = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    if (!group_alive(group)) return;
    if (Clock::now() > ceiling) kill(-group, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_window_mapped CPUS PROGRAM [ARGUMENTS…]\n");
    return 2;
  }
  const cpu_set_t cpus = parse_cpus(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "bench_window_mapped: no X display\n");
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  const Window root = DefaultRootWindow(display);
  // New top-level windows are created as children of the root (a window manager reparents them
  // only when they ask to be mapped), so their creation is seen here and each is then watched
  // for its own MapNotify, wherever it is reparented to.
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  const auto started = Clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    setpgid(0, 0);
    sched_setaffinity(0, sizeof cpus, &cpus);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  setpgid(child, child);

  const auto ceiling = started + std::chrono::minutes(2);
  const auto is_ours = [&](Window window) { return window_pid(display, window) == child; };
  double mapped_ms = -1;
  while (mapped_ms < 0) {
    if (Clock::now() > ceiling || waitpid(child, nullptr, WNOHANG) == child) break;
    if (XPending(display) == 0) {
      pollfd connection{ConnectionNumber(display), POLLIN, 0};
      poll(&connection, 1, 100);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    const auto now = Clock::now();
    Window mapped = None;
    if (event.type == CreateNotify && event.xcreatewindow.parent == root && !event.xcreatewindow.override_redirect) {
      const Window window = event.xcreatewindow.window;
      XSelectInput(display, window, StructureNotifyMask);
      XWindowAttributes attributes;
      // Mapped before the selection took effect: seen now, a little late rather than never.
      if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsUnmapped) {
        mapped = window;
      }
    } else if (event.type == MapNotify && !event.xmap.override_redirect) {
      mapped = event.xmap.window;
    }
    if (mapped != None && is_ours(mapped)) {
      mapped_ms = std::chrono::duration<double, std::milli>(now - started).count();
    }
  }
  end_group(child);
  XCloseDisplay(display);
  if (mapped_ms < 0) {
    std::fprintf(stderr, "bench_window_mapped: %s mapped no window\n", argv[2]);
    return 1;
  }
  std::printf("{\"ms\":%.1f}\n", mapped_ms);
  return 0;
}
