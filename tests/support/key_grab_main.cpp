// Another program holding a global shortcut, for the end-to-end tests:
//   key-grab KEYSYM
// Grabs Ctrl+Alt+KEYSYM on the root window of $DISPLAY, prints "grabbed" once the X server has
// taken the grab, then holds it until SIGTERM or SIGINT.

#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool refused = false;

int on_error(Display*, XErrorEvent* event) {
  if (event->error_code == BadAccess) refused = true;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: key-grab KEYSYM\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  const KeySym keysym = XStringToKeysym(argv[1]);
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) {
    std::fprintf(stderr, "no key %s on this keyboard\n", argv[1]);
    return 1;
  }
  XSetErrorHandler(on_error);
  XGrabKey(display, keycode, ControlMask | Mod1Mask, DefaultRootWindow(display), False, GrabModeAsync,
           GrabModeAsync);
  XSync(display, False);
  if (refused) {
    std::fprintf(stderr, "Ctrl+Alt+%s is already grabbed\n", argv[1]);
    return 1;
  }
  std::puts("grabbed");
  std::fflush(stdout);
  // The grab lasts as long as the connection; the default signal actions end both.
  for (;;) pause();
}
