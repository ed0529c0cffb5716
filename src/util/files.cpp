/*
 * Opens, creates, reads and writes files through descriptors, so checks can apply to the object
 * really opened and not to a name that may change. The basic opens answer the raw error number,
 * which lets callers branch on EEXIST, ENOENT or ELOOP before turning it into text. The creating
 * functions that take a data folder find the real path of the open parent through /proc/self/fd
 * and compare it by components before anything is made. UniqueFd carries ownership from step to
 * step, and writers end with its close(), whose result reports late write errors.
 */
#include "util/files.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <expected>
#include <system_error>
#include <utility>
#include <vector>

#include "util/os_error.hpp"

namespace norvala::util {
namespace {

// Takes the descriptor by value, so a failed write closes it too, through the destructor; after a
// full write the result of close() is the answer.
Status write_and_close(UniqueFd fd, std::string_view bytes) {
  NORVALA_TRY_VOID(write_all(fd.get(), bytes));
  return fd.close();
}

// For callers that already hold the error to report: a failed removal must not replace it.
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

// EINVAL alone is ambiguous, as the kernel gives it for bad flags too, so the path is looked at
// again to tell the two cases apart.
std::string open_error_text(const std::filesystem::path& path, int error) {
  if (has_nul(path)) return std::string(kNulInName);
  return os_error_text(error);
}

// The named parts of a path, without the empty and "." parts that spell the same folder.
std::vector<std::string> parts_of(const std::filesystem::path& path) {
  std::vector<std::string> parts;
  for (const auto& part : path) {
    // A trailing slash yields an empty last part, so "/data/images/" and "/data/./images" both
    // become "/", "data", "images". ".." is kept, because open_beneath_stepwise must see it to
    // refuse it.
    if (!part.empty() && part != ".") parts.push_back(part.string());
  }
  return parts;
}

// As many links as the kernel follows in one path before it answers ELOOP.
constexpr int kMostLinks = 40;

// The data folder as the descriptors' real paths spell it; none when there is no data folder.
std::optional<std::filesystem::path> data_folder_place(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return std::nullopt;
  std::error_code error;
  // Resolves the links in the part that exists and appends the rest, so a data folder not made yet
  // can still be compared with descriptor paths.
  auto place = std::filesystem::weakly_canonical(data_dir, error);
  // The check stays on with the path as spelled; answering none here would switch it off.
  if (error) return data_dir.lexically_normal();
  return place;
}

// Expects `place` to be resolved already, by descriptor_path or weakly_canonical, because the
// comparison itself is only textual. Without a data folder the answer is false.
bool inside_data_folder(const std::filesystem::path& place, const std::filesystem::path& data_dir) {
  const auto folder = data_folder_place(data_dir);
  return folder && lies_inside(place, *folder);
}

// One plain name of a folder's entry: no separator, and neither "." nor "..".
bool is_plain_name(const std::string& name) {
  // A separator would let openat walk on from the held folder; a name that passes is looked up as
  // an entry of that folder.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Looks the name up in a held folder, so a parent renamed or swapped meanwhile does not change
// where it lands. It does not test for a NUL itself: create_if_free, open_beneath_stepwise and
// open_caller_file do that before they call it.
std::expected<UniqueFd, int> openat_plain(int folder_fd, const std::string& name, int flags, mode_t mode = 0) {
  const int fd = ::openat(folder_fd, name.c_str(), flags | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(errno);
  return UniqueFd(fd);
}

// O_PATH takes no other flag but these; everything else gets O_NOCTTY too.
int with_open_defaults(int flags) {
  // openat2 answers EINVAL for flags that open(2) would quietly ignore beside O_PATH, so they are
  // masked off here.
  if ((flags & O_PATH) != 0) return flags & (O_PATH | O_DIRECTORY | O_NOFOLLOW);
  return flags | O_NOCTTY;
}

Result<std::string> link_target(int folder_fd, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder_fd, name.c_str(), target.data(), target.size());
  // EINVAL from readlinkat means the entry is no link. The caller comes here after an open failed
  // with ELOOP, so a link replaced in between is reported as that ELOOP.
  if (length < 0) return fail(os_error_text(errno == EINVAL ? ELOOP : errno));
  // readlinkat writes no terminating NUL; only the returned length tells where the target ends.
  target.resize(static_cast<std::size_t>(length));
  return target;
}

// The new file, or none when the name is taken.
Result<std::optional<UniqueFd>> create_if_free(int folder_fd, const std::string& name, mode_t mode,
                                               const std::filesystem::path& data_dir, std::string_view inside_text) {
  if (name.find('\0') != std::string::npos) return fail(std::string(kNulInName));
  if (!is_plain_name(name)) return fail(os_error_text(EINVAL));
  const auto folder = NORVALA_TRY(descriptor_path(folder_fd));
  // The open folder's real path plus the plain name is where the file would appear, so the refusal
  // comes before the create can leave anything behind.
  if (inside_data_folder(folder / name, data_dir)) return fail(std::string(inside_text));
  // O_EXCL makes the create itself the test for a free name: an entry of that name, even a
  // dangling link, gives EEXIST, with no gap between looking and creating.
  auto fd = openat_plain(folder_fd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY, mode);
  // Taken is no failure yet: create_beneath makes it one, while create_beneath_under_free_name
  // goes on to the next name.
  if (!fd && fd.error() == EEXIST) return std::nullopt;
  if (!fd) return fail(os_error_text(fd.error()));
  return std::optional<UniqueFd>(std::move(*fd));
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
    // A file that was there before took the EEXIST branch above, so the partial file removed here
    // is the one this call made.
    remove_quietly(path);
    return fail(std::move(written.error()));
  }
  return true;
}

}  // namespace

// The size test comes first because std::equal reads as many parts of `inner` as `outer` has.
// /data/images/a.png has 4 parts, the first 3 equal to those of /data/images, so it lies inside;
// /data/images2 differs in the third. A folder without parts would contain everything, so
// data_folder_place answers none for an empty one.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const auto inner = parts_of(path);
  const auto outer = parts_of(folder);
  return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

// The source is left with -1, so its destructor closes nothing.
UniqueFd::UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(std::exchange(other.m_fd, -1));
  return *this;
}

