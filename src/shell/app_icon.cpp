/*
 * Draws the program's icon in memory with cairo, as one GdkPixbuf for each entry of icon_sizes.
 * draw_app_icons walks the sizes in order and has draw_icon render each on a surface of its own,
 * with every measure a fraction of the size, so nothing is scaled. The first failure ends the run
 * with an error instead of a partial set.
 */
#include "shell/app_icon.hpp"

#include <array>
#include <numbers>

#include <cairo.h>
#include <fmt/format.h>
#include <gdk/gdk.h>

namespace norvala::shell {
namespace {

constexpr std::array icon_sizes{16, 22, 24, 32, 48, 64, 128};

// Cairo's y axis points down, so angles grow clockwise; cairo_arc joins each arc to the one before
// with a straight line, which makes the sides.
void rounded_square(cairo_t* cr, double size, double radius) {
  constexpr double quarter = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, size - radius, radius, radius, -quarter, 0);
  cairo_arc(cr, size - radius, size - radius, radius, 0, quarter);
  cairo_arc(cr, radius, size - radius, radius, quarter, 2 * quarter);
  cairo_arc(cr, radius, radius, radius, 2 * quarter, 3 * quarter);
  cairo_close_path(cr);
}

// The pages' two accent colours on a rounded square, with a white N drawn as one stroke, so the
// icon needs no font and no image file.
Result<GdkPixbuf*> draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  const double s = size;

  rounded_square(cr, s, s * 0.22);
  // Runs from the bottom left corner to the top right one, as y grows downwards.
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, s, s, 0);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0x34 / 255.0, 0x78 / 255.0, 1.0);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0x00 / 255.0, 0xbf / 255.0, 1.0);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  cairo_move_to(cr, s * 0.32, s * 0.72);
  cairo_line_to(cr, s * 0.32, s * 0.28);
  cairo_line_to(cr, s * 0.68, s * 0.72);
  cairo_line_to(cr, s * 0.68, s * 0.28);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, s * 0.11);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);

  // A cairo context keeps its first error, so one check here covers the drawing above; it must
  // come before the destroy.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  GdkPixbuf* image = status == CAIRO_STATUS_SUCCESS ? gdk_pixbuf_get_from_surface(surface, 0, 0, size, size)
                                                    : nullptr;
  cairo_surface_destroy(surface);
  if (image == nullptr) {
    return fail(fmt::format("не удалось нарисовать значок {}×{}: {}", size, size,
                            cairo_status_to_string(status == CAIRO_STATUS_SUCCESS ? CAIRO_STATUS_NO_MEMORY
                                                                                  : status)));
  }
  return image;
}

}  // namespace

Result<std::vector<GdkPixbuf*>> draw_app_icons() {
  std::vector<GdkPixbuf*> icons;
  for (const int size : icon_sizes) {
    auto icon = draw_icon(size);
    if (!icon) {
      // The images drawn so far are still ours, so they are released before the error goes out.
      for (GdkPixbuf* drawn : icons) g_object_unref(drawn);
      return fail(std::move(icon.error()));
    }
    icons.push_back(*icon);
  }
  return icons;
}

}  // namespace norvala::shell
