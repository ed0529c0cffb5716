/*
 * Lists the desktop's windows, names the active one and asks the window manager to bring one
 * forward, all through EWMH properties on the X server. Each of these three calls opens its own
 * connection, sets an error trap, interns the atoms and checks that a window manager answers
 * before it relies on the root window's properties. Titles and process ids each have a fallback
 * for programs that do not set the EWMH property. Process names come from /proc and need no X
 * connection.
 */
#include "platform/windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
// Xlib names a return type with a macro, which the platform headers use for their own.
#undef Status

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/x_display.hpp"
#include "util/text.hpp"

namespace norvala::platform {
namespace {

// The EWMH value of _NET_WM_DESKTOP for a window shown on every desktop.
constexpr unsigned long all_desktops = 0xFFFFFFFF;
// The EWMH source of an activation request that comes from a pager or a tool like this one.
constexpr long source_pager = 2;
// X window ids have 29 bits.
constexpr std::int64_t max_window_id = 0x1FFFFFFF;
// Enough for any title or client list; a property longer than this is cut.
constexpr long max_property_longs = 1 << 20;

// The atoms are asked for in one request instead of one round trip per name. They belong to the X
// server, so each new connection builds its own set.
struct Atoms {
  explicit Atoms(Display* display) {
    const char* names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST",         "_NET_CLIENT_LIST_STACKING",
                           "_NET_ACTIVE_WINDOW",       "_NET_CURRENT_DESKTOP",     "_NET_WM_DESKTOP",
                           "_NET_WM_NAME",             "_NET_WM_PID",              "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "UTF8_STRING"};
    Atom atoms[std::size(names)];
    XInternAtoms(display, const_cast<char**>(names), static_cast<int>(std::size(names)), False, atoms);
    // The indexes follow the order of `names`: a name inserted in the middle shifts every index
    // after it.
    supporting_wm_check = atoms[0];
    client_list = atoms[1];
    client_list_stacking = atoms[2];
    active_window = atoms[3];
    current_desktop = atoms[4];
    wm_desktop = atoms[5];
    wm_name = atoms[6];
    wm_pid = atoms[7];
    window_type = atoms[8];
    type_normal = atoms[9];
    type_dialog = atoms[10];
    utf8_string = atoms[11];
  }
  Atom supporting_wm_check, client_list, client_list_stacking, active_window, current_desktop, wm_desktop, wm_name,
      wm_pid, window_type, type_normal, type_dialog, utf8_string;
};

// The format decides which list is filled: 32 fills `longs`, 8 fills `bytes`, and 16 leaves both
// empty.
struct Property {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;
  // The items of a 32-bit property (Xlib hands them over as longs).
  std::vector<unsigned long> longs;
};

// A property of the window; none when it is absent, of another type, or the window is gone.
std::optional<Property> read_property(Display* display, Window window, Atom name, Atom type) {
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, name, 0, max_property_longs, False, type, &actual_type, &format, &items,
                         &after, &data) != Success) {
    return std::nullopt;
  }
  std::optional<Property> property;
  // Asking for the wrong type still counts as Success: Xlib then reports the actual type and no
  // items, so the type has to be compared here.
  if (data != nullptr && actual_type != None && (type == AnyPropertyType || actual_type == type)) {
    property.emplace();
    property->type = actual_type;
    property->format = format;
    if (format == 32) {
      const auto* values = reinterpret_cast<const unsigned long*>(data);
      property->longs.assign(values, values + items);
    } else if (format == 8) {
      property->bytes.assign(data, data + items);
    }
  }
  if (data != nullptr) XFree(data);
  return property;
}

// An absent property and an empty one both give nothing, so callers need a single test.
std::optional<unsigned long> read_cardinal(Display* display, Window window, Atom name) {
  auto property = read_property(display, window, name, XA_CARDINAL);
  if (!property || property->longs.empty()) return std::nullopt;
  return property->longs.front();
}

// An absent property reads as an empty list; callers test for emptiness before they take the
// front.
std::vector<unsigned long> read_window_list(Display* display, Window window, Atom name) {
  auto property = read_property(display, window, name, XA_WINDOW);
  return property ? property->longs : std::vector<unsigned long>{};
}

