#include "platform/selection.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

// Xlib's Status macro would hide ours.
#undef Status

#include <cerrno>
#include <optional>

#include "platform/x_display.hpp"

namespace norvala::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A window of our own that receives the answer; it is never mapped.
class ReceiverWindow {
 public:
  explicit ReceiverWindow(Display* display)
      : m_display(display),
        m_window(XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)) {
    // Property changes announce each piece of a large transfer.
    XSelectInput(display, m_window, PropertyChangeMask);
  }
  ReceiverWindow(const ReceiverWindow&) = delete;
  ReceiverWindow& operator=(const ReceiverWindow&) = delete;
  ~ReceiverWindow() { XDestroyWindow(m_display, m_window); }

  Window id() const { return m_window; }

 private:
  Display* m_display;
  Window m_window;
};

// Waits until an event for which `match` holds arrives, or the deadline passes.
template <typename Match>
std::optional<XEvent> wait_for_event(Display* display, Clock::time_point deadline, Match match) {
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (match(event)) return event;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    pollfd connection{ConnectionNumber(display), POLLIN, 0};
    if (::poll(&connection, 1, static_cast<int>(left)) < 0 && errno != EINTR) return std::nullopt;
  }
}

struct PropertyValue {
  Atom type = None;
  std::string bytes;
};

// The whole property, deleted as it is read: the delete tells the owner to send the next piece.
std::optional<PropertyValue> take_property(Display* display, Window window, Atom property) {
  PropertyValue value;
  long offset = 0;
  for (;;) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Read in 1 MB steps; offsets and lengths count 32-bit units.
    if (XGetWindowProperty(display, window, property, offset, 256 * 1024, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) != Success) {
      return std::nullopt;
    }
    value.type = type;
    // Xlib hands 32-bit items over as longs.
    const std::size_t unit = format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
    if (data != nullptr) {
      value.bytes.append(reinterpret_cast<const char*>(data), items * unit);
      XFree(data);
    }
    offset += static_cast<long>(items * static_cast<unsigned long>(format) / 32);
    if (after == 0 || items == 0) break;
  }
  XDeleteProperty(display, window, property);
  return value;
}

std::string read_selection(Display* display, Clock::time_point deadline) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom incr = XInternAtom(display, "INCR", False);
  const Atom property = XInternAtom(display, "NORVALA_SELECTION", False);
  if (XGetSelectionOwner(display, XA_PRIMARY) == None) return "";

  const ReceiverWindow receiver(display);
  XConvertSelection(display, XA_PRIMARY, utf8, property, receiver.id(), CurrentTime);
  const auto answer = wait_for_event(display, deadline, [&](const XEvent& event) {
    return event.type == SelectionNotify && event.xselection.requestor == receiver.id();
  });
  if (!answer || answer->xselection.property == None) return "";

  auto first = take_property(display, receiver.id(), property);
  if (!first) return "";
  if (first->type == utf8) return std::move(first->bytes);
  if (first->type != incr) return "";

  // A large text comes in pieces, each announced by a new value; an empty piece ends it.
  std::string text;
  for (;;) {
    const auto piece_ready = wait_for_event(display, deadline, [&](const XEvent& event) {
      return event.type == PropertyNotify && event.xproperty.window == receiver.id() &&
             event.xproperty.atom == property && event.xproperty.state == PropertyNewValue;
    });
    if (!piece_ready) return "";
    auto piece = take_property(display, receiver.id(), property);
    if (!piece || piece->type != utf8) return "";
    if (piece->bytes.empty()) return text;
    text += piece->bytes;
  }
}

}  // namespace

std::string read_selected_text(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  auto display = open_x_display();
  if (!display) return "";
  // An owner that vanishes mid-transfer makes the server report errors on our connection.
  XErrorTrap trap(display->get());
  return read_selection(display->get(), deadline);
}

}  // namespace norvala::platform
