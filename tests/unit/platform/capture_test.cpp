// Grabbing, scaling and saving the screen of a private X desktop that shows the test client.
#include "platform/capture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"

namespace fs = std::filesystem;
using namespace norvala;
using norvala::testing::X11Desktop;
using norvala::testing::X11Probe;

namespace {

// Rows may be padded, so the row offset uses the rowstride and not width times channels. The
// channel count covers pictures with or without alpha, which is dropped. There is no bounds check:
// x and y must lie inside the picture.
std::array<int, 3> rgb_at(GdkPixbuf* pixbuf, int x, int y) {
  const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                        x * gdk_pixbuf_get_n_channels(pixbuf);
  return {pixel[0], pixel[1], pixel[2]};
}

// Gives the probe's colour the same type as rgb_at returns, so the two compare directly.
std::array<int, 3> block_rgb() {
  return {X11Probe::block_rgb[0], X11Probe::block_rgb[1], X11Probe::block_rgb[2]};
}

}  // namespace

TEST(ScaledHeight, KeepsProportionsAndRoundsHalvesToEven) {
  struct Case {
    int width, height, max, expected;
  };
  for (const auto& c : std::vector<Case>{
           {1920, 1080, 1600, 900},
           {2560, 1440, 1600, 900},
           {2560, 1440, 1366, 768},  // 768.375
           {1280, 720, 1600, 720},   // not wider: unchanged
           {1600, 901, 1600, 901},
           {4, 5, 2, 2},             // 2.5
           {4, 7, 2, 4},             // 3.5
       }) {
    EXPECT_EQ(platform::scaled_height(c.width, c.height, c.max), c.expected)
        << c.width << "x" << c.height << " to " << c.max;
  }
}

// The desktop must be up before the probe opens its window on it, and it outlives the probe
// because members are destroyed in reverse. grab_screen takes no argument, so DISPLAY is what
// leads it to this desktop.
struct ScreenOfProbe : ::testing::Test {
  X11Desktop desktop{1920, 1080};
  X11Probe probe{desktop};
  norvala::testing::ScopedEnvironment display{"DISPLAY", desktop.display()};
  norvala::testing::TempDir temp;
};

TEST_F(ScreenOfProbe, GrabsTheWholeRootWindowWithItsColours) {
  auto grab = platform::grab_screen();
  ASSERT_TRUE(grab) << grab.error();
  EXPECT_EQ(grab->left, 0);
  EXPECT_EQ(grab->top, 0);
  ASSERT_EQ(grab->picture.width(), 1920);
  ASSERT_EQ(grab->picture.height(), 1080);
  const auto& block = probe.block();
  EXPECT_EQ(rgb_at(grab->picture.pixbuf(), block.x + 1, block.y + 1), block_rgb());
  // The block's last column is x + w - 1, so both samples sit one pixel inside opposite corners.
  // Together with the white sample to the left they catch a shifted picture.
  EXPECT_EQ(rgb_at(grab->picture.pixbuf(), block.x + block.w - 2, block.y + block.h - 2), block_rgb());
  EXPECT_EQ(rgb_at(grab->picture.pixbuf(), block.x - 2, block.y + 1), (std::array{255, 255, 255}));
  const auto& word = probe.words().front();
  bool ink = false;
  // Where the strokes fall depends on the font, so the middle row of the word's box is scanned
  // until a black pixel turns up.
  for (int x = word.box.x; x < word.box.x + word.box.w && !ink; ++x) {
    ink = rgb_at(grab->picture.pixbuf(), x, word.box.y + word.box.h / 2) == std::array{0, 0, 0};
  }
  EXPECT_TRUE(ink) << "no black pixel across the word " << word.text;
}

TEST_F(ScreenOfProbe, ScalesAndSavesBothPictures) {
  auto grab = platform::grab_screen();
  ASSERT_TRUE(grab) << grab.error();
  const auto scaled = platform::scale_to_width(grab->picture, 1600);
  EXPECT_EQ(scaled.width(), 1600);
  EXPECT_EQ(scaled.height(), 900);
  // A picture that is not wider than the limit is shared, not copied, hence the comparison of
  // pointers.
  const auto unscaled = platform::scale_to_width(grab->picture, 1920);
  EXPECT_EQ(unscaled.pixbuf(), grab->picture.pixbuf());

  ASSERT_TRUE(platform::save_png(grab->picture, temp.path() / "full.png"));
  ASSERT_TRUE(platform::save_png(scaled, temp.path() / "scaled.png"));
  for (const auto& [name, width, height, factor] :
       {std::tuple{"full.png", 1920, 1080, 1.0}, std::tuple{"scaled.png", 1600, 900, 1600.0 / 1920}}) {
    GError* error = nullptr;
    GdkPixbuf* read = gdk_pixbuf_new_from_file((temp.path() / name).c_str(), &error);
    // The message is evaluated only when the assertion fails, so error may stay null on success.
    ASSERT_NE(read, nullptr) << error->message;
    EXPECT_EQ(gdk_pixbuf_get_width(read), width);
    EXPECT_EQ(gdk_pixbuf_get_height(read), height);
    const auto& block = probe.block();
    // Maps the block's centre into the saved picture: at 1600 / 1920, x 100 becomes 83. The centre
    // keeps clear of edges that scaling may blend with the background.
    const int cx = static_cast<int>((block.x + block.w / 2) * factor);
    const int cy = static_cast<int>((block.y + block.h / 2) * factor);
    EXPECT_EQ(rgb_at(read, cx, cy), block_rgb()) << name;
    g_object_unref(read);
  }
}

TEST_F(ScreenOfProbe, SaveFailsWithTheFileSystemText) {
  auto grab = platform::grab_screen();
  ASSERT_TRUE(grab) << grab.error();
  // save_png does not make missing folders, so the system's own error comes through.
  auto saved = platform::save_png(grab->picture, temp.path() / "missing" / "full.png");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Нет такого файла или папки (os error 2)");
}

TEST(ScreenSizes, TheRootSpansTheWholeScreen) {
  // Each pass starts a new desktop, the second smaller than the first, so a size remembered from
  // an earlier grab would fail.
  for (const auto& [width, height] : {std::pair{2560, 1440}, std::pair{1280, 720}}) {
    X11Desktop desktop(width, height);
    norvala::testing::ScopedEnvironment display("DISPLAY", desktop.display());
    auto grab = platform::grab_screen();
    ASSERT_TRUE(grab) << grab.error();
    EXPECT_EQ(grab->picture.width(), width);
    EXPECT_EQ(grab->picture.height(), height);
  }
}

TEST(ScreenWithoutDisplay, NamesTheDisplayItCouldNotReach) {
  {
    norvala::testing::ScopedEnvironment display("DISPLAY", ":97531");
    auto grab = platform::grab_screen();
    ASSERT_FALSE(grab);
    EXPECT_EQ(grab.error(), "Не удалось подключиться к дисплею X11 «:97531»");
  }
  // This guard is here to put the old value back at the end; unsetenv then removes the variable
  // itself, so the name in the message is empty.
  norvala::testing::ScopedEnvironment display("DISPLAY", "");
  ::unsetenv("DISPLAY");
  auto grab = platform::grab_screen();
  ASSERT_FALSE(grab);
  EXPECT_EQ(grab.error(), "Не удалось подключиться к дисплею X11 «»");
}
