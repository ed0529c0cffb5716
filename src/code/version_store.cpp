/*
 * Overwrites project files while keeping the replaced bytes as time-stamped copies under the
 * project root, and lists, reads and writes back those copies. A write takes one process-wide
 * lock, opens the existing file once, copies from that descriptor into the version folder, then
 * truncates and refills through the same descriptor. Restoring is a read followed by such a write.
 * Listing and reading take no lock.
 */
#include "code/version_store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "code/project_files.hpp"
#include "code/project_open.hpp"
#include "code/project_paths.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyStep = 1 << 20;

// Writes run as tasks, side by side: one at a time, so each version is the content exactly one
// write replaced and none is lost between two.
std::mutex g_write_mutex;

// Escaping '_' leaves "__" to stand for a separator, and escaping '%' keeps a literal "%5F" apart
// from an escaped '_': "src/a_b.c" gives "src__a%5Fb.c", while "%5F" gives "%255F".
std::string history_key(std::string_view rel) {
  std::string key;
  for (char c : rel) {
    if (c == '%') {
      key += "%25";
    } else if (c == '_') {
      key += "%5F";
    } else if (c == '/' || c == '\\') {
      key += "__";
    } else {
      key += c;
    }
  }
  return key;
}

// The version folder relative to the root, as names beneath the root's descriptor are given.
std::string history_rel(std::string_view rel) { return ".norvala/history/" + history_key(rel); }

// "2026-03-07_09-05-41.207": byte order is time order while the local clock runs forward.
std::string version_stamp() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::tm local{};
  ::localtime_r(&now.tv_sec, &local);
  // Each field is zero-padded to a fixed width, which the byte order relies on; 207,999,999 ns is
  // cut to 207.
  return fmt::format("{:%Y-%m-%d_%H-%M-%S}.{:03}", local, now.tv_nsec / 1'000'000);
}

// Plain reads and writes where the kernel cannot copy between the two files itself.
Status copy_by_reading(int from, int to, off_t offset, off_t size) {
  std::string buffer(kCopyStep, '\0');
  while (offset < size) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(util::os_error_text(errno));
    if (got == 0) break;
    NORVALA_TRY_VOID(util::write_all(to, std::string_view(buffer.data(), static_cast<std::size_t>(got))));
    offset += got;
  }
  return {};
}

// The first `size` bytes of `from` onto `to` without moving `from`'s offset, in the kernel where it can.
Status copy_content(int from, int to, off_t size) {
  off_t offset = 0;
  while (offset < size) {
    // The kernel advances this `offset` and leaves `from`'s own alone, while the null lets `to`'s
    // own move on, so a later fallback resumes both sides at the first byte not yet copied.
    const ssize_t copied =
        ::copy_file_range(from, &offset, to, nullptr, static_cast<std::size_t>(size - offset), 0);
    if (copied > 0) continue;
    if (copied == 0) return {};
    if (errno == EINTR) continue;
    // These say the kernel cannot copy between this pair of files, for example across file systems
    // (EXDEV). A full disk would stop plain writes too.
    if (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
      return copy_by_reading(from, to, offset, size);
    return fail(util::os_error_text(errno));
  }
  return {};
}

Result<PreviousVersion> save_version(const std::string& root, int root_fd, std::string_view rel, int file_fd,
                                     const fs::path& data_dir) {
  struct stat info {};
  if (::fstat(file_fd, &info) != 0) return fail(util::os_error_text(errno));
  if (static_cast<std::size_t>(info.st_size) > kLargestProjectFile) return PreviousVersion::too_large;
  const std::string store = history_rel(rel);
  const util::UniqueFd dir = NORVALA_TRY(util::make_folders_beneath(
      root_fd, store, data_dir, util::kInsideDataFolder, outside_project_text(project_rel_path(root, history_dir(root, rel)))));
  const std::string stamp = version_stamp();
  // Two saves in one millisecond: the second gets "-001" and so on, after the first in byte order.
  std::string name;
  // Leaves the last name tried in `name`, so a failed copy can be unlinked below.
  const auto names = [&](int attempt) {
    name = attempt == 0 ? stamp : fmt::format("{}-{:03}", stamp, attempt);
    return name;
  };
  util::UniqueFd version = NORVALA_TRY(
      util::create_beneath_under_free_name(dir.get(), names, 0666, data_dir, util::kInsideDataFolder));
  Status copied = copy_content(file_fd, version.get(), info.st_size);
  // Some file systems report a failed write only at close, so the version counts as kept after
  // that; a partial one is removed.
  if (copied) copied = version.close();
  if (!copied) {
    ::unlinkat(dir.get(), name.c_str(), 0);
    return fail(std::move(copied.error()));
  }
  return PreviousVersion::kept;
}

Status replace_content(util::UniqueFd fd, std::string_view content) {
  // Truncating does not move the descriptor's offset. The content starts at byte 0 because
  // copy_content read through its own offset; otherwise zero bytes would fill the gap before it.
  if (::ftruncate(fd.get(), 0) != 0) return fail(util::os_error_text(errno));
  NORVALA_TRY_VOID(util::write_all(fd.get(), content));
  return fd.close();
}

Result<util::UniqueFd> create_project_file(int root_fd, const std::string& rel, const fs::path& data_dir) {
  const fs::path path(rel);
  const util::UniqueFd folder = NORVALA_TRY(util::make_folders_beneath(
      root_fd, path.parent_path(), data_dir, util::kInsideDataFolder, outside_project_text(rel)));
  return util::create_beneath(folder.get(), path.filename().string(), 0666, data_dir, util::kInsideDataFolder);
}

}  // namespace

