/*
 * Reads key files into wiped memory and replaces private files in one step. Reading trusts neither
 * the size reported at the start nor the file to stay the same: the limit is checked once on that
 * size and again as the bytes come in. Replacing writes a complete temporary file first and then
 * renames it.
 */
#include "policy/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "util/files.hpp"
#include "util/os_error.hpp"

namespace norvala::policy {

Result<SecretText> read_secret_file(const std::filesystem::path& path) {
  const util::UniqueFd fd = NORVALA_TRY(util::open_regular_file(path, O_RDONLY));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(util::os_error_text(errno));
  if (static_cast<std::uintmax_t>(info.st_size) > max_key_file_bytes) return fail(std::string(key_file_too_large));

  // Sized from the file up front; should the file grow meanwhile, the bytes move to a larger
  // buffer and the old one is zeroed, never reallocated behind our back.
  SecretText content(std::string(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0) + 1, '\0'));
  std::size_t filled = 0;
  for (;;) {
    std::string& buffer = content.text();
    filled += NORVALA_TRY(util::read_full(fd.get(), std::span(buffer).subspan(filled)));
    // A buffer left partly empty means the end of the file. The spare byte makes this work in one
    // pass: 65 bytes get a buffer of 66, and 65 < 66 stops.
    if (filled < buffer.size()) break;
    if (filled > max_key_file_bytes) return fail(std::string(key_file_too_large));
    // Capped at one byte over the limit, so a full buffer of that size proves the file too large.
    SecretText larger(std::string(std::min<std::size_t>(buffer.size() * 2, max_key_file_bytes + 1), '\0'));
    std::memcpy(larger.text().data(), buffer.data(), filled);
    content = std::move(larger);
  }
  std::string& buffer = content.text();
  std::memset(buffer.data() + filled, 0, buffer.size() - filled);
  buffer.resize(filled);
  return content;
}

Status replace_private_file(const std::filesystem::path& path, std::string_view content) {
  const auto temporary =
      NORVALA_TRY(util::write_private_temp_file(path.string() + ".", content, util::Sync::yes));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // Saved first, since unlink may overwrite errno.
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail(util::os_error_text(error));
  }
  return {};
}

}  // namespace norvala::policy
