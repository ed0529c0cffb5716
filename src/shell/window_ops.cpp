/*
 * Carries out the operations a page asks for by name and answers through the reply it was given.
 * run_operation sends "window." names to the calling window and "windows." names to the window
 * labelled in the arguments, and handles events, dialogs and the opener itself. The window helpers
 * return a Result that is replied at once, whereas the file dialogs and reveal take the reply with
 * them and answer on their own. GTK is called directly, so all of this has to run on the main
 * thread.
 */
#include <fmt/format.h>

#include "command/reply.hpp"
#include "shell/bridge.hpp"
#include "shell/dialogs.hpp"
#include "shell/json_args.hpp"
#include "shell/opener.hpp"
#include "util/json_text.hpp"

namespace norvala::shell {
namespace {

using command::reply_null;

// The pointer's place and the button held, so the window manager can take over a drag.
struct Pointer {
  int x = 0;
  int y = 0;
};

// The position is in root-window coordinates, as the drag calls expect. Without a seat or a
// pointer device it stays at 0, 0.
Pointer pointer_of(GtkWindow* window) {
  Pointer pointer;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  if (GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr) {
    gdk_device_get_position(device, nullptr, &pointer.x, &pointer.y);
  }
  return pointer;
}

// The match is exact, and text that names no edge counts as south-east, the same corner the caller
// uses when the argument is missing.
GdkWindowEdge edge_of(const std::string& edge) {
  if (edge == "north") return GDK_WINDOW_EDGE_NORTH;
  if (edge == "north-east") return GDK_WINDOW_EDGE_NORTH_EAST;
  if (edge == "east") return GDK_WINDOW_EDGE_EAST;
  if (edge == "south") return GDK_WINDOW_EDGE_SOUTH;
  if (edge == "south-west") return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (edge == "west") return GDK_WINDOW_EDGE_WEST;
  if (edge == "north-west") return GDK_WINDOW_EDGE_NORTH_WEST;
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Operations with a value to report return it from their branch; the others fall through to the
// null reply at the end. An unknown name is an error.
Result<std::string> current_window_operation(Shell& shell, ShellWindow& caller, std::string_view name,
                                             const nlohmann::json& args) {
  GtkWindow* window = caller.window;
  if (name == "window.minimize") {
    gtk_window_iconify(window);
  } else if (name == "window.toggleMaximize") {
    if (gtk_window_is_maximized(window))
      gtk_window_unmaximize(window);
    else
      gtk_window_maximize(window);
  } else if (name == "window.isMaximized") {
    return command::reply_bool(gtk_window_is_maximized(window));
  } else if (name == "window.unmaximize") {
    gtk_window_unmaximize(window);
  } else if (name == "window.close") {
    // The window is not destroyed here; the request goes to the shell under the window's own
    // label.
    shell.close_requested(caller.config->label);
  } else if (name == "window.hide") {
    gtk_widget_hide(GTK_WIDGET(window));
  } else if (name == "window.setAlwaysOnTop") {
    gtk_window_set_keep_above(window, bool_arg(args, "onTop"));
  } else if (name == "window.setSize") {
    const auto width = number_arg(args, "width");
    const auto height = number_arg(args, "height");
    // Written as a negation so that a NaN is refused along with zero and negative sizes, since
    // every comparison with NaN is false.
    if (!(width >= 1 && height >= 1)) return fail("Размер окна должен быть положительным");
    // These are logical pixels, and a fraction is cut off: 640.9 becomes 640.
    gtk_window_resize(window, static_cast<int>(width), static_cast<int>(height));
  } else if (name == "window.innerSize") {
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
    // GTK's logical size times the scale gives physical pixels: 1200 × 800 at scale 2 is reported
    // as {"width":2400,"height":1600}. The doubled braces are fmt's escape for single ones.
    return fmt::format(R"({{"width":{},"height":{}}})", width * scale, height * scale);
  } else if (name == "window.scaleFactor") {
    return fmt::format("{}", gtk_widget_get_scale_factor(GTK_WIDGET(window)));
  } else if (name == "window.startDragging") {
    const auto pointer = pointer_of(window);
    // Button 1 is the left one. No input event is at hand here to take a timestamp from, hence
    // GDK_CURRENT_TIME.
    gtk_window_begin_move_drag(window, 1, pointer.x, pointer.y, GDK_CURRENT_TIME);
  } else if (name == "window.startResizeDragging") {
    const auto pointer = pointer_of(window);
    gtk_window_begin_resize_drag(window, edge_of(text_arg(args, "edge", "south-east")), 1, pointer.x,
                                 pointer.y, GDK_CURRENT_TIME);
  } else {
    return fail(fmt::format("Команда {} не найдена", name));
  }
  return reply_null();
}

Result<std::string> labelled_window_operation(Shell& shell, std::string_view name,
                                              const nlohmann::json& args) {
  const auto label = text_arg(args, "label");
  ShellWindow* target = shell.find(label);
  // Checked first so that the page learns of an unknown label; AppHost lets show and hide ignore
  // one silently.
  if (target == nullptr) return fail(fmt::format("Окно {} не найдено", label));
  if (name == "windows.show") {
    shell.show_window(label);
  } else if (name == "windows.hide") {
    shell.hide_window(label);
  } else if (name == "windows.unminimize") {
    gtk_window_deiconify(target->window);
  } else if (name == "windows.setFocus") {
    gtk_window_present(target->window);
  }
  return reply_null();
}

// Anything but an array gives an empty list, and elements that are not strings are skipped: ["/a",
// 5, "/b"] yields "/a" and "/b".
std::vector<std::string> text_list(const nlohmann::json& value) {
  std::vector<std::string> texts;
  if (!value.is_array()) return texts;
  for (const auto& item : value) {
    if (item.is_string()) texts.push_back(item.get<std::string>());
  }
  return texts;
}

}  // namespace

void run_operation(Shell& shell, ShellWindow& caller, std::string_view name, const nlohmann::json& args,
                   OperationReply reply) {
  // Arguments that are not an object count as an empty one, so the lookups below find nothing and
  // do not fail on the type. The conditional yields a copy, which the reference keeps alive until
  // the function ends.
  const auto& options = args.is_object() ? args : nlohmann::json::object();
  // The dot keeps the two families apart: "windows.show" has an "s" where this prefix has its dot,
  // so the order of the tests does not matter.
  if (name.starts_with("window.")) {
    reply(current_window_operation(shell, caller, name, options));
  } else if (name.starts_with("windows.")) {
    reply(labelled_window_operation(shell, name, options));
  } else if (name == "event.emit") {
    const auto event = text_arg(options, "event");
    if (event.empty()) {
      reply(fail("Не указано имя события"));
      return;
    }
    // The key is tested first because indexing a constant object by a missing key is undefined. An
    // event without a payload is delivered with JSON null.
    const auto payload = options.contains("payload") ? options["payload"] : nlohmann::json();
    shell.deliver_event(event, "all", util::json_text(payload));
    reply(reply_null());
  } else if (name == "dialog.open") {
    // The reply is moved away, so it must not be used here afterwards.
    open_file_dialog(shell, caller, options, std::move(reply));
  } else if (name == "dialog.save") {
    save_file_dialog(shell, caller, options, std::move(reply));
  } else if (name == "opener.openUrl") {
    auto opened = open_url(text_arg(options, "url"));
    reply(reply_null(opened));
  } else if (name == "opener.reveal") {
    // The callback owns the reply, which therefore outlives this call and is given when reveal
    // reports its result.
    reveal(text_list(options.contains("paths") ? options["paths"] : nlohmann::json()),
           [reply = std::move(reply)](Status revealed) { reply(reply_null(revealed)); });
  } else {
    reply(fail(fmt::format("Команда {} не найдена", name)));
  }
}

}  // namespace norvala::shell
