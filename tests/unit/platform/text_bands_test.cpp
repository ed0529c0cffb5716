// A screen read in bands side by side: cuts fall only between lines, so every line comes back
// whole, in the whole image's pixels and in reading order.
#include "platform/text_bands.hpp"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/ocr.hpp"

using namespace norvala;

namespace {

// cairo's and fontconfig's process-wide font caches, freed once the tests are done, so the leak
// check sees only what the program itself keeps.
class DrawingFontCaches : public ::testing::Environment {
 public:
  void TearDown() override {
    cairo_debug_reset_static_data();
    FcFini();
  }
};
const auto* const drawing_font_caches = ::testing::AddGlobalTestEnvironment(new DrawingFontCaches);

struct DrawnLine {
  std::string text;
  // The ink of the line.
  int x = 0, y = 0, w = 0, h = 0;
};

struct Drawing {
  std::string png;
  std::vector<DrawnLine> lines;
};

constexpr int page_width = 1400, page_height = 1000;

struct Page {
  // A strip of slanted strokes down the left edge, so that no row is blank.
  bool hatched_edge = false;
  // Light text on a dark background, as a dark theme draws it.
  bool dark = false;
};

// Blocks of lines of 30 px text, the blocks apart by blank rows.
Drawing draw_text_blocks(Page page) {
  const std::vector<std::pair<double, std::string>> baselines_and_texts = {
      {70, "File Edit View Search Terminal Help"},
      {115, "Файл Правка Вид Поиск Справка"},
      {160, "The quick brown fox jumps over the lazy dog"},
      {380, "Downloads Documents Pictures Music"},
      {425, "Загрузки Документы Изображения Музыка"},
      {640, "Settings Privacy Screen capture"},
      {685, "Съешь же ещё этих мягких булок"},
      {730, "Recognition of the whole screen"},
      {930, "Настройки Конфиденциальность"},
  };
  Drawing drawing;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, page_width, page_height);
  cairo_t* cr = cairo_create(surface);
  const double paper = page.dark ? 0.12 : 1, ink = page.dark ? 0.85 : 0;
  cairo_set_source_rgb(cr, paper, paper, paper);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, ink, ink, ink);
  if (page.hatched_edge) {
    cairo_set_line_width(cr, 4);
    for (int top = -40; top < page_height; top += 20) {
      cairo_move_to(cr, 0, top);
      cairo_line_to(cr, 40, top + 40);
    }
    cairo_stroke(cr);
  }
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 30);
  for (const auto& [baseline, text] : baselines_and_texts) {
    constexpr double left = 120;
    cairo_text_extents_t ink;
    cairo_text_extents(cr, text.c_str(), &ink);
    cairo_move_to(cr, left, baseline);
    cairo_show_text(cr, text.c_str());
    drawing.lines.push_back({text, static_cast<int>(left + ink.x_bearing), static_cast<int>(baseline + ink.y_bearing),
                             static_cast<int>(ink.width), static_cast<int>(ink.height)});
  }
  cairo_destroy(cr);
  cairo_surface_write_to_png_stream(
      surface,
      [](void* out, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(out)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &drawing.png);
  cairo_surface_destroy(surface);
  return drawing;
}

struct PixFreer {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

std::vector<platform::TextBand> bands_of(const std::string& png, int most) {
  const std::unique_ptr<Pix, PixFreer> pix(pixReadMem(reinterpret_cast<const l_uint8*>(png.data()), png.size()));
  if (!pix) return {};
  return platform::text_bands(pix.get(), most);
}

}  // namespace

TEST(TextBands, CutOnlyThroughRowsBetweenLines) {
  for (const Page page : {Page{}, Page{.dark = true}}) {
    const auto drawing = draw_text_blocks(page);
    const auto bands = bands_of(drawing.png, 4);
    ASSERT_EQ(bands.size(), 4u) << page.dark;
    EXPECT_EQ(bands.front().top, 0);
    EXPECT_EQ(bands.back().top + bands.back().height, page_height);
    for (std::size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].top, bands[i - 1].top + bands[i - 1].height);
    for (const auto& line : drawing.lines) {
      int holding = 0;
      for (const auto& band : bands) holding += line.y >= band.top && line.y + line.h <= band.top + band.height;
      EXPECT_EQ(holding, 1) << line.text;
    }
    EXPECT_EQ(bands_of(drawing.png, 1), (std::vector<platform::TextBand>{{0, page_height}}));
  }
}

TEST(TextBands, AnImageWithoutBlankRowsIsOneBand) {
  EXPECT_EQ(bands_of(draw_text_blocks({.hatched_edge = true}).png, 4), (std::vector<platform::TextBand>{{0, page_height}}));
}

// With more than one core, the images with blank rows are read in several bands at once. The
// hatching may read as a few stray characters of its own; the drawn lines must all be there.
TEST(TextBands, EveryLineIsReadWholeInTheImagesPixels) {
  for (const Page page : {Page{}, Page{.dark = true}, Page{.hatched_edge = true}}) {
    const bool hatched_edge = page.hatched_edge;
    const auto drawing = draw_text_blocks(page);
    auto lines = platform::recognize_text(drawing.png);
    ASSERT_TRUE(lines) << lines.error();
    if (!hatched_edge) {
      EXPECT_EQ(lines->size(), drawing.lines.size());
    }
    auto read = lines->begin();
    for (const auto& drawn : drawing.lines) {
      read = std::find_if(read, lines->end(), [&](const platform::OcrLine& line) { return line.t == drawn.text; });
      ASSERT_NE(read, lines->end()) << drawn.text << (hatched_edge ? " (hatched)" : "") << (page.dark ? " (dark)" : "");
      constexpr int slack = 4;
      EXPECT_NEAR(read->x, drawn.x, slack) << drawn.text;
      EXPECT_NEAR(read->y, drawn.y, slack) << drawn.text;
      EXPECT_NEAR(read->x + read->w, drawn.x + drawn.w, slack) << drawn.text;
      EXPECT_NEAR(read->y + read->h, drawn.y + drawn.h, slack) << drawn.text;
      for (const auto& word : read->words) EXPECT_NEAR(word.y + word.h, drawn.y + drawn.h, slack + 6) << word.t;
    }
  }
}
