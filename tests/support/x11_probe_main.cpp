// The test X client: a full-screen window on $DISPLAY showing rows of known Latin and Cyrillic
// words (DejaVu Sans Bold, 46 px, black on white) and a light-blue block. It writes its layout
// to standard output as JSON lines, in screen pixels, and then {"kind":"ready"}:
//   {"kind":"word","row":0,"text":"Open","x":…,"y":…,"w":…,"h":…}   the ink box of one word
//   {"kind":"block","x":…,"y":…,"w":…,"h":…,"rgb":[173,216,230]}
// It runs until it is stopped.
//   x11-probe --dense   fills the screen instead with two columns of 15 px text, as busy as a
//                       desktop full of windows (for the recognition benchmark); nothing is logged
//                       but {"kind":"ready"}.
//   x11-probe --input   two framed windows for the input and window tests instead: see
//                       x11_input_probe.hpp for what it logs and what it does on request.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo-xlib.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/probe/input_client.hpp"

namespace {

struct Row {
  std::vector<std::string> words;
  // Between the words' pen positions, beyond the ink: a menu bar's gaps, or a plain space.
  double gap;
};

const std::vector<Row> rows = {
    {{"Open", "File", "Settings"}, 90},
    {{"Файл", "Правка", "Справка"}, 90},
    {{"Quick", "brown", "fox", "jumps"}, 22},
    {{"Распознавание", "текста", "экрана"}, 22},
};

constexpr double font_size = 46;
constexpr double left_margin = 80;
constexpr double first_baseline = 140;
constexpr double row_step = 120;
constexpr int block_rgb[3] = {173, 216, 230};
constexpr int block_w = 220, block_h = 140, block_right_margin = 80, block_top = 60;

struct Box {
  int x, y, w, h;
};

// What is drawn where, in window pixels.
struct Layout {
  struct Word {
    int row;
    std::string text;
    double pen_x, baseline;
    Box ink;
  };
  std::vector<Word> words;
  Box block;
};

Layout lay_out(cairo_t* cr, int width) {
  Layout layout;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double pen = left_margin;
    const double baseline = first_baseline + static_cast<double>(r) * row_step;
    for (const auto& word : rows[r].words) {
      cairo_text_extents_t extents;
      cairo_text_extents(cr, word.c_str(), &extents);
      const double left = pen + extents.x_bearing, top = baseline + extents.y_bearing;
      const int x = static_cast<int>(std::floor(left)), y = static_cast<int>(std::floor(top));
      layout.words.push_back({static_cast<int>(r), word, pen, baseline,
                              {x, y, static_cast<int>(std::ceil(left + extents.width)) - x,
                               static_cast<int>(std::ceil(top + extents.height)) - y}});
      pen += extents.x_advance + rows[r].gap;
    }
  }
  layout.block = {width - block_right_margin - block_w, block_top, block_w, block_h};
  return layout;
}

const char* const dense_sentences[] = {
    "File Edit View Search Terminal Help",
    "Файл Правка Вид Поиск Терминал Справка",
    "The quick brown fox jumps over the lazy dog 0123456789",
    "Съешь же ещё этих мягких французских булок, да выпей чаю",
    "Downloads Documents Pictures Music Videos Desktop",
    "Загрузки Документы Изображения Музыка Видео Рабочий стол",
    "Settings > Privacy > Screen capture is switched off",
    "Настройки → Конфиденциальность → Захват экрана выключен",
};

void draw_dense(cairo_t* cr, int width, int height) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 15);
  std::size_t next = 0;
  for (double column = 40; column + 400 < width; column += width / 2.0) {
    for (double baseline = 40; baseline < height - 20; baseline += 24) {
      cairo_move_to(cr, column, baseline);
      cairo_show_text(cr, dense_sentences[next++ % std::size(dense_sentences)]);
    }
  }
  cairo_surface_flush(cairo_get_target(cr));
}

void draw(cairo_t* cr, const Layout& layout) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, block_rgb[0] / 255.0, block_rgb[1] / 255.0, block_rgb[2] / 255.0);
  cairo_rectangle(cr, layout.block.x, layout.block.y, layout.block.w, layout.block.h);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& word : layout.words) {
    cairo_move_to(cr, word.pen_x, word.baseline);
    cairo_show_text(cr, word.text.c_str());
  }
  cairo_surface_flush(cairo_get_target(cr));
}

void print(const nlohmann::json& line) {
  std::fputs((line.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
}

nlohmann::json box_json(nlohmann::json line, const Box& box, int dx, int dy) {
  line["x"] = box.x + dx;
  line["y"] = box.y + dy;
  line["w"] = box.w;
  line["h"] = box.h;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--input") return norvala::testing::run_input_client();
  const bool dense = argc > 1 && std::string(argv[1]) == "--dense";
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fputs("x11-probe: no display\n", stderr);
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XSetWindowAttributes attributes{};
  attributes.background_pixel = WhitePixel(display, screen);
  attributes.event_mask = ExposureMask;
  const Window window = XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask,
                                      &attributes);
  XStoreName(display, window, "Norvala test probe");
  // Full screen: no frame, nothing of the window manager over the words.
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
  XChangeProperty(display, window, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&fullscreen),
                  1);
  XMapWindow(display, window);

  cairo_surface_t* surface =
      cairo_xlib_surface_create(display, window, DefaultVisual(display, screen), width, height);
  cairo_t* cr = cairo_create(surface);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, font_size);
  const Layout layout = lay_out(cr, width);

  bool ready = false;
  while (true) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != Expose || event.xexpose.count != 0) continue;
    if (dense)
      draw_dense(cr, width, height);
    else
      draw(cr, layout);
    XSync(display, False);
    if (ready) continue;
    // The first exposure: the window is on screen and drawn.
    if (!dense) {
      Window child;
      int dx = 0, dy = 0;
      XTranslateCoordinates(display, window, root, 0, 0, &dx, &dy, &child);
      for (const auto& word : layout.words) {
        print(box_json({{"kind", "word"}, {"row", word.row}, {"text", word.text}}, word.ink, dx, dy));
      }
      print(box_json({{"kind", "block"}, {"rgb", block_rgb}}, layout.block, dx, dy));
    }
    print({{"kind", "ready"}});
    ready = true;
  }
}