// Closes the old descriptor without reporting an error; a writer that must know whether its bytes
// arrived uses close(). `fd` must not be the number already held, which would be closed and then
// kept.
void UniqueFd::reset(int fd) {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = fd;
}

Status UniqueFd::close() {
  // Ownership is given up before the close, because Linux frees the descriptor even when close
  // fails; a second close could hit a number another thread has been given since.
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
  // The flags are read back first so that only O_NONBLOCK is cleared and others, O_APPEND for one,
  // stay.
  const int status_flags = ::fcntl(fd->get(), F_GETFL);
  if (status_flags < 0 || ::fcntl(fd->get(), F_SETFL, status_flags & ~O_NONBLOCK) != 0)
    return fail(os_error_text(errno));
  return std::move(*fd);
}

Result<std::optional<UniqueFd>> open_file_if_exists(const std::filesystem::path& path, int flags) {
  auto fd = open_descriptor(path, flags, 0);
  if (!fd) {
    // A missing parent folder or a dangling link gives ENOENT too and counts as absent; a lack of
    // permission or a NUL in the name stays an error.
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

// One read may bring less than asked, so reads are repeated. A count below buffer.size() therefore
// means the end of the file, which read_open_file relies on.
Result<std::size_t> read_full(int fd, std::span<char> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const std::size_t got = NORVALA_TRY(read_some(fd, buffer.subspan(filled)));
    if (got == 0) break;
    filled += got;
  }
  return filled;
}

// A write may take only part of the bytes, so the view is shortened by what was taken: if 4 of 10
// are written, the next call gets the last 6. After a failure some of the bytes may already be in
// the file, and the caller decides what becomes of it.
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
  return read_open_file(fd.get(), max_bytes, too_large);
}