// Whether a window manager that speaks EWMH runs: it names its check window on the root, and the
// check window names itself.
bool ewmh_window_manager_runs(Display* display, Window root, const Atoms& atoms) {
  const auto check = read_window_list(display, root, atoms.supporting_wm_check);
  if (check.empty()) return false;
  // A manager that died can leave its property on the root. The window named there is then gone or
  // no longer names itself, and this second read exposes that.
  const auto self = read_window_list(display, check.front(), atoms.supporting_wm_check);
  return !self.empty() && self.front() == check.front();
}

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two: 0xE9
// gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the UTF-8 form of "é".
std::string latin1_to_utf8(const std::vector<unsigned char>& bytes) {
  std::string text;
  for (const unsigned char byte : bytes) {
    if (byte < 0x80) {
      text += static_cast<char>(byte);
    } else {
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

// Prefers the EWMH name, which is UTF-8 by definition; the older WM_NAME is decoded according to
// the type it carries.
std::string read_title(Display* display, Window window, const Atoms& atoms) {
  if (auto name = read_property(display, window, atoms.wm_name, atoms.utf8_string); name && !name->bytes.empty()) {
    return std::string(name->bytes.begin(), name->bytes.end());
  }
  auto name = read_property(display, window, XA_WM_NAME, AnyPropertyType);
  if (!name || name->format != 8 || name->bytes.empty()) return {};
  if (name->type == XA_STRING) return latin1_to_utf8(name->bytes);
  if (name->type == atoms.utf8_string) return std::string(name->bytes.begin(), name->bytes.end());
  // Compound text, from old programs: Xlib knows its encodings.
  XTextProperty text{name->bytes.data(), name->type, 8, name->bytes.size()};
  char** list = nullptr;
  int count = 0;
  std::string title;
  // A positive result counts characters that could not be converted while the list is still
  // usable; negative results are failures.
  if (Xutf8TextPropertyToTextList(display, &text, &list, &count) >= Success && list != nullptr) {
    for (int i = 0; i < count; ++i) title += list[i];
    XFreeStringList(list);
  }
  return title;
}

// The process of the client that made the window, as the server knows it (local clients only).
std::int64_t server_side_pid(Display* display, Window window) {
  // Gives 0 when the extension is missing, the query fails or no id holds a process.
  int event_base = 0, error_base = 0;
  if (!XResQueryExtension(display, &event_base, &error_base)) return 0;
  XResClientIdSpec client_query{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(display, 1, &client_query, &count, &ids) != Success) return 0;
  std::int64_t pid = 0;
  // An id of another kind yields -1, so the search goes on to the first positive one; the clamp
  // below turns a leftover -1 into 0.
  for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
  XResClientIdsDestroy(count, ids);
  return std::max<std::int64_t>(pid, 0);
}

// A window without a type counts as an ordinary one, so programs that never set it stay in the
// list. Docks, splash screens and the like are left out.
bool is_tool_window(Display* display, Window window, const Atoms& atoms) {
  auto types = read_property(display, window, atoms.window_type, XA_ATOM);
  if (!types || types->longs.empty()) return false;
  // The first type is the one the program prefers; the rest are fallbacks.
  const Atom type = types->longs.front();
  return type != atoms.type_normal && type != atoms.type_dialog;
}

// When either desktop is unknown the answer is no, so the window stays listed.
bool is_on_other_desktop(Display* display, Window window, std::optional<unsigned long> current, const Atoms& atoms) {
  const auto desktop = read_cardinal(display, window, atoms.wm_desktop);
  return desktop && current && *desktop != all_desktops && *desktop != *current;
}

}  // namespace

std::vector<DesktopWindow> list_desktop_windows() {
  auto opened = open_x_display();
  if (!opened) return {};
  Display* display = opened->get();
  // A window may close while it is read; its requests then fail and it reads as untitled.
  XErrorTrap trap(display);
  const Atoms atoms(display);
  const Window root = DefaultRootWindow(display);
  if (!ewmh_window_manager_runs(display, root, atoms)) return {};
  auto stacking = read_window_list(display, root, atoms.client_list_stacking);
  // The manager keeps this list from bottom to top; reversed, the topmost window comes first.
  std::reverse(stacking.begin(), stacking.end());
  const auto current_desktop = read_cardinal(display, root, atoms.current_desktop);
  std::vector<DesktopWindow> windows;
  for (const Window window : stacking) {
    if (is_tool_window(display, window, atoms) || is_on_other_desktop(display, window, current_desktop, atoms)) {
      continue;
    }
    std::string title = cut_title(read_title(display, window, atoms));
    // This also drops windows that closed while they were being read.
    if (title.empty()) continue;
    const auto pid = read_cardinal(display, window, atoms.wm_pid);
    windows.push_back({static_cast<std::int64_t>(window), std::move(title),
                       pid ? static_cast<std::int64_t>(*pid) : server_side_pid(display, window)});
  }
  return windows;
}

bool activate_window(std::int64_t id) {
  // Checked before the cast, so that a negative or oversized number cannot turn into some other
  // window's id.
  if (id <= 0 || id > max_window_id) return false;
  auto opened = open_x_display();
  if (!opened) return false;
  Display* display = opened->get();
  XErrorTrap trap(display);
  const Atoms atoms(display);
  const Window root = DefaultRootWindow(display);
  if (!ewmh_window_manager_runs(display, root, atoms)) return false;
  const auto clients = read_window_list(display, root, atoms.client_list);
  // The request goes out just for windows the manager itself lists, not for any id that happens to
  // exist.
  if (std::ranges::find(clients, static_cast<unsigned long>(id)) == clients.end()) return false;
  const auto active = read_window_list(display, root, atoms.active_window);
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = static_cast<Window>(id);
  request.xclient.message_type = atoms.active_window;
  request.xclient.format = 32;
  request.xclient.data.l[0] = source_pager;
  request.xclient.data.l[1] = CurrentTime;
  // EWMH wants the requester's active window here, with 0 for none.
  request.xclient.data.l[2] = active.empty() ? 0 : static_cast<long>(active.front());
  // The event names the target window but goes to the root, where these masks deliver it to the
  // window manager.
  XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
  // The manager may still decline, so true does not prove that the window came to the front.
  return trap.sync();
}

std::optional<DesktopWindow> active_window() {
  auto opened = open_x_display();
  if (!opened) return std::nullopt;
  Display* display = opened->get();
  XErrorTrap trap(display);
  const Atoms atoms(display);
  const Window root = DefaultRootWindow(display);
  if (!ewmh_window_manager_runs(display, root, atoms)) return std::nullopt;
  const auto active = read_window_list(display, root, atoms.active_window);
  // A manager may write 0 here when no window has the focus.
  if (active.empty() || active.front() == 0) return std::nullopt;
  const Window window = active.front();
  const auto pid = read_cardinal(display, window, atoms.wm_pid);
  // Unlike in the list, an untitled window is kept, with an empty title.
  return DesktopWindow{static_cast<std::int64_t>(window), cut_title(read_title(display, window, atoms)),
                       pid ? static_cast<std::int64_t>(*pid) : server_side_pid(display, window)};
}

std::string process_name(std::int64_t pid) {
  if (pid <= 0) return {};
  const std::filesystem::path process = std::filesystem::path("/proc") / std::to_string(pid);
  std::error_code error;
  // The link gives the full file name, while the kernel cuts `comm` to 15 characters. It is
  // unreadable for many processes of other users, and then `comm` has to do.
  const auto program = std::filesystem::read_symlink(process / "exe", error);
  if (!error && !program.filename().empty()) return util::repair_utf8(program.filename().string());
  std::ifstream comm(process / "comm");
  std::string name;
  if (!std::getline(comm, name)) return {};
  return util::repair_utf8(name);
}

// Measures the title in UTF-16 units while walking UTF-8. The repair must come first, since the
// lead byte alone gives each character's length.
std::string cut_title(std::string_view title) {
  const std::string text = util::repair_utf8(title);
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // Four-byte characters lie beyond U+FFFF and take a surrogate pair. With one unit left, "é"
    // still fits, but an emoji needs two.
    const std::size_t needed = length == 4 ? 2 : 1;
    if (units + needed > max_title_units) {
      if (units < max_title_units) {
        // Only the first half of the pair fits, and a half alone is no character: U+FFFD.
        return text.substr(0, at) + "\xEF\xBF\xBD";
      }
      break;
    }
    units += needed;
    at += length;
  }
  return text.substr(0, at);
}

}  // namespace norvala::platform
