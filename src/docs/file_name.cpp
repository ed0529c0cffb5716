/*
 * Takes the file name or extension from a path and returns an empty string where no usable UTF-8
 * text exists, so callers need no error handling.
 */
#include "docs/file_name.hpp"

#include "util/text.hpp"

namespace norvala::docs {

std::string file_name_text(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  return util::is_utf8(name) ? name : std::string();
}

std::string lowercase_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  // "a.tar.gz" gives "gz", and a name ending in a dot gives an empty extension.
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  if (!util::is_utf8(extension)) return {};
  return util::to_lower(extension);
}

}  // namespace norvala::docs
