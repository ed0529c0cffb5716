/*
 * Stores chat pictures as files and reads images back as base64. Storing decodes the whole request
 * first and then writes, undoing its own files through remove_chat_images() if a write fails. The
 * two readers share the size limit but differ in what they accept: read_image_file() goes by the
 * extension, read_chat_image() by the file's place inside the images folder.
 */
#include "chat/chat_images.hpp"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

#include <fmt/format.h>

#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"

namespace norvala::chat {

namespace {

// Lower case and without the dot, to match ascii_lower(extension_of(path)).
constexpr std::array<std::string_view, 6> image_extensions = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};

// The text after the last "." of the last component; none for "..", a name without a dot, or a
// name whose only dot leads (".png").
std::string_view extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // With trailing slashes already dropped, "/a/b.PNG/" leaves "b.PNG" here and gives "PNG" at the
  // end.
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which the
  // bytes of UTF-8 names can be where char is signed.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

constexpr std::string_view not_allowed = "Недопустимый путь";
constexpr std::string_view too_large = "Изображение больше 25 МБ";

// Two requests within one millisecond compute the same name; the later one takes a numbered
// name beside it so that no stored message loses its picture.
Result<std::string> write_image(const std::filesystem::path& folder, std::size_t index,
                                std::string_view bytes) {
  // The time is taken once, so every name tried shares one stem: for stem "1000_0", suffix 0 gives
  // "1000_0.png" and suffix 1 gives "1000_0_1.png".
  const std::string stem = fmt::format("{}_{}", util::now_ms(), index);
  const auto name = [&](int suffix) {
    return folder / (suffix == 0 ? stem + ".png" : fmt::format("{}_{}.png", stem, suffix));
  };
  return NORVALA_TRY(util::write_new_file_under_free_name(name, bytes, 0600)).string();
}

}  // namespace

Result<std::vector<std::string>> store_chat_images(const std::filesystem::path& data_dir,
                                                   const std::vector<std::string>& images) {
  std::vector<std::string> decoded;
  decoded.reserve(images.size());
  for (const auto& image : images) decoded.push_back(NORVALA_TRY(util::base64_decode(image)));
  const std::filesystem::path folder = data_dir / "images";
  std::vector<std::string> paths;
  paths.reserve(images.size());
  for (std::size_t index = 0; index < decoded.size(); ++index) {
    auto path = write_image(folder, index, decoded[index]);
    if (!path) {
      // paths holds just the files this call has written so far, so earlier messages' pictures are
      // untouched.
      remove_chat_images(paths);
      return fail(std::move(path.error()));
    }
    paths.push_back(std::move(*path));
  }
  return paths;
}

void remove_chat_images(const std::vector<std::string>& paths) {
  for (const auto& path : paths) {
    std::error_code ignored;
    // An error is ignored so that one file that is missing or cannot be removed does not keep the
    // rest from being removed.
    std::filesystem::remove(path, ignored);
  }
}

Result<std::string> read_image_file(std::string_view path) {
  // System calls end a path at the first NUL, so for "a.txt\0.png" the extension checked would not
  // be that of the file opened.
  if (path.find('\0') != std::string_view::npos) return fail(std::string(util::kNulInName));
  auto extension = ascii_lower(extension_of(path));
  // A path without an extension gives an empty text, which is not in the list, and is refused too.
  if (std::ranges::find(image_extensions, extension) == image_extensions.end())
    return fail("Это не изображение");
  return util::base64_encode(
      NORVALA_TRY(util::read_file(std::string(path), max_image_file_bytes, too_large)));
}

Result<std::string> read_chat_image(const std::filesystem::path& data_dir, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(util::kNulInName));
  const std::filesystem::path requested(path);
  const auto images = data_dir / "images";
  // These tests look only at the path's text. Any ".." is refused because a path can begin with
  // the folder and still climb out of it, as "images/../norvala.db" does.
  if (!requested.is_absolute() ||
      std::ranges::any_of(requested, [](const auto& part) { return part == ".."; }) ||
      !util::lies_inside(requested, images)) {
    return fail(std::string(not_allowed));
  }
  std::error_code error;
  // Both sides are resolved, since the data folder may itself be reached through a link and would
  // then not match the resolved file path. canonical() fails for a path that does not exist, so a
  // missing picture ends here with the system's message.
  auto real_images = std::filesystem::canonical(images, error);
  if (error) return fail(util::os_error_text(error));
  auto real_path = std::filesystem::canonical(requested, error);
  if (error) return fail(util::os_error_text(error));
  // A link inside the folder must not lead out of it.
  if (!util::lies_inside(real_path, real_images)) return fail(std::string(not_allowed));
  // The resolved path has no links left, so O_NOFOLLOW makes the open fail if its last component
  // has become a link since the check.
  return util::base64_encode(NORVALA_TRY(util::read_file(real_path, max_image_file_bytes, too_large, O_NOFOLLOW)));
}

}  // namespace norvala::chat
