#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "util/result.hpp"

namespace norvala::util {

// Every file the back end opens by name, reads or writes goes through here, so what must hold
// for all of them is decided in one place. Errors are the system's text.

// An owned file descriptor, closed exactly once.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(UniqueFd&& other) noexcept;
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return m_fd; }
  explicit operator bool() const { return m_fd >= 0; }
  void reset(int fd = -1);
  // Hands the descriptor to a new owner (fdopendir, say); this one closes nothing then.
  [[nodiscard]] int release() { return std::exchange(m_fd, -1); }
  // Closes now and answers what the close reported: a late write error shows here.
  Status close();

 private:
  int m_fd = -1;
};

inline constexpr std::size_t no_size_limit = std::numeric_limits<std::size_t>::max();

// The refusals every name meets here. A NUL would end the name early and open another file.
inline constexpr std::string_view kNulInName = "file name contained an unexpected NUL byte";
inline constexpr std::string_view kNotRegularFile = "Это не обычный файл";
inline constexpr std::string_view kInsideDataFolder = "Нельзя сохранить в папку данных программы";
inline constexpr std::string_view kReadInsideDataFolder = "Нельзя открыть файл из папки данных программы";

// Whether `path` names `folder` or something in it, by whole components (so /data/images2 is not
// inside /data/images), as written: nothing is resolved.
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& folder);

// open(2) with O_CLOEXEC added, so no child process inherits the file.
Result<UniqueFd> open_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// A regular file by a name the caller gave. Opened with O_NONBLOCK and O_NOCTTY too, so a FIFO or
// a device can neither hold the open nor become the terminal, then looked at with fstat: a FIFO,
// device or socket is refused with kNotRegularFile (a FIFO nobody reads from, too), a folder with
// the system's "Is a directory". The descriptor answered blocks again as usual.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path, int flags, mode_t mode = 0);

// The same for a file that may not exist: none then.
Result<std::optional<UniqueFd>> open_file_if_exists(const std::filesystem::path& path, int flags);

// One read into `buffer`: the count of bytes read, 0 at the end. Interrupted reads are retried.
Result<std::size_t> read_some(int fd, std::span<char> buffer);

// Reads until `buffer` is full or the file ends: the count of bytes read.
Result<std::size_t> read_full(int fd, std::span<char> buffer);

Status write_all(int fd, std::string_view bytes);

// The whole of a regular file (open_regular_file). One larger than `max_bytes` is refused with
// the text `too_large` before a byte of it is read, and one that grows meanwhile is read no
// further than that. `open_flags` are added to O_RDONLY (O_NOFOLLOW, say).
Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes,
                              std::string_view too_large = {}, int open_flags = 0);

// The rest of an open file, as read_file reads it: refused with `too_large` past `max_bytes`.
Result<std::string> read_open_file(int fd, std::size_t max_bytes, std::string_view too_large = {});

// Creates the regular file (mode 0666 before the umask) or replaces its content.
Status write_file(const std::filesystem::path& path, std::string_view bytes);

// A name the caller chose (an export, a save) that would lie in `data_dir` or below it, links
// followed, is refused with kInsideDataFolder, so no caller can overwrite the database, its
// journal or a key by naming them. For callers that write through something else.
Status refuse_inside_data_folder(const std::filesystem::path& path, const std::filesystem::path& data_dir);

// write_file through open_caller_file: a name, or a link, that leads into the data folder
// is refused with kInsideDataFolder before anything is made or changed.
Status write_file_outside(const std::filesystem::path& path, std::string_view bytes,
                          const std::filesystem::path& data_dir);

// Caller-named paths are opened once and checked on the descriptor, never checked by name and
// opened again: a link swapped in between cannot lead the open elsewhere. An empty `data_dir`
// names no data folder.

// The place an open descriptor names, as /proc/self/fd tells it.
Result<std::filesystem::path> descriptor_path(int fd);

// A folder held open (O_PATH) so names can be resolved beneath it.
Result<UniqueFd> open_folder(const std::filesystem::path& path);

// Opens `rel` beneath the folder `root_fd`; neither "..", an absolute link nor a link whose
// target lies outside leads out of it (EXDEV then). The kernel's openat2 with RESOLVE_BENEATH,
// or where it has none open_beneath_stepwise. The system's error number on failure. O_CLOEXEC
// and O_NOCTTY are added; O_CREAT belongs to create_beneath.
std::expected<UniqueFd, int> open_beneath(int root_fd, const std::filesystem::path& rel, int flags);

// The same one component after the other with O_NOFOLLOW: a link anywhere is refused (ELOOP),
// and so is "..". For kernels without openat2.
std::expected<UniqueFd, int> open_beneath_stepwise(int root_fd, const std::filesystem::path& rel, int flags);

// Opens the folder `rel` beneath `root_fd`, making every missing one on the way, but none in the
// data folder (`inside_text` then). A way out of the root is refused with `outside_text`.
Result<UniqueFd> make_folders_beneath(int root_fd, const std::filesystem::path& rel,
                                      const std::filesystem::path& data_dir, std::string_view inside_text,
                                      std::string_view outside_text);

// Creates the new regular file `name` in the open folder `folder_fd` for writing, after making
// sure it would not lie in the data folder (`inside_text` then). A name already taken, a link
// included, is the system's "File exists".
Result<UniqueFd> create_beneath(int folder_fd, const std::string& name, mode_t mode,
                                const std::filesystem::path& data_dir, std::string_view inside_text);

// create_beneath under the first name `names(0)`, `names(1)`, … that is not taken.
Result<UniqueFd> create_beneath_under_free_name(int folder_fd, const std::function<std::string(int)>& names,
                                                mode_t mode, const std::filesystem::path& data_dir,
                                                std::string_view inside_text);

// What must hold for an opened caller's file before a byte of it is read or written: a regular
// file (kNotRegularFile; a folder the system's "Is a directory") whose place is not in the data
// folder (`inside_text`). Blocking mode is restored on the descriptor.
Status check_opened_file(int fd, const std::filesystem::path& data_dir, std::string_view inside_text);

// A free path the caller named, opened race-free: the folder above it is opened and checked, the
// last component is opened with O_NOFOLLOW, and a link there is followed by hand, its target
// checked before it is opened. With O_CREAT a file is created only where the data folder rule
// allows; with O_TRUNC it is emptied only once it has been checked (check_opened_file).
Result<UniqueFd> open_caller_file(const std::filesystem::path& path, int flags, mode_t mode,
                                  const std::filesystem::path& data_dir, std::string_view inside_text);

// Creates a file that did not exist and writes it whole; a file that could not be written whole
// is removed again. A name already taken is an error ("File exists").
Status write_new_file(const std::filesystem::path& path, std::string_view bytes, mode_t mode);

// The same under the first name `names(0)`, `names(1)`, … that is not taken; answers that name.
Result<std::filesystem::path> write_new_file_under_free_name(
    const std::function<std::filesystem::path(int)>& names, std::string_view bytes, mode_t mode);

enum class Sync { no, yes };

// A new file only this user can read, `<prefix>` plus six random characters, written whole (and
// flushed to the disk with Sync::yes) before its name is answered; removed again on failure.
Result<std::filesystem::path> write_private_temp_file(const std::filesystem::path& prefix,
                                                      std::string_view bytes, Sync sync);

}  // namespace norvala::util