Result<std::string> read_open_file(int fd, std::size_t max_bytes, std::string_view too_large) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  // A size of 0, usual for files under /proc, does not prove there is no content: the buffer then
  // starts at 1 byte and grows in the loop.
  const auto size = static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 0);
  if (size > max_bytes) return fail(std::string(too_large));
  // Sized from the file, one byte more to see its end at once; a file that grows meanwhile is
  // read on in larger steps, up to the limit.
  std::string bytes(size + 1, '\0');
  std::size_t filled = 0;
  for (;;) {
    const std::size_t got = NORVALA_TRY(read_full(fd, std::span(bytes).subspan(filled)));
    filled += got;
    // Room left over means the file ended: 100 bytes in their buffer of 101 stop here in the first
    // round.
    if (filled < bytes.size()) break;
    if (filled > max_bytes) return fail(std::string(too_large));
    // One byte over the limit is enough to prove it was passed. With a limit of 10 and a file of 4
    // bytes that keeps growing, the buffer goes 5, 10, 11, and an 11th byte is refused above.
    // Without a limit the + 1 would wrap to 0.
    bytes.resize(std::min(bytes.size() * 2, max_bytes == no_size_limit ? max_bytes : max_bytes + 1));
  }
  bytes.resize(filled);
  return bytes;
}

// Rewrites in place, so the file's permissions and hard links stay; unlike write_new_file it
// removes nothing when the write fails.
Status write_file(const std::filesystem::path& path, std::string_view bytes) {
  // Emptied only once it is known to be a regular file.
  UniqueFd fd = NORVALA_TRY(open_regular_file(path, O_WRONLY | O_CREAT, 0666));
  if (::ftruncate(fd.get(), 0) != 0) return fail(os_error_text(errno));
  return write_and_close(std::move(fd), bytes);
}

Status refuse_inside_data_folder(const std::filesystem::path& path, const std::filesystem::path& data_dir) {
  if (has_nul(path)) return fail(std::string(kNulInName));
  std::error_code target_error;
  // An export's file often does not exist yet, so the weak form is used: it resolves what exists
  // and keeps the rest as written. A path that cannot be resolved is refused, since its place
  // cannot be compared.
  const auto target = std::filesystem::weakly_canonical(path, target_error);
  if (target_error) return fail(os_error_text(target_error));
  if (inside_data_folder(target, data_dir)) return fail(std::string(kInsideDataFolder));
  return {};
}

Status write_file_outside(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& data_dir) {
  UniqueFd fd = NORVALA_TRY(open_caller_file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666, data_dir, kInsideDataFolder));
  return write_and_close(std::move(fd), bytes);
}

Result<std::filesystem::path> descriptor_path(int fd) {
  // The kernel spells the held object's path as it is now, with links resolved. If that cannot be
  // read, callers pass the error on and do not skip their data folder check.
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string place(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), place.data(), place.size());
  if (length < 0) return fail(os_error_text(errno));
  place.resize(static_cast<std::size_t>(length));
  return std::filesystem::path(std::move(place));
}

Result<UniqueFd> open_folder(const std::filesystem::path& path) {
  // The parent of a bare name such as "a.txt" is an empty path, which open(2) would answer with
  // ENOENT; it means the current folder.
  auto fd = open_descriptor(path.empty() ? std::filesystem::path(".") : path, O_PATH | O_DIRECTORY, 0);
  if (!fd) return fail(open_error_text(path, fd.error()));
  return std::move(*fd);
}

