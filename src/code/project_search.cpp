#include "code/project_search.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "code/folded_find.hpp"
#include "code/project_paths.hpp"
#include "util/files.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

// The only characters whose lower-case form holds ASCII letters: KELVIN SIGN ("k") and CAPITAL I
// WITH DOT ABOVE ("i" and a combining dot). A line holding one of them is lower-cased whole.
constexpr std::string_view kKelvinSign = "\xE2\x84\xAA";
constexpr std::string_view kCapitalIWithDot = "\xC4\xB0";

// File systems whose files are the kernel's live state: reading one may block for ever (a log
// that waits for the next line) or never end. Their folders are not entered, their files not read.
bool is_kernel_file_system(long type) {
  switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case AUTOFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

bool on_kernel_file_system(int fd) {
  struct statfs info {};
  return ::fstatfs(fd, &info) != 0 || is_kernel_file_system(static_cast<long>(info.f_type));
}

std::size_t usable_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (::sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return static_cast<std::size_t>(std::max(1, CPU_COUNT(&cores)));
}

// The line around `at`: its first byte and the end of its text, without its "\n" and without a
// "\r" before that.
struct LineBounds {
  std::size_t start;
  std::size_t end;
  std::size_t next;
};

LineBounds line_around(std::string_view text, std::size_t line_start, std::size_t at) {
  const std::size_t feed = text.find('\n', at);
  LineBounds line{line_start, feed == std::string_view::npos ? text.size() : feed, 0};
  line.next = line.end + 1;
  if (feed != std::string_view::npos && line.end > line.start && text[line.end - 1] == '\r') --line.end;
  return line;
}

// How the lines of a file are matched against the lower-cased query.
enum class Match {
  nothing,  // a query with a line feed: no line holds one
  folded,   // an ASCII query: found in the bytes as read, ASCII case ignored
  unicode,  // the empty query or one beyond ASCII: each line lower-cased with the Unicode rules
};

// A file met by the walk, in the order met, and what searching it found.
struct Slot {
  std::string path;
  bool is_link = false;
  std::vector<std::string> hits;
  std::size_t bytes = 0;
  bool done = false;
};

class Search {
 public:
  Search(const std::string& root, std::string_view query, const std::filesystem::path& data_dir)
      : m_root(root), m_data_dir(data_dir), m_query(util::to_lower(query)),
        m_slots(std::make_unique<Slot[]>(kMostSearchedFiles + 1)) {
    struct stat info {};
    if (!data_dir.empty() && ::stat(data_dir.c_str(), &info) == 0) m_data_folder = std::pair(info.st_dev, info.st_ino);
    if (m_query.find('\n') != std::string::npos) {
      m_match = Match::nothing;
    } else if (!m_query.empty() && !has_non_ascii(m_query)) {
      m_match = Match::folded;
      m_needle.emplace(m_query);
      m_may_meet_special = m_query.find_first_of("ik") != std::string::npos;
    } else {
      m_match = Match::unicode;
    }
  }

  std::vector<std::string> run() && {
    if (m_match == Match::nothing) return {};
    const auto root = util::open_file(m_root, O_RDONLY | O_DIRECTORY);
    if (!root || on_kernel_file_system(root->get())) return {};
    const std::size_t helpers = usable_cores() - 1;
    m_inline = helpers == 0;
    std::vector<std::jthread> workers;
    workers.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) workers.emplace_back([this] { work(); });
    std::string path = m_root;
    walk(::dup(root->get()), path);
    {
      std::lock_guard lock(m_mutex);
      m_walked = true;
    }
    m_ready.notify_all();
    if (!m_inline) work();
    workers.clear();
    return collect();
  }

 private:
  // The program's own data folder lies inside a project at home or at /: its files are never read.
  bool is_data_folder(int folder_fd) const {
    struct stat info {};
    return folder_fd >= 0 && m_data_folder && ::fstat(folder_fd, &info) == 0 &&
           std::pair(info.st_dev, info.st_ino) == *m_data_folder;
  }

  bool walk_over() {
    std::lock_guard lock(m_mutex);
    return m_stop || m_files > kMostSearchedFiles;
  }

  // Depth first, in the order each listing yields its entries. Folders are opened beneath their
  // parent without following a link, so a folder swapped for a link is not entered.
  void walk(int folder_fd, std::string& path) {
    if (folder_fd < 0) return;
    if (on_kernel_file_system(folder_fd)) {
      ::close(folder_fd);
      return;
    }
    DIR* listing = ::fdopendir(folder_fd);
    if (listing == nullptr) {
      ::close(folder_fd);
      return;
    }
    const std::size_t path_size = path.size();
    while (const dirent* entry = ::readdir(listing)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (walk_over()) break;
      if (is_ignored_name(name)) continue;
      if (!path.ends_with('/')) path += '/';
      path += name;
      visit(::dirfd(listing), entry, path);
      path.resize(path_size);
    }
    ::closedir(listing);
  }

  void visit(int folder_fd, const dirent* entry, std::string& path) {
    unsigned char type = entry->d_type;
    struct stat info {};
    if (type == DT_UNKNOWN) {
      if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
      type = IFTODT(info.st_mode);
    }
    if (type == DT_DIR) {
      const int inner = ::openat(folder_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (is_data_folder(inner)) {
        ::close(inner);
        return;
      }
      walk(inner, path);
      return;
    }
    // A folder link could lead out of the project or round in a circle: it is neither entered
    // nor counted.
    if (type == DT_LNK && ::fstatat(folder_fd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode)) return;
    std::size_t index = 0;
    {
      std::lock_guard lock(m_mutex);
      ++m_files;
      // FIFOs, sockets and devices are counted like any file but never opened.
      if (type != DT_REG && type != DT_LNK) return;
      index = m_published;
      m_slots[index].path = path;
      m_slots[index].is_link = type == DT_LNK;
      ++m_published;
    }
    if (m_inline) {
      search_slot(m_slots[index], m_buffer);
      finish(index);
    } else {
      m_ready.notify_one();
    }
  }

  void work() {
    std::string buffer;
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_stop || m_taken < m_published || m_walked; });
        if (m_stop || m_taken == m_published) return;
        index = m_taken++;
      }
      search_slot(m_slots[index], buffer);
      finish(index);
    }
  }

  // The files before the first one not yet searched decide when the search is over, so the
  // answer is the one a single reader going through the files in order would give.
  void finish(std::size_t index) {
    bool stopped = false;
    {
      std::lock_guard lock(m_mutex);
      m_slots[index].done = true;
      while (!m_stop && m_prefix < m_published && m_slots[m_prefix].done) {
        m_prefix_hits += m_slots[m_prefix].hits.size();
        m_prefix_bytes += m_slots[m_prefix].bytes;
        ++m_prefix;
        stopped = m_prefix_hits >= kMostSearchHits || m_prefix_bytes > kMostSearchedBytes;
        m_stop = stopped;
      }
    }
    if (stopped) m_ready.notify_all();
  }

  std::vector<std::string> collect() {
    std::vector<std::string> hits;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < m_published && m_slots[i].done; ++i) {
      for (auto& hit : m_slots[i].hits) {
        if (hits.size() == kMostSearchHits) return hits;
        hits.push_back(std::move(hit));
      }
      bytes += m_slots[i].bytes;
      if (bytes > kMostSearchedBytes) break;
    }
    return hits;
  }

  // The file read whole into `buffer`, which keeps its size from file to file. A link is read
  // only when it stays in the project; a name that is no longer a regular file is not read.
  std::optional<std::string_view> read(const Slot& slot, std::string& buffer) const {
    if (slot.is_link) {
      auto inside = lies_inside_project(m_root, slot.path);
      if (!inside || !*inside) return std::nullopt;
    }
    const auto fd = util::open_regular_file(slot.path, O_RDONLY | (slot.is_link ? 0 : O_NOFOLLOW));
    if (!fd || on_kernel_file_system(fd->get())) return std::nullopt;
    // The walk never enters the data folder; a link may still lead into it.
    if (slot.is_link && !util::check_opened_file(fd->get(), m_data_dir, "")) return std::nullopt;
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0 || info.st_size > static_cast<off_t>(kLargestSearchedFile)) return std::nullopt;
    // One byte more than the limit shows a file that grew past it meanwhile.
    buffer.resize(kLargestSearchedFile + 1);
    const auto got = util::read_full(fd->get(), std::span(buffer));
    if (!got || *got > kLargestSearchedFile) return std::nullopt;
    return std::string_view(buffer.data(), *got);
  }

  void search_slot(Slot& slot, std::string& buffer) const {
    const auto text = read(slot, buffer);
    if (!text) return;
    slot.bytes = text->size();
    if (m_match == Match::folded && !(m_may_meet_special && holds_special(*text))) {
      search_folded(slot, *text);
      // Only a file with a hit needs to be known as UTF-8: any other adds nothing either way.
      if (!slot.hits.empty() && !util::is_utf8(*text)) slot.hits.clear();
    } else if (m_match == Match::unicode && !m_query.empty() && !has_non_ascii(*text)) {
      // The lower-case form of ASCII is ASCII: a query beyond it occurs in no line here.
    } else if (util::is_utf8(*text)) {
      search_lines(slot, *text);
    }
  }

  static bool holds_special(std::string_view text) {
    return has_non_ascii(text) && (text.find(kKelvinSign) != std::string_view::npos ||
                                   text.find(kCapitalIWithDot) != std::string_view::npos);
  }

  // Each place the query occurs counts when it lies within its line's text.
  void search_folded(Slot& slot, std::string_view text) const {
    std::size_t line_start = 0;
    std::size_t line_number = 1;
    std::size_t from = 0;
    while (slot.hits.size() < kMostSearchHits) {
      const std::size_t found = m_needle->find(text, from);
      if (found == std::string_view::npos) return;
      const auto start_of_found = text.rfind('\n', found);
      const std::size_t found_line_start = start_of_found == std::string_view::npos ? 0 : start_of_found + 1;
      line_number += static_cast<std::size_t>(
          std::count(text.begin() + static_cast<std::ptrdiff_t>(line_start),
                     text.begin() + static_cast<std::ptrdiff_t>(found_line_start), '\n'));
      line_start = found_line_start;
      const LineBounds line = line_around(text, line_start, found);
      if (found + m_needle->size() <= line.end) {
        add_hit(slot, line_number, text.substr(line.start, line.end - line.start));
        from = line.next;
      } else {
        from = found + 1;
      }
    }
  }

  void search_lines(Slot& slot, std::string_view text) const {
    std::size_t line_start = 0;
    std::size_t line_number = 1;
    std::string lowered;
    while (line_start < text.size() && slot.hits.size() < kMostSearchHits) {
      const LineBounds bounds = line_around(text, line_start, line_start);
      const std::string_view line = text.substr(bounds.start, bounds.end - bounds.start);
      if (matches(line, lowered)) add_hit(slot, line_number, line);
      line_start = bounds.next;
      ++line_number;
    }
  }

  bool matches(std::string_view line, std::string& lowered) const {
    if (m_query.empty()) return true;
    if (!has_non_ascii(line)) {
      // The lower-case form of ASCII is ASCII: a query beyond it cannot occur.
      return m_match == Match::folded && m_needle->find(line, 0) != std::string_view::npos;
    }
    lowered = util::to_lower(line);
    return lowered.find(m_query) != std::string::npos;
  }

  void add_hit(Slot& slot, std::size_t line_number, std::string_view line) const {
    slot.hits.push_back(fmt::format("{}:{}: {}", project_rel_path(m_root, slot.path), line_number,
                                    util::truncate_chars(util::trim_whitespace(line), kHitTextChars)));
  }

  const std::string& m_root;
  const std::filesystem::path& m_data_dir;
  std::optional<std::pair<dev_t, ino_t>> m_data_folder;
  const std::string m_query;
  Match m_match = Match::nothing;
  std::optional<FoldedNeedle> m_needle;
  bool m_may_meet_special = false;
  bool m_inline = false;
  std::string m_buffer;

  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::unique_ptr<Slot[]> m_slots;
  std::size_t m_files = 0;
  std::size_t m_published = 0;
  std::size_t m_taken = 0;
  std::size_t m_prefix = 0;
  std::size_t m_prefix_hits = 0;
  std::size_t m_prefix_bytes = 0;
  bool m_walked = false;
  bool m_stop = false;
};

}  // namespace

std::vector<std::string> project_search(const std::string& root, std::string_view query,
                                        const std::filesystem::path& data_dir) {
  return Search(root, query, data_dir).run();
}

}  // namespace norvala::code
