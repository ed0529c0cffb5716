#include "pc/page_files.hpp"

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
  NORVALA_TRY_VOID(util::refuse_inside_data_folder(path, data_dir));
  const auto bytes = util::base64_decode(b64);
  if (!bytes) return fail("Неверные данные base64");
  NORVALA_TRY_VOID(create_parent_folders(path));
  return util::write_file(path, *bytes);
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