std::expected<UniqueFd, int> open_beneath(int root_fd, const std::filesystem::path& rel, int flags) {
  if (has_nul(rel)) return std::unexpected(EINVAL);
  // Zeroed, so that mode stays 0: openat2 answers EINVAL for a mode given without a flag that
  // creates.
  open_how how{};
  how.flags = static_cast<std::uint64_t>(with_open_defaults(flags) | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* name = rel.empty() ? "." : rel.c_str();
  for (;;) {
    const long fd = ::syscall(SYS_openat2, root_fd, name, &how, sizeof how);
    if (fd >= 0) return UniqueFd(static_cast<int>(fd));
    // EAGAIN: a rename elsewhere raced the lookup; the kernel asks for another try.
    if (errno == EAGAIN || errno == EINTR) continue;
    // The fallback is stricter: a link that stays beneath the root is followed by openat2 but
    // refused there.
    if (errno == ENOSYS) return open_beneath_stepwise(root_fd, rel, flags);
    return std::unexpected(errno);
  }
}

std::expected<UniqueFd, int> open_beneath_stepwise(int root_fd, const std::filesystem::path& rel, int flags) {
  if (has_nul(rel)) return std::unexpected(EINVAL);
  const auto parts = parts_of(rel);
  // Refused even where it would stay inside, as in "a/../b". EXDEV is also what RESOLVE_BENEATH
  // gives for a way out, so callers need to know one number only.
  if (std::ranges::find(parts, "..") != parts.end()) return std::unexpected(EXDEV);
  if (parts.empty()) return openat_plain(root_fd, ".", with_open_defaults(flags));
  UniqueFd folder;
  // Only a number: `folder` owns the latest folder opened on the way, and root_fd stays the
  // caller's to close.
  int current = root_fd;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // O_PATH with O_NOFOLLOW opens a link itself, which is refused here like every link.
    auto next = openat_plain(current, parts[i], O_PATH | O_NOFOLLOW);
    if (!next) return std::unexpected(next.error());
    struct stat info {};
    if (::fstat(next->get(), &info) != 0) return std::unexpected(errno);
    if (S_ISLNK(info.st_mode)) return std::unexpected(ELOOP);
    if (!S_ISDIR(info.st_mode)) return std::unexpected(ENOTDIR);
    // The move closes the previous folder, which is no longer needed once `next` has been opened
    // from it.
    folder = std::move(*next);
    current = folder.get();
  }
  // The last part gets the caller's flags; with O_NOFOLLOW a link there fails with ELOOP when
  // opened for reading or writing.
  return openat_plain(current, parts.back(), with_open_defaults(flags) | O_NOFOLLOW);
}

Result<UniqueFd> make_folders_beneath(int root_fd, const std::filesystem::path& rel,
                                      const std::filesystem::path& data_dir, std::string_view inside_text,
                                      std::string_view outside_text) {
  const auto refusal = [&](int error) { return fail(error == EXDEV ? std::string(outside_text) : os_error_text(error)); };
  // An own descriptor of the root, so `current` can be replaced and returned without touching
  // root_fd; an empty `rel` answers this one.
  auto current = open_beneath(root_fd, ".", O_PATH | O_DIRECTORY);
  if (!current) return refusal(current.error());
  std::filesystem::path prefix;
  for (const auto& part : parts_of(rel)) {
    prefix /= part;
    // Resolved from the root again each time and not from `current`, so a link to a sibling folder
    // still counts as beneath: for a/b/c the lookups are a, a/b and a/b/c.
    auto next = open_beneath(root_fd, prefix, O_PATH | O_DIRECTORY);
    if (!next && next.error() == ENOENT) {
      if (inside_data_folder(NORVALA_TRY(descriptor_path(current->get())) / part, data_dir))
        return fail(std::string(inside_text));
      // EEXIST means that somebody else made the folder meanwhile or that the name is a dangling
      // link; the open that follows decides which.
      if (::mkdirat(current->get(), part.c_str(), 0777) != 0 && errno != EEXIST) return refusal(errno);
      next = open_beneath(root_fd, prefix, O_PATH | O_DIRECTORY);
    }
    if (!next) return refusal(next.error());
    current = std::move(next);
  }
  return std::move(*current);
}

Result<UniqueFd> create_beneath(int folder_fd, const std::string& name, mode_t mode,
                                const std::filesystem::path& data_dir, std::string_view inside_text) {
  auto created = NORVALA_TRY(create_if_free(folder_fd, name, mode, data_dir, inside_text));
  if (!created) return fail(os_error_text(EEXIST));
  return std::move(*created);
}

Result<UniqueFd> create_beneath_under_free_name(int folder_fd, const std::function<std::string(int)>& names,
                                                mode_t mode, const std::filesystem::path& data_dir,
                                                std::string_view inside_text) {
  // There is no upper bound, so `names` must give a new name for each attempt. An error other than
  // a taken name ends the loop.
  for (int attempt = 0;; ++attempt) {
    auto created = NORVALA_TRY(create_if_free(folder_fd, names(attempt), mode, data_dir, inside_text));
    if (created) return std::move(*created);
  }
}

