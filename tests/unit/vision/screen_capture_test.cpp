// Captures of a private X desktop showing the test client: the files, the picture, the program's
// windows out of the way, and the folder they go to.
#include "vision/screen_capture.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/event_recorder.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"

namespace fs = std::filesystem;
using namespace norvala;

namespace {

// Reads the size from the file without loading the picture. An unreadable file fails the
// expectation and gives 0 by 0, so the caller's comparison fails as well.
std::pair<int, int> png_size(const std::string& path) {
  int width = 0, height = 0;
  EXPECT_NE(gdk_pixbuf_get_file_info(path.c_str(), &width, &height), nullptr) << path;
  return {width, height};
}

// Members are set up in the order they are declared, and later ones need earlier ones: the probe
// and DISPLAY need the desktop, TMPDIR needs the folder. All three windows start visible, so a
// hide shows up in the history.
struct ScreenCapture : ::testing::Test {
  ScreenCapture() {
    state.app_handle = &host;
    for (const auto label : {"main", "island", "overlay"}) host.set_visible(label, true);
  }
  fs::path folder() const { return temp.path() / "norvala_vision"; }

  norvala::testing::X11Desktop desktop{1920, 1080};
  norvala::testing::X11Probe probe{desktop};
  norvala::testing::ScopedEnvironment display{"DISPLAY", desktop.display()};
  norvala::testing::TempDir temp;
  norvala::testing::ScopedEnvironment tmpdir{"TMPDIR", temp.path().string()};
  norvala::testing::EventRecorder host;
  state::AppState state;
};


TEST_F(ScreenCapture, WritesBothPicturesAndKeepsTheCapture) {
  auto capture = vision::capture_screen(state, 1600, false);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_TRUE(host.history().empty()) << "no window is touched without hide";
  EXPECT_EQ(fs::path(capture->full_path).parent_path(), folder());
  EXPECT_EQ(fs::path(capture->scaled_path).parent_path(), folder());
  // 1600 of 1920 pixels is a factor of 5/6, so 1080 rows become 900.
  EXPECT_EQ((std::tuple{capture->left, capture->top, capture->width, capture->height, capture->scaled_width,
                        capture->scaled_height}),
            (std::tuple{0, 0, 1920, 1080, 1600, 900}));
  EXPECT_EQ(png_size(capture->full_path), (std::pair{1920, 1080}));
  EXPECT_EQ(png_size(capture->scaled_path), (std::pair{1600, 900}));
  // Drops the five characters of "full_" and keeps the number with its extension, which the scaled
  // file has to share.
  const auto number = fs::path(capture->full_path).filename().string().substr(5);
  EXPECT_EQ(fs::path(capture->scaled_path).filename().string(), "scaled_" + number);
  struct stat info {};
  ASSERT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The last capture is shared state with a mutex of its own, so it is read under the lock.
  std::lock_guard lock(state.last_capture_mutex);
  EXPECT_EQ(state.last_capture, *capture);
  EXPECT_EQ(vision::clone_screen_capture(*capture), *capture);
}

TEST_F(ScreenCapture, HidesTheVisibleWindowsButTheOverlayAndShowsThemAgainInOrder) {
  // The island's visibility cannot be read and is set to false besides, and the overlay is visible
  // but exempt, so main alone is hidden and shown.
  host.fail_operation("visible", "island", "unreadable");
  host.set_visible("island", false);
  auto capture = vision::capture_screen(state, 1366, true);
  ASSERT_TRUE(capture) << capture.error();
  EXPECT_EQ(host.history(), (std::vector<std::string>{"hide main", "show main"}));
  EXPECT_EQ(capture->scaled_width, 1366);
  EXPECT_EQ(capture->scaled_height, 768);  // 1080 × 1366 ÷ 1920 = 768.375
}

TEST_F(ScreenCapture, ShowsTheWindowsAgainWhenTheFolderCannotBeMade) {
  // A plain file occupies the path, so making the folder fails with EEXIST after the windows are
  // already hidden.
  std::ofstream(folder()) << "a file where the folder should be";
  auto capture = vision::capture_screen(state, 1600, true);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Файл уже существует (os error 17)");
  // The windows come back in the order they were hidden, not in reverse, and on the failing path
  // too.
  EXPECT_EQ(host.history(),
            (std::vector<std::string>{"hide main", "hide island", "show main", "show island"}));
  std::lock_guard lock(state.last_capture_mutex);
  EXPECT_FALSE(state.last_capture.has_value());
}

TEST_F(ScreenCapture, FailsWithTheDisplayTextAndShowsTheWindowsAgain) {
  // Overrides the fixture's DISPLAY with a number no server is expected to answer.
  norvala::testing::ScopedEnvironment gone("DISPLAY", ":97531");
  auto capture = vision::capture_screen(state, 1600, true);
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error(), "Не удалось подключиться к дисплею X11 «:97531»");
  EXPECT_EQ(host.history().back(), "show island");
}

TEST_F(ScreenCapture, TakesNoFolderOfAnotherUserOrALink) {
  fs::create_directories(temp.path() / "elsewhere");
  fs::create_directory_symlink(temp.path() / "elsewhere", folder());
  auto linked = vision::capture_screen(state, 1600, false);
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error(), "Папка снимков экрана " + folder().string() + " принадлежит не текущему пользователю");
  // The link's target belongs to the current user, so the refusal has to come from looking at the
  // link itself; the empty target shows nothing was written through it.
  EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));

  fs::remove(folder());
  fs::create_directory(folder());
  // Any id but our own will do. Giving a folder away needs root, hence the assertion's text.
  ASSERT_EQ(::chown(folder().c_str(), ::geteuid() + 1, ::getegid()), 0) << "the tests run as root";
  auto foreign = vision::capture_screen(state, 1600, false);
  ASSERT_FALSE(foreign);
  EXPECT_TRUE(fs::is_empty(folder()));

  // A folder of our own that others could read is closed first.
  ASSERT_EQ(::chown(folder().c_str(), ::geteuid(), ::getegid()), 0);
  fs::permissions(folder(), fs::perms::all);
  ASSERT_TRUE(vision::capture_screen(state, 1600, false));
  // Opened to everyone with 0777 above, the folder is accepted because it is ours again, and ends
  // at 0700.
  EXPECT_EQ(fs::status(folder()).permissions(), fs::perms::owner_all);
}

TEST(CheckAllowScreen, FollowsTheSetting) {
  // A fresh state has the permission off, so capturing has to be allowed explicitly.
  state::AppState state;
  auto refused = vision::check_allow_screen(state);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → «Захват экрана».");
  state.settings.allow_screen = true;
  EXPECT_TRUE(vision::check_allow_screen(state));
}

TEST(ReadFileBase64, EncodesTheWholeFileOrGivesTheFileSystemText) {
  norvala::testing::TempDir temp;
  // The length is given because the data holds a zero byte, at which a plain C string would end
  // after four of the six bytes.
  std::ofstream(temp.path() / "bytes", std::ios::binary) << std::string("\x89PNG\0\xff", 6);
  EXPECT_EQ(vision::read_file_base64(temp.path() / "bytes"), util::base64_encode(std::string("\x89PNG\0\xff", 6)));
  EXPECT_EQ(vision::read_file_base64(temp.path() / "missing").error(), "Нет такого файла или папки (os error 2)");
}

}  // namespace
