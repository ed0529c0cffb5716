#pragma once

#include <filesystem>
#include <memory>

#include "util/result.hpp"

// gdk-pixbuf's own name for a picture, so this header needs no gdk-pixbuf headers.
typedef struct _GdkPixbuf GdkPixbuf;

namespace norvala::platform {

// An RGB picture in memory, 8 bits a channel. Copies share the pixels, which never change.
class Picture {
 public:
  // Takes over the caller's reference.
  explicit Picture(GdkPixbuf* owned);

  int width() const;
  int height() const;
  GdkPixbuf* pixbuf() const { return m_pixbuf.get(); }

 private:
  std::shared_ptr<GdkPixbuf> m_pixbuf;
};

// The whole screen. On X the virtual screen is the root window, which spans every monitor and
// starts at 0, 0; a picture pixel is a physical screen pixel.
struct ScreenGrab {
  int left = 0;
  int top = 0;
  Picture picture;
};

// Any thread; opens its own X connection. Fails with the display text, or with
// "Не удалось сделать снимок экрана: " and the reason.
Result<ScreenGrab> grab_screen();

// The height of a `width` × `height` picture scaled to `max_width`, halves to even; `height`
// when the picture is not wider than that.
int scaled_height(int width, int height, int max_width);

// The picture at most `max_width` wide, proportions kept; the same picture when it is not wider.
Picture scale_to_width(const Picture& picture, int max_width);

// Writes the picture as a PNG file, replacing one that is there. Fails with the file system's text.
Status save_png(const Picture& picture, const std::filesystem::path& path);

}  // namespace norvala::platform
