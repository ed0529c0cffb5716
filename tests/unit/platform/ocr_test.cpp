// Text recognition of the test client's screen and of images that are no screen at all.
#include "platform/ocr.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/capture.hpp"
#include "util/process.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"

namespace fs = std::filesystem;
using namespace norvala;
using norvala::testing::ProbeBox;

namespace {

// Binary mode and a string that carries its own length keep the zero bytes a PNG contains.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Compares the four edges instead of position and size, so each side may be off by 4 pixels by
// itself. A box that is 4 pixels too wide on both sides passes although its width differs by 8.
void expect_near(const ProbeBox& ink, int x, int y, int w, int h, const std::string& what) {
  constexpr int slack = 4;
  EXPECT_NEAR(x, ink.x, slack) << what;
  EXPECT_NEAR(y, ink.y, slack) << what;
  EXPECT_NEAR(x + w, ink.x + ink.w, slack) << what;
  EXPECT_NEAR(y + h, ink.y + ink.h, slack) << what;
}

// The smallest box around all words of a row. The list must not be empty, because the start values
// come from its first word. Words at x 10, width 20 and x 40, width 15 give left 10, right 55 and
// so width 45.
ProbeBox union_of(const std::vector<norvala::testing::ProbeWord>& words) {
  // Starts as an empty box at the first word's corner; the loop visits that word too and gives the
  // box its size.
  int left = words.front().box.x, top = words.front().box.y, right = left, bottom = top;
  for (const auto& word : words) {
    left = std::min(left, word.box.x);
    top = std::min(top, word.box.y);
    right = std::max(right, word.box.x + word.box.w);
    bottom = std::max(bottom, word.box.y + word.box.h);
  }
  return {left, top, right - left, bottom - top};
}

// The picture as PNG bytes; takes the picture's reference.
std::string png_of(GdkPixbuf* pixbuf) {
  gchar* buffer = nullptr;
  gsize size = 0;
  gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
  // The size is passed along because PNG data holds zero bytes and is no C string.
  std::string bytes(buffer, size);
  g_free(buffer);
  // Drops the reference handed in, so callers can pass a new picture straight on and must not use
  // it afterwards.
  g_object_unref(pixbuf);
  return bytes;
}

// A PNG of one colour, no text.
std::string blank_png(int width, int height) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, 0xf0f0f0ff);
  return png_of(pixbuf);
}

// The same picture with every colour inverted: light text on a dark background, as on a dark theme.
std::string inverted_png(const std::string& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
  // Closing tells the loader that no more data follows, and it finishes decoding; the picture is
  // taken after that.
  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns the picture it returns and releases it when it goes away, so the pixels are
  // changed in a copy that outlives it.
  GdkPixbuf* pixbuf = gdk_pixbuf_copy(gdk_pixbuf_loader_get_pixbuf(loader));
  g_object_unref(loader);
  const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Rows may be padded, so a row starts at a multiple of the stride, not of width times
      // channels.
      guchar* pixel = pixels + y * stride + x * channels;
      // Touches the three colour channels and leaves a fourth, alpha, as it is; a light 240
      // becomes a dark 15.
      for (int c = 0; c < 3; ++c) pixel[c] = static_cast<guchar>(255 - pixel[c]);
    }
  }
  return png_of(pixbuf);
}

// Linux lists one folder per thread under /proc/self/task, and the directory iterator leaves out
// "." and "..", so the number of entries is the number of threads.
std::size_t threads_of_this_process() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/task"), fs::directory_iterator()));
}

}  // namespace

// One screen of the test client, grabbed once for the suite.
struct RecognisedProbe : ::testing::Test {
  // The desktop and the client live only as long as this function. The tests work on what is kept
  // in the static members: the words with their boxes, and the picture as PNG bytes.
  static void SetUpTestSuite() {
    norvala::testing::X11Desktop desktop(1920, 1080);
    norvala::testing::X11Probe probe(desktop);
    rows = probe.rows();
    // Must be set before the grab, which would otherwise look at the display the test run was
    // started from.
    norvala::testing::ScopedEnvironment display("DISPLAY", desktop.display());
    auto grab = platform::grab_screen();
    ASSERT_TRUE(grab) << grab.error();
    norvala::testing::TempDir temp;
    ASSERT_TRUE(platform::save_png(grab->picture, temp.path() / "full.png"));
    screen_png = read_bytes(temp.path() / "full.png");
  }
  // Static because the framework makes a new fixture object for each test, while the screen is
  // grabbed once.
  static inline std::vector<std::vector<norvala::testing::ProbeWord>> rows;
  static inline std::string screen_png;
};

