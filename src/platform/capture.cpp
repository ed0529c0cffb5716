#include "platform/capture.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
// Xlib names a return type with a macro, which would replace ours below.
#undef Status

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/x_display.hpp"
#include "util/os_error.hpp"

namespace norvala::platform {
namespace {

constexpr std::string_view grab_failed = "Не удалось сделать снимок экрана: ";

struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using ImageHandle = std::unique_ptr<XImage, ImageDestroyer>;

// A shared-memory image: the server writes the screen straight into our memory, which saves a
// copy of some 8 MB through the socket for every full-HD capture.
class SharedImage {
 public:
  SharedImage(Display* display, Visual* visual, int depth, int width, int height) : m_display(display) {
    m_image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &m_segment,
                              static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (m_image == nullptr) return;
    m_segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(m_image->bytes_per_line) * m_image->height,
                             IPC_CREAT | 0600);
    if (m_segment.shmid < 0) return;
    void* memory = shmat(m_segment.shmid, nullptr, 0);
    // Marked for removal at once: the segment goes away with its last user, also if we crash.
    shmctl(m_segment.shmid, IPC_RMID, nullptr);
    if (memory == reinterpret_cast<void*>(-1)) return;
    m_segment.shmaddr = m_image->data = static_cast<char*>(memory);
    m_segment.readOnly = False;
    XErrorTrap trap(display);
    // A server on another machine cannot reach our memory and refuses the segment.
    XShmAttach(display, &m_segment);
    m_attached = trap.sync();
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;
  ~SharedImage() {
    if (m_attached) {
      XShmDetach(m_display, &m_segment);
      XSync(m_display, False);
    }
    if (m_segment.shmaddr != nullptr) shmdt(m_segment.shmaddr);
    if (m_image != nullptr) {
      m_image->data = nullptr;
      XDestroyImage(m_image);
    }
  }

  bool usable() const { return m_attached; }

  // The root window's pixels, or null when the server refused.
  XImage* grab(Window root) {
    XErrorTrap trap(m_display);
    if (!XShmGetImage(m_display, root, m_image, 0, 0, AllPlanes) || !trap.sync()) return nullptr;
    return m_image;
  }

 private:
  Display* m_display;
  XImage* m_image = nullptr;
  XShmSegmentInfo m_segment{};
  bool m_attached = false;
};

// One colour channel of a pixel value: where its bits are and how to widen them to 8.
struct Channel {
  unsigned long mask;
  int shift;
  unsigned long max;

  explicit Channel(unsigned long channel_mask)
      : mask(channel_mask),
        shift(channel_mask != 0 ? std::countr_zero(channel_mask) : 0),
        max(channel_mask != 0 ? channel_mask >> std::countr_zero(channel_mask) : 1) {}

  guchar of(unsigned long pixel) const {
    const unsigned long value = (pixel & mask) >> shift;
    return static_cast<guchar>(max == 255 ? value : (value * 255 + max / 2) / max);
  }
};

unsigned long pixel_at(const XImage& image, const unsigned char* row, int x) {
  const int bytes = image.bits_per_pixel / 8;
  const unsigned char* at = row + static_cast<std::ptrdiff_t>(x) * bytes;
  unsigned long value = 0;
  for (int i = 0; i < bytes; ++i) {
    const int byte = image.byte_order == LSBFirst ? bytes - 1 - i : i;
    value = (value << 8) | at[byte];
  }
  return value;
}

Result<Picture> to_picture(XImage& image) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image.width, image.height);
  if (pixbuf == nullptr) return fail(std::string(grab_failed) + "not enough memory");
  Picture picture(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const Channel red(image.red_mask), green(image.green_mask), blue(image.blue_mask);
  const bool whole_bytes = image.bits_per_pixel == 16 || image.bits_per_pixel == 24 || image.bits_per_pixel == 32;
  // The common visual: 32 bits with blue in the lowest byte, in memory B, G, R, unused.
  const bool bgrx = image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
                    image.green_mask == 0xff00 && image.blue_mask == 0xff;
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const unsigned char*>(image.data) +
                      static_cast<std::ptrdiff_t>(y) * image.bytes_per_line;
    guchar* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.width; ++x, out += 3) {
      if (bgrx) {
        out[0] = row[x * 4 + 2];
        out[1] = row[x * 4 + 1];
        out[2] = row[x * 4];
        continue;
      }
      const unsigned long pixel = whole_bytes ? pixel_at(image, row, x) : XGetPixel(&image, x, y);
      out[0] = red.of(pixel);
      out[1] = green.of(pixel);
      out[2] = blue.of(pixel);
    }
  }
  return picture;
}

