// `x11-probe --input`: a main window with a button and an entry, and a second window, both framed
// by the window manager. It logs what reaches them as JSON lines on standard output and takes
// requests as JSON lines on fd 3 (the protocol is in x11_input_probe.hpp).
#include "support/probe/input_client.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvala::testing {
namespace {

using namespace std::chrono_literals;

// Separate from standard output, which carries only the JSON log. End of file here is the normal
// way to end the client.
constexpr int request_fd = 3;

// Relative to the root window for the *_place constants and to the main window for the *_rect
// ones.
struct Rect {
  int x, y, w, h;
};

// The three places do not overlap: the main one ends at x = 900 and the second starts at 1000,
// while the extra one starts at y = 560, below the second's end at 420. Windows added on request
// all ask for the same extra place.
constexpr Rect main_place{100, 100, 800, 480};
constexpr Rect second_place{1000, 120, 480, 300};
constexpr Rect extra_place{1000, 560, 320, 200};
// Inside the main window.
constexpr Rect button_rect{40, 40, 240, 100};
constexpr Rect entry_rect{40, 220, 720, 60};

// The main window's two titles: the EWMH one wins.
constexpr const char* main_title = "Окно ввода Norvala";
constexpr const char* main_wm_name = "Norvala input probe";
// The second window has only the old title property, in Latin-1: "Zweites Fenster: Größe".
constexpr const char* second_wm_name_latin1 = "Zweites Fenster: Gr\xF6\xDF" "e";

// dump() escapes line breaks inside strings, so one object is exactly one line. The flush is
// needed because stdout is fully buffered on a pipe and the reader would otherwise wait for lines
// already written.
void print(const nlohmann::json& line) {
  std::fputs((line.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Serves one X connection and the request pipe from a single thread, so no state needs a lock.
// run() sets up the windows and then loops; events go through handle_pending_events() to handle(),
// requests through handle_request(). A request that must wait for the window manager keeps
// handling events through pump_until(), so log lines may appear before its reply.
class InputClient {
 public:
  explicit InputClient(Display* display) : m_display(display), m_root(DefaultRootWindow(display)) {
    m_atoms.utf8 = atom("UTF8_STRING");
    m_atoms.name = atom("_NET_WM_NAME");
    m_atoms.pid = atom("_NET_WM_PID");
    m_atoms.type = atom("_NET_WM_WINDOW_TYPE");
    m_atoms.desktop = atom("_NET_WM_DESKTOP");
    m_atoms.state = atom("_NET_WM_STATE");
    m_atoms.hidden = atom("_NET_WM_STATE_HIDDEN");
    m_atoms.client_list = atom("_NET_CLIENT_LIST");
    m_atoms.protocols = atom("WM_PROTOCOLS");
    m_atoms.ping = atom("_NET_WM_PING");
  }

  // Returns 1 when there is no input context or the windows are not exposed within 20 s, and 0
  // once the request pipe closes. Titles and pids are set before mapping, so the window manager
  // finds them when it first sees the windows.
  int run() {
    // Keys turn into text through a local input method, so any keysym gives its UTF-8.
    XSetLocaleModifiers("@im=none");
    m_im = XOpenIM(m_display, nullptr, nullptr, nullptr);
    m_main = make_window(main_place);
    m_second = make_window(second_place);
    set_utf8(m_main, m_atoms.name, main_title);
    XStoreName(m_display, m_main, main_wm_name);
    XStoreName(m_display, m_second, second_wm_name_latin1);
    set_pid(m_main, ::getpid());
    set_pid(m_second, ::getpid());
    // One context, tied to the main window, also serves key presses in the other windows.
    if (m_im != nullptr) {
      m_ic = XCreateIC(m_im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, m_main,
                       XNFocusWindow, m_main, nullptr);
    }
    if (m_ic == nullptr) {
      std::fputs("x11-probe: no input context\n", stderr);
      return 1;
    }
    XMapWindow(m_display, m_main);
    XMapWindow(m_display, m_second);
    XSync(m_display, False);
    if (!pump_until([&] { return m_exposed_main && m_exposed_second; }, 20s)) {
      std::fputs("x11-probe: windows not shown\n", stderr);
      return 1;
    }
    // The rectangles are in root coordinates as of now: with the main window's content at (100,
    // 100) the button is reported at (140, 140), 240 by 100. They are not sent again if the window
    // moves.
    print({{"kind", "ready"},
           {"main", m_main},
           {"second", m_second},
           {"button", rect_json(m_main, button_rect)},
           {"entry", rect_json(m_main, entry_rect)}});
    std::string pending;
    while (true) {
      pollfd ready[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {request_fd, POLLIN, 0}};
      // Must run before poll(): events that Xlib has already read into its queue no longer make
      // the socket readable, so poll() could sleep while they wait. XPending also flushes requests
      // still in the output buffer.
      handle_pending_events();
      if (::poll(ready, 2, -1) < 0) continue;
      // POLLHUP is included so that a closed writer leads to read(), which returns 0 and ends the
      // client.
      if (ready[1].revents & (POLLIN | POLLHUP)) {
        char chunk[4096];
        const ssize_t got = ::read(request_fd, chunk, sizeof chunk);
        if (got <= 0) return 0;
        pending.append(chunk, static_cast<std::size_t>(got));
        // A read may bring part of a line or several lines. After {"op":"sync"}, a line break and
        // {"op, the first object is handled and the {"op stays in pending for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
          handle_request(nlohmann::json::parse(pending.substr(0, end)));
          pending.erase(0, end + 1);
        }
      }
    }
  }

 private:
  // False creates an atom that does not exist yet, so the atoms are valid even if no window
  // manager has used the names.
  Atom atom(const char* name) { return XInternAtom(m_display, name, False); }

  // Returns the window unmapped, so the caller can add titles and other properties before showing
  // it.
  Window make_window(const Rect& place) {
    const int screen = DefaultScreen(m_display);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(m_display, screen);
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                            KeyReleaseMask | FocusChangeMask | StructureNotifyMask;
    const Window window = XCreateWindow(m_display, m_root, place.x, place.y, static_cast<unsigned>(place.w),
                                        static_cast<unsigned>(place.h), 0, CopyFromParent, InputOutput,
                                        CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XSizeHints hints{};
    // Marks place and size as chosen by the user, which asks the window manager to keep them
    // instead of placing the window itself.
    hints.flags = USPosition | USSize;
    hints.x = place.x;
    hints.y = place.y;
    hints.width = place.w;
    hints.height = place.h;
    XSetWMNormalHints(m_display, window, &hints);
    XWMHints wm_hints{};
    // Tells the window manager that this window relies on it to set the keyboard focus.
    wm_hints.flags = InputHint;
    wm_hints.input = True;
    XSetWMHints(m_display, window, &wm_hints);
    XClassHint class_hint{const_cast<char*>("x11-probe"), const_cast<char*>("X11Probe")};
    XSetClassHint(m_display, window, &class_hint);
    // Answering pings, as the toolkits do, tells whoever asks when every earlier event was handled.
    XSetWMProtocols(m_display, window, &m_atoms.ping, 1);
    return window;
  }

  void set_utf8(Window window, Atom property, const std::string& text) {
    XChangeProperty(m_display, window, property, m_atoms.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  }

  // Xlib takes 32-bit property data as an array of long, even where long has 64 bits. That is why
  // pid is a long here; the address of a pid_t would make Xlib read past it.
  void set_pid(Window window, long pid) {
    XChangeProperty(m_display, window, m_atoms.pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
  }

  // Only the origin is translated, since X does not scale windows. The child window is a required
  // output that is not used.
  nlohmann::json rect_json(Window window, const Rect& rect) {
    Window child;
    int x = 0, y = 0;
    XTranslateCoordinates(m_display, window, m_root, rect.x, rect.y, &x, &y, &child);
    return {{"x", x}, {"y", y}, {"w", rect.w}, {"h", rect.h}};
  }

  // Gives an empty list when the property is absent, has another type or is not in 32-bit format.
  // The length limit counts 32-bit units, so at most 4096 values are returned.
  std::vector<unsigned long> long_property(Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    if (XGetWindowProperty(m_display, window, property, 0, 4096, False, type, &actual, &format, &items, &after,
                           &data) == Success &&
        data != nullptr && format == 32) {
      // As when writing, 32-bit items arrive as an array of long and must not be read as 32-bit
      // integers.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      values.assign(longs, longs + items);
    }
    if (data != nullptr) XFree(data);
    return values;
  }

  bool has(const std::vector<unsigned long>& values, unsigned long value) {
    for (const auto v : values)
      if (v == value) return true;
    return false;
  }

  // Handles events until `done` holds; false when it did not within `timeout`.
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      // The round trip brings in every event the server sent before its answer, so the condition
      // is judged on current state. It is tested before the deadline, hence at least once.
      XSync(m_display, False);
      handle_pending_events();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  void handle_pending_events() {
    while (XPending(m_display) > 0) {
      XEvent event;
      XNextEvent(m_display, &event);
      // The input method sees each event first; one that it consumes must not be handled again as
      // a key.
      if (XFilterEvent(&event, None)) continue;
      handle(event);
    }
  }

  void handle(XEvent& event) {
    switch (event.type) {
      case Expose:
        // count tells how many Expose events of the same series still follow, so the window is
        // drawn once, at the last.
        if (event.xexpose.count == 0) draw(event.xexpose.window);
        break;
      case MappingNotify:
        // Without this, Xlib would go on translating keycodes by its cached table after the
        // keyboard mapping changed.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
      case ClientMessage:
        if (event.xclient.message_type == m_atoms.protocols &&
            static_cast<Atom>(event.xclient.data.l[0]) == m_atoms.ping) {
          // The pong is the ping itself sent back to the root: only the window field changes, and
          // the data that lets the sender match it stays. Events are handled in order, so it
          // leaves after the lines for earlier events were printed.
          XEvent pong = event;
          pong.xclient.window = m_root;
          XSendEvent(m_display, m_root, False, SubstructureNotifyMask | SubstructureRedirectMask, &pong);
          XFlush(m_display);
        }
        break;
      case ButtonPress:
      case ButtonRelease:
        // Positions are relative to the root, as in the "ready" line, so the two can be compared
        // directly.
        print({{"kind", "button"},
               {"type", event.type == ButtonPress ? "press" : "release"},
               {"window", event.xbutton.window},
               {"button", event.xbutton.button},
               {"x", event.xbutton.x_root},
               {"y", event.xbutton.y_root}});
        break;
      case MotionNotify:
        print({{"kind", "motion"}, {"window", event.xmotion.window}, {"x", event.xmotion.x_root}, {"y", event.xmotion.y_root}});
        break;
      case KeyPress:
        key_press(event.xkey);
        break;
      case KeyRelease:
        // Index 0 is the keysym without modifiers, so releasing Shift+A names "a", the same "key"
        // as in its press line.
        print({{"kind", "key"},
               {"type", "release"},
               {"window", event.xkey.window},
               {"keycode", event.xkey.keycode},
               {"key", keysym_name(XLookupKeysym(&event.xkey, 0))}});
        break;
      case FocusIn:
      case FocusOut:
        // Skips focus events that a window gets only because the pointer is in it, not because it
        // became the focus window.
        if (event.xfocus.detail == NotifyPointer) break;
        print({{"kind", "focus"}, {"window", event.xfocus.window}, {"in", event.type == FocusIn}});
        break;
      default:
        break;
    }
  }

  // XKeysymToString returns null for a keysym without a name, and a std::string must not be built
  // from null.
  static std::string keysym_name(KeySym keysym) {
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? name : "";
  }

  // Logs the press in three forms: for Shift+A on a usual layout, "key" is "a", "keysym" is "A"
  // and "text" is "A". Then it updates the entry if the main window got the key.
  void key_press(XKeyEvent& key) {
    char buffer[64];
    KeySym keysym = NoSymbol;
    int status = 0;
    const int length = Xutf8LookupString(m_ic, &key, buffer, sizeof buffer - 1, &keysym, &status);
    // length is used only when the status says that buffer holds text; on overflow it is the size
    // needed, which can exceed the buffer.
    const std::string text = (status == XLookupChars || status == XLookupBoth) ? std::string(buffer, length) : "";
    const bool has_keysym = status == XLookupKeySym || status == XLookupBoth;
    print({{"kind", "key"},
           {"type", "press"},
           {"window", key.window},
           {"keycode", key.keycode},
           {"key", keysym_name(XLookupKeysym(&key, 0))},
           {"keysym", has_keysym ? keysym_name(keysym) : ""},
           {"text", text}});
    if (key.window != m_main) return;
    // Tested before the text, because Return yields a control character that the next branch
    // rejects. That branch compares as unsigned char so that UTF-8 lead bytes such as 0xD0 pass as
    // 208 and not as negative numbers. Backspace (0x08) and Delete (0x7F) add nothing and remove
    // nothing.
    if (has_keysym && (keysym == XK_Return || keysym == XK_KP_Enter)) {
      m_entry += "\n";
    } else if (!text.empty() && static_cast<unsigned char>(text.front()) >= 0x20 && text != "\x7f") {
      m_entry += text;
    } else {
      return;
    }
    // Sends the whole text so far, not just the new part.
    print({{"kind", "entry"}, {"text", m_entry}});
  }

  // The flags set here are what run() waits for before it prints "ready". The entry's text is not
  // drawn, and added windows keep their plain background.
  void draw(Window window) {
    if (window == m_main) {
      m_exposed_main = true;
      GC gc = XCreateGC(m_display, window, 0, nullptr);
      XSetForeground(m_display, gc, 0x4a90d9);
      XFillRectangle(m_display, window, gc, button_rect.x, button_rect.y, static_cast<unsigned>(button_rect.w),
                     static_cast<unsigned>(button_rect.h));
      XSetForeground(m_display, gc, BlackPixel(m_display, DefaultScreen(m_display)));
      XDrawRectangle(m_display, window, gc, entry_rect.x, entry_rect.y, static_cast<unsigned>(entry_rect.w),
                     static_cast<unsigned>(entry_rect.h));
      XFreeGC(m_display, gc);
    } else if (window == m_second) {
      m_exposed_second = true;
    }
  }

  // {"op":"window", "title"?, "type"?, "pid"?, "desktop"?, "hidden"?} and {"op":"sync"}.
  void handle_request(const nlohmann::json& request) {
    // Each request must be an object with a string "op", or the JSON library throws. An unknown op
    // is ignored without a reply.
    const auto op = request.at("op").get<std::string>();
    if (op == "sync") {
      // After the round trip, the events sent earlier by the server are queued and then logged, so
      // their lines precede "synced".
      XSync(m_display, False);
      handle_pending_events();
      print({{"kind", "synced"}});
    } else if (op == "window") {
      add_window(request);
    }
  }

  // Each step waits up to 10 s for the window manager to confirm it, and a failed step skips the
  // later ones. The reply carries the window id in either case, with "error" added on failure.
  void add_window(const nlohmann::json& request) {
    const Window window = make_window(extra_place);
    if (request.contains("title")) set_utf8(window, m_atoms.name, request["title"].get<std::string>());
    if (request.contains("type")) {
      // "DIALOG" becomes _NET_WM_WINDOW_TYPE_DIALOG. The atom goes into a long for the same reason
      // as in set_pid().
      long type = static_cast<long>(atom(("_NET_WM_WINDOW_TYPE_" + request["type"].get<std::string>()).c_str()));
      XChangeProperty(m_display, window, m_atoms.type, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&type), 1);
    }
    // Without "pid" the window carries this process's id; an explicit 0 leaves the property off.
    const long pid = request.value("pid", static_cast<long>(::getpid()));
    if (pid != 0) set_pid(window, pid);
    XMapWindow(m_display, window);
    // The window's entry in the root's client list shows that the window manager has taken it;
    // only then can it act on the requests below.
    bool done = pump_until([&] { return has(long_property(m_root, m_atoms.client_list, XA_WINDOW), window); }, 10s);
    if (done && request.contains("desktop")) {
      const long desktop = request["desktop"].get<long>();
      // The desktop of a managed window is changed by asking the window manager through the root
      // window, not by writing the property. The property is then polled until it shows the new
      // value.
      XEvent move{};
      move.xclient.type = ClientMessage;
      move.xclient.window = window;
      move.xclient.message_type = m_atoms.desktop;
      move.xclient.format = 32;
      move.xclient.data.l[0] = desktop;
      move.xclient.data.l[1] = 2;
      XSendEvent(m_display, m_root, False, SubstructureRedirectMask | SubstructureNotifyMask, &move);
      done = pump_until(
          [&] {
            const auto now = long_property(window, m_atoms.desktop, XA_CARDINAL);
            return !now.empty() && static_cast<long>(now.front()) == desktop;
          },
          10s);
    }
    if (done && request.value("hidden", false)) {
      XIconifyWindow(m_display, window, DefaultScreen(m_display));
      done = pump_until([&] { return has(long_property(window, m_atoms.state, XA_ATOM), m_atoms.hidden); }, 10s);
    }
    nlohmann::json reply{{"kind", "window"}, {"id", window}};
    if (!done) reply["error"] = "the window manager did not take the window";
    print(reply);
  }

  Display* m_display;
  Window m_root;
  struct {
    Atom utf8, name, pid, type, desktop, state, hidden, client_list, protocols, ping;
  } m_atoms{};
  XIM m_im = nullptr;
  // Not null once windows are mapped, since run() returns before that otherwise; key_press()
  // relies on it.
  XIC m_ic = nullptr;
  Window m_main = 0;
  Window m_second = 0;
  bool m_exposed_main = false;
  bool m_exposed_second = false;
  // UTF-8 text typed into the main window; it only grows.
  std::string m_entry;
};

}  // namespace

int run_input_client() {
  // Must precede XOpenIM, which picks its input method and text conversion by the current locale.
  std::setlocale(LC_ALL, "C.UTF-8");
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("x11-probe: no display\n", stderr);
    return 1;
  }
  return InputClient(display).run();
}

}  // namespace norvala::testing