TEST_F(RecognisedProbe, EachRowOfWordsIsOneLineTopToBottom) {
  auto lines = platform::recognize_text(screen_png);
  ASSERT_TRUE(lines) << lines.error();
  // Stops the test on a wrong count, since the loop below indexes the lines by row number.
  ASSERT_EQ(lines->size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const auto& line = (*lines)[r];
    std::string expected;
    // Words are joined by single spaces with none in front of the first, which is how a recognised
    // line is expected to read.
    for (const auto& word : rows[r]) expected += (expected.empty() ? "" : " ") + word.text;
    EXPECT_EQ(line.t, expected);
    const auto ink = union_of(rows[r]);
    expect_near(ink, line.x, line.y, line.w, line.h, "line " + expected);
    // Guards the inner loop in the same way: a word lost or split in two would shift every index
    // after it.
    ASSERT_EQ(line.words.size(), rows[r].size()) << expected;
    for (std::size_t w = 0; w < rows[r].size(); ++w) {
      const auto& word = line.words[w];
      EXPECT_EQ(word.t, rows[r][w].text);
      expect_near(rows[r][w].box, word.x, word.y, word.w, word.h, "word " + rows[r][w].text);
    }
  }
}

TEST_F(RecognisedProbe, LightTextOnADarkBackgroundReadsTheSame) {
  auto lines = platform::recognize_text(inverted_png(screen_png));
  ASSERT_TRUE(lines) << lines.error();
  ASSERT_EQ(lines->size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string expected;
    for (const auto& word : rows[r]) expected += (expected.empty() ? "" : " ") + word.text;
    EXPECT_EQ((*lines)[r].t, expected);
    // Inverting colours moves nothing, so the boxes of the original screen still apply.
    expect_near(union_of(rows[r]), (*lines)[r].x, (*lines)[r].y, (*lines)[r].w, (*lines)[r].h, "line " + expected);
  }
}

TEST_F(RecognisedProbe, ConcurrentCallsEachGetTheirOwnEngine) {
  // A call with no others beside it gives the reference the concurrent results must equal, boxes
  // included.
  auto alone = platform::recognize_text(screen_png);
  ASSERT_TRUE(alone) << alone.error();
  // Sized before the threads start and never resized, so the references they hold stay valid and
  // each thread writes to its own element without a lock.
  std::vector<Result<std::vector<platform::OcrLine>>> results(3);
  {
    // The threads join when this block ends, so the results are complete before the loop below
    // reads them.
    std::vector<std::jthread> threads;
    for (auto& result : results) threads.emplace_back([&result] { result = platform::recognize_text(screen_png); });
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, *alone);
  }
}

TEST_F(RecognisedProbe, WithoutAThreadLimitEachEngineKeepsToOneThread) {
  // The OpenMP runtime read its limit when this process loaded and the suite's environment sets
  // one: the test runs again in a process of its own without it.
  if (std::getenv("OMP_THREAD_LIMIT") != nullptr) {
    // Resolved here because /proc/self/exe would name env itself once env looks it up.
    const auto self = fs::read_symlink("/proc/self/exe");
    // The filter picks this one test. In the new process the variable is gone, so it takes the
    // path below and does not start itself again.
    const util::Process again{.argv = {"/usr/bin/env", "-u", "OMP_THREAD_LIMIT", self.string(),
                                       "--gtest_filter=RecognisedProbe.WithoutAThreadLimitEachEngineKeepsToOneThread"},
                              .time_limit = std::chrono::minutes(5)};
    auto run = again.run();
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->exit.success()) << run->out << run->err;
    return;
  }
  // Counted just before the call, so threads this process already had do not matter.
  const auto before = threads_of_this_process();
  auto lines = platform::recognize_text(screen_png);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(lines->size(), rows.size());
  // The bands' threads end with the call; a team of OpenMP threads would stay, idle, for the next
  // parallel loop of the first band's engine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (threads_of_this_process() > before && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Reached when the count is back or the 30 seconds are over; in the second case the failure
  // shows both numbers.
  EXPECT_EQ(threads_of_this_process(), before);
}

