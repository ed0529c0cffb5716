#include <gtk/gtk.h>

#include "app/island_placement.hpp"
#include "shell/shell.hpp"

namespace norvala::shell {

Status Shell::place_island() {
  ShellWindow* island = find("island");
  if (island == nullptr || island->window == nullptr) return fail("нет окна");
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(island->window));
  // The primary monitor, not the one the island happens to be on.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr) return {};

  // GTK 3 gives logical pixels; the placement works in physical ones.
  GdkRectangle area;
  gdk_monitor_get_geometry(primary, &area);
  const int scale = gdk_monitor_get_scale_factor(primary);
  int width = 0;
  int height = 0;
  gtk_window_get_size(island->window, &width, &height);
  const int window_scale = gtk_widget_get_scale_factor(GTK_WIDGET(island->window));

  const app::MonitorArea monitor{area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                                 static_cast<double>(scale)};
  const auto position = app::place_island(monitor, width * window_scale);
  gtk_window_move(island->window, position.x / scale, position.y / scale);
  return {};
}

}  // namespace norvala::shell