Status check_opened_file(int fd, const std::filesystem::path& data_dir, std::string_view inside_text) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  if (S_ISDIR(info.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(std::string(kNotRegularFile));
  // Asks where the opened file really is, which also catches a rename between the check by name
  // and the open.
  if (inside_data_folder(NORVALA_TRY(descriptor_path(fd)), data_dir)) return fail(std::string(inside_text));
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags < 0 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) != 0) return fail(os_error_text(errno));
  return {};
}

Result<UniqueFd> open_caller_file(const std::filesystem::path& path, int flags, mode_t mode,
                                  const std::filesystem::path& data_dir, std::string_view inside_text) {
  if (has_nul(path)) return fail(std::string(kNulInName));
  const bool empty_it = (flags & O_TRUNC) != 0;
  // O_TRUNC would act inside the open, before the checks, so it is held back and done by ftruncate
  // once they have passed.
  const int open_flags = (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  std::filesystem::path current = path;
  // The first round takes the caller's name, each later one a link's target: 40 links are
  // followed, and a 41st, or a circle of links, ends in ELOOP.
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::string name = current.filename().string();
    if (!is_plain_name(name)) {
      // "dir/", "." or "..": a folder, which is never a caller's file.
      const UniqueFd folder = NORVALA_TRY(open_folder(current));
      if (inside_data_folder(NORVALA_TRY(descriptor_path(folder.get())), data_dir)) return fail(std::string(inside_text));
      return fail(os_error_text(EISDIR));
    }
    // Links among the parent folders are followed by this open; the check below then uses the
    // place where they led.
    const UniqueFd folder = NORVALA_TRY(open_folder(current.parent_path()));
    const auto folder_place = NORVALA_TRY(descriptor_path(folder.get()));
    if (inside_data_folder(folder_place / name, data_dir)) return fail(std::string(inside_text));
    auto fd = openat_plain(folder.get(), name, open_flags, mode);
    if (fd) {
      NORVALA_TRY_VOID(check_opened_file(fd->get(), data_dir, inside_text));
      if (empty_it && ::ftruncate(fd->get(), 0) != 0) return fail(os_error_text(errno));
      return std::move(*fd);
    }
    // Opening a FIFO for writing without waiting fails when nobody reads from it.
    if (fd.error() == ENXIO) return fail(std::string(kNotRegularFile));
    if (fd.error() != ELOOP) return fail(os_error_text(fd.error()));
    // The last component is a link: its target is checked as a name of its own before it is opened.
    const std::filesystem::path target = NORVALA_TRY(link_target(folder.get(), name));
    // A relative target counts from the folder that holds the link: "../x" in /home/u becomes
    // /home/u/../x, and the next round resolves its parent.
    current = target.is_absolute() ? target : folder_place / target;
  }
  return fail(os_error_text(ELOOP));
}

Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode) {
  if (!NORVALA_TRY(create_and_write(path, bytes, mode))) return fail(os_error_text(EEXIST));
  return {};
}

Result<std::filesystem::path> write_new_file_under_free_name(
    const std::function<std::filesystem::path(int)>& names, std::string_view bytes, mode_t mode) {
  // Unbounded like create_beneath_under_free_name: `names` must not repeat a taken name forever.
  for (int attempt = 0;; ++attempt) {
    std::filesystem::path path = names(attempt);
    if (NORVALA_TRY(create_and_write(path, bytes, mode))) return path;
  }
}

Result<std::filesystem::path> write_private_temp_file(const std::filesystem::path& prefix,
                                                      std::string_view bytes, Sync sync) {
  // mkostemp replaces the six X in place, so `path` then holds the real name; it creates the file
  // with mode 0600.
  std::string path = prefix.string() + "XXXXXX";
  UniqueFd fd(::mkostemp(path.data(), O_CLOEXEC));
  if (!fd) return fail(os_error_text(errno));
  Status written = write_all(fd.get(), bytes);
  // The flush needs the open descriptor, so it stands between the last write and the close. Each
  // step runs only if those before it succeeded, which keeps the first error.
  if (written && sync == Sync::yes && ::fsync(fd.get()) != 0) written = fail(os_error_text(errno));
  if (written) written = fd.close();
  if (!written) {
    remove_quietly(path);
    return fail(std::move(written.error()));
  }
  return std::filesystem::path(std::move(path));
}

}  // namespace norvala::util
