#include "vision/screen_capture.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include <fmt/format.h>

#include "platform/capture.hpp"
#include "state/hidden_windows.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "vision/capture_files.hpp"

namespace norvala::vision {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view screen_not_allowed =
    "Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → «Захват экрана».";

// The folder's name is known to everyone who shares the temporary folder: one that another user
// made (or a link placed there) would receive pictures of this user's screen. Only a folder of
// this user's own, readable by nobody else, takes them.
Status make_private_folder(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  if (error) return fail(util::os_error_text(error));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(util::os_error_text(errno));
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(util::os_error_text(errno));
  if (!S_ISDIR(info.st_mode) && !S_ISLNK(info.st_mode)) return fail(util::os_error_text(EEXIST));
  if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid()) {
    return fail(fmt::format("Папка снимков экрана {} принадлежит не текущему пользователю", folder.string()));
  }
  if ((info.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0) return fail(util::os_error_text(errno));
  return {};
}

}  // namespace

Status check_allow_screen(const state::AppState& state) {
  if (!state::settings_snapshot(state).allow_screen) return fail(std::string(screen_not_allowed));
  return {};
}

Result<ScreenCapture> capture_screen(state::AppState& state, int max_width, bool hide) {
  std::optional<state::HiddenWindows> hidden;
  if (hide) hidden.emplace(state.app_handle.load(), "overlay", capture_hide_wait);
  const fs::path folder = NORVALA_TRY(capture_folder());
  NORVALA_TRY_VOID(make_private_folder(folder));
  const CaptureFiles files = new_capture_files(folder);
  auto grab = NORVALA_TRY(platform::grab_screen());
  // The copy is made: the windows may come back while the files are written.
  hidden.reset();

  const auto scaled = platform::scale_to_width(grab.picture, max_width);
  NORVALA_TRY_VOID(platform::save_png(grab.picture, files.full));
  NORVALA_TRY_VOID(platform::save_png(scaled, files.scaled));
  prune_capture_files(folder, files);

  ScreenCapture capture{files.full.string(), files.scaled.string(), grab.left,           grab.top,
                        grab.picture.width(), grab.picture.height(), scaled.width(), scaled.height()};
  {
    std::lock_guard lock(state.last_capture_mutex);
    state.last_capture = capture;
  }
  return capture;
}

Result<std::string> read_file_base64(const fs::path& path) {
  return util::base64_encode(NORVALA_TRY(util::read_file(path, util::no_size_limit)));
}

ScreenCapture clone_screen_capture(const ScreenCapture& capture) { return capture; }

}  // namespace norvala::vision