Status write_all(const std::filesystem::path& path, const gchar* data, gsize size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(util::os_error_text(errno));
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(util::os_error_text(error));
    }
    data += written;
    size -= static_cast<gsize>(written);
  }
  if (::close(fd) != 0) return fail(util::os_error_text(errno));
  return {};
}

}  // namespace

Picture::Picture(GdkPixbuf* owned) : m_pixbuf(owned, g_object_unref) {}

int Picture::width() const { return gdk_pixbuf_get_width(m_pixbuf.get()); }

int Picture::height() const { return gdk_pixbuf_get_height(m_pixbuf.get()); }

Result<ScreenGrab> grab_screen() {
  auto display = open_x_display();
  if (!display) return fail(std::move(display.error()));
  Display* x = display->get();
  const Window root = DefaultRootWindow(x);
  XWindowAttributes root_attributes{};
  if (!XGetWindowAttributes(x, root, &root_attributes)) {
    return fail(std::string(grab_failed) + "the root window cannot be read");
  }
  const int width = root_attributes.width;
  const int height = root_attributes.height;

  if (XShmQueryExtension(x)) {
    SharedImage shared(x, root_attributes.visual, root_attributes.depth, width, height);
    if (shared.usable()) {
      if (XImage* image = shared.grab(root)) {
        auto picture = to_picture(*image);
        if (!picture) return fail(std::move(picture.error()));
        return ScreenGrab{0, 0, std::move(*picture)};
      }
    }
  }
  XErrorTrap trap(x);
  ImageHandle image(
      XGetImage(x, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap));
  if (!trap.sync() || image == nullptr) {
    const auto reason = trap.error_text();
    return fail(std::string(grab_failed) + (reason.empty() ? "the X server sent no picture" : reason));
  }
  auto picture = to_picture(*image);
  if (!picture) return fail(std::move(picture.error()));
  return ScreenGrab{0, 0, std::move(*picture)};
}

int scaled_height(int width, int height, int max_width) {
  if (width <= max_width || width <= 0) return height;
  // The default rounding mode rounds halves to even.
  return static_cast<int>(std::nearbyint(static_cast<double>(height) * max_width / width));
}

Picture scale_to_width(const Picture& picture, int max_width) {
  const int width = picture.width();
  if (width <= max_width) return picture;
  const int height = std::max(1, scaled_height(width, picture.height(), max_width));
  // Bilinear is gdk-pixbuf's best filter for shrinking: it averages every source pixel a target
  // pixel covers (the "hyper" filter is deprecated as no better).
  return Picture(gdk_pixbuf_scale_simple(picture.pixbuf(), max_width, height, GDK_INTERP_BILINEAR));
}

Status save_png(const Picture& picture, const std::filesystem::path& path) {
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  // A screen holds large flat areas, which deflate well even at its fastest level.
  if (!gdk_pixbuf_save_to_buffer(picture.pixbuf(), &buffer, &size, "png", &error, "compression", "1",
                                 nullptr)) {
    std::string text = error != nullptr ? error->message : "PNG";
    g_clear_error(&error);
    return fail(std::move(text));
  }
  auto written = write_all(path, buffer, size);
  g_free(buffer);
  return written;
}

}  // namespace norvala::platform
