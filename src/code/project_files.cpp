/*
 * Lists one folder, outlines a folder tree and reads one file of a project. A caller's path first
 * passes the guard in project_paths, is then opened beneath the root through project_open, and the
 * contents come from that opened descriptor. The outline is built on the listing, so both leave
 * out the same names and share one order.
 */
#include "code/project_files.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "code/project_open.hpp"
#include "code/project_paths.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kDeepestTreeLevel = 4;
// Tested only before a folder is opened, so a folder once listed is added whole: with 400 lines
// held, one of 50 entries still brings the outline to at least 450.
constexpr std::size_t kTreeLinesBeforeStop = 400;

struct SortedEntry {
  ProjectEntry entry;
  std::string key;
};

}  // namespace

std::string project_entry_json(const ProjectEntry& entry) {
  return util::json_text(nlohmann::ordered_json{{"name", entry.name}, {"path", entry.path}, {"dir", entry.dir}});
}

Result<std::vector<ProjectEntry>> list_project_dir(const std::string& root, std::string_view rel) {
  const std::string resolved = NORVALA_TRY(resolve_project_rel(root, rel));
  // The resolved form names what to open; this cleaned form keeps its links and builds the paths
  // handed back, so an entry below a linked folder is named through the link.
  const std::string joined = NORVALA_TRY(clean_project_rel(rel));
  const fs::path folder = joined.empty() ? fs::path(root) : fs::path(root) / joined;
  const util::UniqueFd root_fd = NORVALA_TRY(util::open_folder(root));
  auto listing = NORVALA_TRY(open_project_listing(root_fd.get(), resolved));
  std::vector<SortedEntry> sorted;
  while (const dirent* item = ::readdir(listing.get())) {
    const std::string_view raw = item->d_name;
    if (raw == "." || raw == "..") continue;
    std::string name = util::repair_utf8(raw);
    if (is_ignored_name(name)) continue;
    struct stat info {};
    // Flag 0 follows links. A dangling one fails here and is listed as a file, not dropped.
    const bool dir = ::fstatat(::dirfd(listing.get()), item->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
    // Taken before `name` is moved from on the next line.
    std::string key = util::to_lower(name);
    sorted.push_back({{std::move(name), project_rel_path(root, folder / raw), dir}, std::move(key)});
  }
  std::ranges::stable_sort(sorted, [](const SortedEntry& a, const SortedEntry& b) {
    if (a.entry.dir != b.entry.dir) return a.entry.dir;
    return a.key < b.key;
  });
  std::vector<ProjectEntry> entries;
  entries.reserve(sorted.size());
  for (auto& item : sorted) entries.push_back(std::move(item.entry));
  return entries;
}

void project_tree(const std::string& root, std::string_view rel, std::uint32_t depth, std::vector<std::string>& lines) {
  if (depth > kDeepestTreeLevel || lines.size() > kTreeLinesBeforeStop) return;
  auto entries = list_project_dir(root, rel);
  if (!entries) return;
  for (const auto& entry : *entries) {
    lines.push_back(std::string(2 * depth, ' ') + entry.name + (entry.dir ? "/" : ""));
    // Each level passes the guard again, so a folder link that leads out of the project adds its
    // own line and nothing below it. Links in a circle end at the depth limit.
    if (entry.dir) project_tree(root, entry.path, depth + 1, lines);
  }
}

Result<std::string> read_project_file(const std::string& root, std::string_view rel, const fs::path& data_dir) {
  const util::UniqueFd fd = NORVALA_TRY(open_project_file_for_reading(root, rel, data_dir));
  std::string bytes = NORVALA_TRY(util::read_open_file(fd.get(), kLargestProjectFile, kFileTooLarge));
  const std::string_view probe = std::string_view(bytes).substr(0, kBinaryProbeBytes);
  if (probe.find('\0') != std::string_view::npos) return fail(std::string(kBinaryFile));
  if (util::is_utf8(bytes)) return bytes;
  return util::repair_utf8(bytes);
}

}  // namespace norvala::code
