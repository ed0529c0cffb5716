/*
 * Reads an image from disk and returns its bytes as base64 text, under two different sets of
 * conditions. read_image_file takes a path from anywhere but demands a known extension and a
 * limited size; read_chat_image instead demands that the file lie in the images folder under the
 * data directory, both as written and after links are resolved. Both refuse a NUL in the path
 * first, then share read_whole_file and base64. Failures come back as error texts.
 */
#include "app/image_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <vector>

#include <sodium.h>

#include "util/os_error.hpp"

namespace norvala::app {
namespace {

// Lower case and without the dot, to match what ascii_lower and extension_of produce.
constexpr std::array<std::string_view, 6> image_extensions = {"png", "jpg", "jpeg", "webp", "gif", "bmp"};

// The text after the last "." of the last component; none for "..", a name without a dot, or a
// name whose only dot leads (".png").
std::string_view extension_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  // Trailing slashes are gone by now, so "/a/b.png/" gives the name "b.png".
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name == "..") return {};
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  // "a.tar.gz" gives "gz", and "photo." gives empty text, which matches no known extension.
  return name.substr(dot + 1);
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  // Taken as unsigned char because tolower is undefined for negative values, which a plain char
  // may hold for bytes above 127.
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

std::string base64(const std::string& bytes) {
  // The library's length counts the terminating NUL: 3 bytes need 5 characters here, and 4 remain
  // after the resize below.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating NUL
  return text;
}

Result<std::string> read_whole_file(const std::filesystem::path& path, int extra_flags = 0) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | extra_flags);
  if (fd < 0) return fail(util::os_error_text(errno));
  std::string bytes;
  struct stat info {};
  // The size only saves reallocations; a failed fstat or a wrong size does no harm, as the loop
  // reads until the end of the file.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      // A signal interrupted the read before any data came, so it is simply tried again.
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int error = errno;
      ::close(fd);
      return fail(util::os_error_text(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return bytes;
}

// The named parts of a path, without the empty and "." parts that spell the same folder.
std::vector<std::string> parts_of(const std::filesystem::path& path) {
  // "/data/./images/" becomes "/", "data", "images". A ".." is kept as a part and not resolved, so
  // callers must deal with it themselves.
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// Whole components, so /data/images2 is not inside /data/images.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto inner = parts_of(path);
  auto outer = parts_of(folder);
  // The length test must come first, since equal reads as many parts from inner as outer has. A
  // folder counts as inside itself.
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

constexpr std::string_view not_allowed = "Недопустимый путь";

// The system calls would end the name at the NUL and open another file.
constexpr std::string_view nul_in_name = "file name contained an unexpected NUL byte";

}  // namespace

Result<std::string> read_image_file(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(nul_in_name));
  auto extension = ascii_lower(extension_of(path));
  if (std::ranges::find(image_extensions, extension) == image_extensions.end())
    return fail("Это не изображение");
  const std::string file(path);
  struct stat info {};
  // Follows links, so the size is that of the target. A file of exactly the limit is still
  // accepted.
  if (::stat(file.c_str(), &info) != 0) return fail(util::os_error_text(errno));
  if (static_cast<std::uintmax_t>(info.st_size) > max_image_file_bytes)
    return fail("Изображение больше 25 МБ");
  auto bytes = read_whole_file(file);
  if (!bytes) return fail(std::move(bytes.error()));
  return base64(*bytes);
}

Result<std::string> read_chat_image(const std::filesystem::path& data_dir, std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(nul_in_name));
  const std::filesystem::path requested(path);
  // The first test looks at the text alone and needs no disk access. Without the ".." check,
  // "/data/images/../x.png" would pass the comparison of parts.
  const auto images = data_dir / "images";
  if (!requested.is_absolute() ||
      std::ranges::any_of(requested, [](const auto& part) { return part == ".."; }) ||
      !lies_inside(requested, images)) {
    return fail(std::string(not_allowed));
  }
  std::error_code error;
  // The folder is resolved as well: if it were itself a link, resolved image paths would never
  // begin with its unresolved name. canonical fails for a path that does not exist, and the
  // error_code form reports that without throwing.
  auto real_images = std::filesystem::canonical(images, error);
  if (error) return fail(util::os_error_text(error));
  auto real_path = std::filesystem::canonical(requested, error);
  if (error) return fail(util::os_error_text(error));
  // A link inside the folder must not lead out of it.
  if (!lies_inside(real_path, real_images)) return fail(std::string(not_allowed));
  // A resolved path does not end in a link, so the flag changes nothing normally; it makes open
  // fail if the last component has become a link since.
  auto bytes = read_whole_file(real_path, O_NOFOLLOW);
  if (!bytes) return fail(std::move(bytes.error()));
  return base64(*bytes);
}

}  // namespace norvala::app