// Names the same folder as history_rel, so the two must change together.
fs::path history_dir(const std::string& root, std::string_view rel) {
  return fs::path(root) / ".norvala" / "history" / history_key(rel);
}

Result<PreviousVersion> write_project_file(const std::string& root, std::string_view rel, std::string_view content,
                                           const fs::path& data_dir) {
  const std::string resolved = NORVALA_TRY(resolve_project_rel(root, rel));
  const util::UniqueFd root_fd = NORVALA_TRY(util::open_folder(root));
  // Taken before the file is looked for: of two tasks writing the same new path, the second then
  // finds the first one's file and keeps it as a version.
  const std::lock_guard lock(g_write_mutex);
  auto existing =
      NORVALA_TRY(open_existing_project_file(root_fd.get(), resolved, O_RDWR, data_dir, util::kInsideDataFolder));
  if (!existing) {
    NORVALA_TRY_VOID(replace_content(NORVALA_TRY(create_project_file(root_fd.get(), resolved, data_dir)), content));
    return PreviousVersion::none;
  }
  // The folder comes from `rel`, not `resolved`, since list_versions and read_version use the
  // caller's spelling too. A too_large result lets the write below go on; an error does not.
  const PreviousVersion previous = NORVALA_TRY(save_version(root, root_fd.get(), rel, existing->get(), data_dir));
  NORVALA_TRY_VOID(replace_content(std::move(*existing), content));
  return previous;
}

std::vector<std::string> list_versions(const std::string& root, std::string_view rel) {
  std::vector<std::string> names;
  const auto root_fd = util::open_folder(root);
  if (!root_fd) return names;
  const auto listing = open_project_listing(root_fd->get(), history_rel(rel));
  if (!listing) return names;
  while (const dirent* entry = ::readdir(listing->get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.push_back(util::repair_utf8(name));
  }
  std::ranges::sort(names, std::greater<>());
  return names;
}

Result<std::string> read_version(const std::string& root, std::string_view rel, std::string_view version,
                                 const fs::path& data_dir) {
  std::string name;
  for (char c : version) {
    // "../x" becomes "..x", a single name looked up in the version folder.
    if (c != '/' && c != '\\') name += c;
  }
  const util::UniqueFd root_fd = NORVALA_TRY(util::open_folder(root));
  const std::string path = history_rel(rel) + "/" + name;
  auto fd = NORVALA_TRY(
      open_existing_project_file(root_fd.get(), path, O_RDONLY, data_dir, util::kReadInsideDataFolder));
  if (!fd) return fail(util::os_error_text(ENOENT));
  std::string text = NORVALA_TRY(util::read_open_file(fd->get(), kLargestProjectFile, kFileTooLarge));
  // Versions are raw copies, so one of a binary file can be stored and listed yet refused here.
  if (!util::is_utf8(text)) return fail(std::string(kVersionNotUtf8));
  return text;
}

Result<PreviousVersion> restore_version(const std::string& root, std::string_view rel, std::string_view version,
                                        const fs::path& data_dir) {
  // Read without holding the lock: write_project_file takes it, and one thread cannot lock a
  // std::mutex twice.
  const std::string content = NORVALA_TRY(read_version(root, rel, version, data_dir));
  return write_project_file(root, rel, content, data_dir);
}

}  // namespace norvala::code
