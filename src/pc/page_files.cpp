#include "pc/page_files.hpp"

#include <fcntl.h>


#include <algorithm>
#include <system_error>

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"

namespace norvala::pc {
namespace {

Status create_parent_folders(const std::filesystem::path& path) {
  const auto parent = path.parent_path();
  if (parent.empty()) return {};
  std::error_code error;
  std::filesystem::create_directories(parent, error);
  if (error) return fail(util::os_error_text(error));
  return {};
}

std::filesystem::path documents_or_temp() {
  if (platform::home_folder()) return platform::user_folder(platform::UserFolder::documents);
  std::error_code error;
  return std::filesystem::temp_directory_path(error);
}

}  // namespace

Status save_base64_file(const std::filesystem::path& path, std::string_view b64,
                        const std::filesystem::path& data_dir) {
  // Refused before any folder is made; the open below checks again on the descriptor.
  NORVALA_TRY_VOID(util::refuse_inside_data_folder(path, data_dir));
  // Checked whole before anything is made; then decoded piece by piece straight into the file.
  if (!util::is_base64(b64)) return fail("Неверные данные base64");
  NORVALA_TRY_VOID(create_parent_folders(path));
  // Emptied only once it is known to be a regular file outside the data folder.
  util::UniqueFd file = NORVALA_TRY(
      util::open_caller_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, data_dir, util::kInsideDataFolder));
  NORVALA_TRY_VOID(util::base64_decode_pieces(b64, [&](std::string_view piece) {
    return util::write_all(file.get(), piece);
  }));
  return file.close();
}

Result<std::filesystem::path> make_output_folder(std::string_view kind) {
  const std::filesystem::path relative{std::string(kind)};
  if (relative.has_root_path() || std::ranges::find(relative, std::filesystem::path("..")) != relative.end())
    return fail(fmt::format("Недопустимое имя папки: {}", kind));
  auto folder = documents_or_temp() / "Norvala";
  if (!kind.empty()) folder /= relative;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(util::os_error_text(error));
  return folder;
}

}  // namespace norvala::pc