// The test client's screen full of small text in two columns, English and Russian lines by turns.
struct RecognisedDenseScreen : ::testing::Test {
  // Keeps no word boxes, unlike the suite above: the tests on this screen compare text and order,
  // not positions.
  static void SetUpTestSuite() {
    norvala::testing::X11Desktop desktop(1920, 1080);
    norvala::testing::X11Probe probe(desktop, true);
    norvala::testing::ScopedEnvironment display("DISPLAY", desktop.display());
    auto grab = platform::grab_screen();
    ASSERT_TRUE(grab) << grab.error();
    norvala::testing::TempDir temp;
    ASSERT_TRUE(platform::save_png(grab->picture, temp.path() / "full.png"));
    screen_png = read_bytes(temp.path() / "full.png");
  }

  // What the client draws: its sentences in turn down the left column, then on down the right one.
  static std::vector<std::string> expected_lines() {
    static const char* const sentences[] = {
        "File Edit View Search Terminal Help",
        "Файл Правка Вид Поиск Терминал Справка",
        "The quick brown fox jumps over the lazy dog 0123456789",
        "Съешь же ещё этих мягких французских булок, да выпей чаю",
        "Downloads Documents Pictures Music Videos Desktop",
        "Загрузки Документы Изображения Музыка Видео Рабочий стол",
        "Settings > Privacy > Screen capture is switched off",
        // Neither language's model knows the arrow; it reads as the nearest sign they have, as it
        // does for the tesseract program.
        "Настройки > Конфиденциальность > Захват экрана выключен",
    };
    constexpr int columns = 2, lines_per_column = 43;
    std::vector<std::string> lines;
    for (int i = 0; i < columns * lines_per_column; ++i) lines.emplace_back(sentences[i % std::size(sentences)]);
    return lines;
  }

  // Compares the whole list at once, so a missing, doubled or misplaced line shows up in one
  // failure together with its neighbours.
  static void expect_read(const std::string& png) {
    auto lines = platform::recognize_text(png);
    ASSERT_TRUE(lines) << lines.error();
    std::vector<std::string> texts;
    for (const auto& line : *lines) texts.push_back(line.t);
    EXPECT_EQ(texts, expected_lines());
  }

  static inline std::string screen_png;
};

// Text on the same height in both columns must not be joined into one line, nor may the columns be
// read alternately.
TEST_F(RecognisedDenseScreen, EveryLineColumnByColumn) { expect_read(screen_png); }

TEST_F(RecognisedDenseScreen, EveryLineColumnByColumnOnADarkTheme) { expect_read(inverted_png(screen_png)); }

// Finding nothing is a success with an empty list, distinct from the error for unreadable bytes.
TEST(Recognition, AnImageWithoutTextHasNoLines) {
  auto lines = platform::recognize_text(blank_png(640, 480));
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_TRUE(lines->empty());
}

TEST(Recognition, BytesThatAreNoImageFail) {
  // The last case is a bare PNG signature: it begins like a picture but holds none. Its length is
  // given explicitly as 8 bytes.
  for (const auto& bytes : {std::string("plain text, no picture"), std::string(), std::string("\x89PNG\r\n\x1a\n", 8)}) {
    auto lines = platform::recognize_text(bytes);
    ASSERT_FALSE(lines);
    EXPECT_EQ(lines.error(), "OCR: файл не является изображением");
  }
}

TEST(RecognitionWithoutLanguageData, AsksForTheTesseractPackages) {
  // A fresh process: engines made earlier in this one would be reused.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code is 0 whether or not recognition fails, so the text on stderr decides. It is
  // matched as a regular expression, hence the escaped brackets. The environment variable is set
  // in the child process and leaves this one as it was.
  EXPECT_EXIT(
      {
        norvala::testing::TempDir empty;
        ::setenv("TESSDATA_PREFIX", empty.path().c_str(), 1);
        auto lines = platform::recognize_text(blank_png(64, 64));
        std::fputs(lines ? "recognised" : lines.error().c_str(), stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      "OCR недоступен: установите языковые данные tesseract \\(tesseract-ocr-rus и tesseract-ocr-eng\\)");
}
