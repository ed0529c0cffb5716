#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <expected>
#include <system_error>
#include <utility>
#include <vector>

#include "util/os_error.hpp"

namespace norvala::util {
namespace {

Status write_and_close(UniqueFd fd, std::string_view bytes) {
  NORVALA_TRY_VOID(write_all(fd.get(), bytes));
  return fd.close();
}

void remove_quietly(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

bool has_nul(const std::filesystem::path& path) { return path.native().find('\0') != std::string::npos; }

// The one open(2) of a file by name: the descriptor, or the system's error number (EINVAL for a
// name with a NUL, which the callers answer with kNulInName).
std::expected<UniqueFd, int> open_descriptor(const std::filesystem::path& path, int flags, mode_t mode) {
  if (has_nul(path)) return std::unexpected(EINVAL);
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

std::string open_error_text(const std::filesystem::path& path, int error) {
  if (has_nul(path)) return std::string(kNulInName);
  return os_error_text(error);
}

// The named parts of a path, without the empty and "." parts that spell the same folder.
std::vector<std::string> parts_of(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// Written: true; the name is taken: false.
Result<bool> create_and_write(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (has_nul(path)) return fail(std::string(kNulInName));
  auto fd = open_descriptor(path, O_WRONLY | O_CREAT | O_EXCL, mode);
  if (!fd) {
    if (fd.error() == EEXIST) return false;
    return fail(os_error_text(fd.error()));
  }
  if (auto written = write_and_close(std::move(*fd), bytes); !written) {
    remove_quietly(path);
    return fail(std::move(written.error()));
  }
  return true;
}

}  // namespace

bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = parts_of(path);
  const auto outer = parts_of(folder);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.m_fd, -1));
  return *this;
}

void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

Status UniqueFd::close() {
  const int fd = std::exchange(m_fd, -1);
  if (fd >= 0 && ::close(fd) != 0) return fail(os_error_text(errno));
  return {};
}

Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode) {
  auto fd = open_descriptor(path, flags, mode);
  if (!fd) return fail(open_error_text(path, fd.error()));
  return std::move(*fd);
}

Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode) {
  auto fd = open_descriptor(path, flags | O_NONBLOCK | O_NOCTTY, mode);
  // Opening a FIFO for writing without waiting fails when nobody reads from it.
  if (!fd && fd.error() == ENXIO) return fail(std::string(kNotRegularFile));
  if (!fd) return fail(open_error_text(path, fd.error()));
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return fail(os_error_text(errno));
  // Reading a folder fails with this text anyway; the system's own words stay.
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  const int status_flags = ::fcntl(fd->get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(fd->get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
    return fail(os_error_text(errno));
  return std::move(*fd);
}

Result<std::optional<UniqueFd>> open_file_if_exists(const std::filesystem::path& path, int flags) {
  auto fd = open_descriptor(path, flags, 0);
  if (!fd) {
    if (fd.error() == ENOENT) return std::nullopt;
    return fail(open_error_text(path, fd.error()));
  }
  return std::optional<UniqueFd>(std::move(*fd));
}

Result<std::size_t> read_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return fail(os_error_text(errno));
  }
}

Result<std::size_t> read_full(int fd, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = NORVALA_TRY(read_some(fd, buffer.subspan(filled)));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                              std::string_view too_large, int open_flags) {
  const UniqueFd fd = NORVALA_TRY(open_regular_file(path, O_RDONLY | open_flags));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  const auto size = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0);
  if (size > max_bytes) return fail(std::string(too_large));
  // Sized from the file, one byte more to see its end at once; a file that grows meanwhile is
  // read on in larger steps, up to the limit.
  std::string bytes(size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    const std::size_t got = NORVALA_TRY(read_full(fd.get(), std::span(bytes).subspan(filled)));
    filled += got;
    if (filled < bytes.size()) break;
    if (filled > max_bytes) return fail(std::string(too_large));
    bytes.resize(std::min(bytes.size() * 2, max_bytes == no_size_limit ? max_bytes : max_bytes + 1));
  }
  bytes.resize(filled);
  return bytes;
}

Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Emptied only once it is known to be a regular file.
  UniqueFd fd = NORVALA_TRY(open_regular_file(path, O_WRONLY | O_CREAT, 0666));
  if (::ftruncate(fd.get(), 0) != 0) return fail(os_error_text(errno));
  return write_and_close(std::move(fd), bytes);
}

Status refuse_inside_data_folder(const std::filesystem::path& path, const std::filesystem::path& data_dir) {
  if (has_nul(path)) return fail(std::string(kNulInName));
  std::error_code target_error;
  std::error_code folder_error;
  const auto target = std::filesystem::weakly_canonical(path, target_error);
  const auto folder = std::filesystem::weakly_canonical(data_dir, folder_error);
  if (target_error) return fail(os_error_text(target_error));
  if (!folder_error && lies_inside(target, folder)) return fail(std::string(kInsideDataFolder));
  return {};
}

Status write_file_outside(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& data_dir) {
  NORVALA_TRY_VOID(refuse_inside_data_folder(path, data_dir));
  return write_file(path, bytes);
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (!NORVALA_TRY(create_and_write(path, bytes, mode))) return fail(os_error_text(EEXIST));
  return {};
}

Result<std::filesystem::path> write_new_file_under_free_name(
    const std::function<std::filesystem::path(int)>& names, std::string_view bytes, mode_t mode) {
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = names(attempt);
    if (NORVALA_TRY(create_and_write(path, bytes, mode))) return path;
  }
}

Result<std::filesystem::path> write_private_temp_file(const std::filesystem::path& prefix,
                                                      std::string_view bytes, Sync sync) {
  std::string path = prefix.string() + "XXXXXX";
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  Status written = write_all(fd.get(), bytes);
  if (written && sync == Sync::yes && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
  if (written) written = fd.close();
  if (!written) {
    remove_quietly(path);
    return fail(std::move(written.error()));
  }
  return std::filesystem::path(std::move(path));
}

}  // namespace norvala::util
