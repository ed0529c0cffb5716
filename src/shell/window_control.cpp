// The window operations the back end asks for by label, from any thread.
#include <algorithm>

#include <fmt/format.h>
#include <gtk/gtk.h>

#include "shell/main_thread.hpp"
#include "shell/shell.hpp"

namespace norvala::shell {
namespace {

// A label without an entry and an entry without a GTK window give the same error, so callers may
// use window->window unchecked. Both callers run it on the main loop.
Result<ShellWindow*> window_labelled(Shell& shell, std::string_view label) {
  ShellWindow* window = shell.find(label);
  if (window == nullptr || window->window == nullptr) return fail(fmt::format("Окно {} не найдено", label));
  return window;
}

// Runs `change` on the window of `label` on the main loop.
Status change_window(Shell& shell, std::string_view label, std::function<void(ShellWindow&)> change) {
  // The captures refer to the caller's frame, which holds because run_on_main returns only once it
  // has the answer.
  return run_on_main<Status>([&shell, label, &change]() -> Status {
    // An unknown label returns its error here, before the change is run.
    ShellWindow* window = NORVALA_TRY(window_labelled(shell, label));
    change(*window);
    return {};
  });
}

}  // namespace

Result<bool> Shell::visible(std::string_view label) {
  return run_on_main<Result<bool>>([this, label]() -> Result<bool> {
    ShellWindow* window = NORVALA_TRY(window_labelled(*this, label));
    return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window->window)));
  });
}

Status Shell::set_geometry(std::string_view label, int x, int y, int width, int height) {
  return change_window(*this, label, [x, y, width, height](ShellWindow& window) {
    // The values arrive in physical pixels and GTK takes logical ones: at scale 2, x = 301 and
    // width = 840 become 150 and 420. The lower bound of 1 keeps the divisor from being zero.
    const int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window.window)));
    gtk_window_move(window.window, x / scale, y / scale);
    // GTK refuses a size of zero, which the division could give: a width of 1 at scale 2 would
    // come out as 0.
    gtk_window_resize(window.window, std::max(1, width / scale), std::max(1, height / scale));
    window.placed = true;
  });
}

Status Shell::set_click_through(std::string_view label, bool through) {
  return change_window(*this, label, [through](ShellWindow& window) {
    if (!through) {
      // A null region removes the shape, so the whole window takes input again; an empty region,
      // as below, does the opposite.
      gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), nullptr);
      return;
    }
    // An empty input shape: every click goes to whatever lies below.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window.window), nothing);
    // GTK keeps a copy of the region.
    cairo_region_destroy(nothing);
  });
}

Status Shell::set_keep_above(std::string_view label, bool above) {
  return change_window(*this, label,
                       [above](ShellWindow& window) { gtk_window_set_keep_above(window.window, above); });
}

Status Shell::minimize(std::string_view label) {
  return change_window(*this, label, [](ShellWindow& window) { gtk_window_iconify(window.window); });
}

Status Shell::restore(std::string_view label) {
  return change_window(*this, label, [](ShellWindow& window) { gtk_window_deiconify(window.window); });
}

Status Shell::focus(std::string_view label) {
  // Presenting also shows a hidden window and brings back a minimised one.
  return change_window(*this, label, [](ShellWindow& window) { gtk_window_present(window.window); });
}

}  // namespace norvala::shell
