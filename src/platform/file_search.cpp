/*
 * Finds files and folders by a part of their name, walking the user's usual folders or one named
 * folder. One Search travels by reference through the recursion and from root to root, so its
 * limits on hits and entries hold for the whole search, not for each root. When the hits are full,
 * every level of the walk returns at once and the remaining roots are not opened.
 */
#include "platform/file_search.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <system_error>

#include "platform/folders.hpp"
#include "util/text.hpp"

namespace norvala::platform {

namespace {

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

struct Search {
  std::string_view query;
  std::vector<std::string> hits;
  std::size_t counted = 0;

  bool full() const { return hits.size() >= kSearchMaxHits; }
};

bool skipped_name(std::string_view name) {
  return name.empty() || name.front() == '.' || name == "AppData" || name == "node_modules";
}

// Most names are ASCII, and full Unicode lower-casing costs far more than a byte loop.
std::string lower_name(std::string_view name) {
  // Read as unsigned, since a plain char may be signed and would then never reach 0x80.
  for (unsigned char c : name) {
    if (c >= 0x80) return util::to_lower(name);
  }
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The entry's own type, links not followed; the listing usually knows it already.
bool is_real_directory(const std::string& path, unsigned char type) {
  // Some file systems report DT_UNKNOWN, and only then is lstat needed. A link is not a directory
  // by either route, so links below a root cannot lead the walk in circles.
  if (type != DT_UNKNOWN) return type == DT_DIR;
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void walk(const std::string& folder, int depth, Search& search) {
  // A root has depth 0. The entry limit is tested here and not in the loop, so a folder already
  // being listed may carry the count past it.
  if (depth > kSearchMaxDepth || search.full() || search.counted > kSearchMaxEntries) return;
  std::unique_ptr<DIR, DirClose> dir(::opendir(folder.c_str()));
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    ++search.counted;
    if (skipped_name(name)) continue;
    std::string path = folder;
    if (!path.ends_with('/')) path += '/';
    path += name;
    // The repaired text serves for matching and for the hit; opening needs the raw bytes of
    // `path`. An empty query matches each name that was not skipped.
    if (lower_name(util::repair_utf8(name)).find(search.query) != std::string::npos) {
      search.hits.push_back(util::repair_utf8(path));
      if (search.full()) return;
    }
    if (is_real_directory(path, entry->d_type)) {
      walk(path, depth + 1, search);
      if (search.full()) return;
    }
  }
}

}  // namespace

std::vector<std::filesystem::path> default_search_roots() {
  std::vector<std::filesystem::path> roots;
  for (auto folder : {UserFolder::desktop, UserFolder::documents, UserFolder::downloads, UserFolder::pictures,
                      UserFolder::music, UserFolder::videos}) {
    roots.push_back(user_folder(folder));
  }
  roots.push_back(user_home_dir() / "OneDrive");
  // A root whose existence cannot be determined is dropped as well, without an exception.
  std::erase_if(roots, [](const std::filesystem::path& root) {
    std::error_code error;
    return !std::filesystem::exists(root, error);
  });
  return roots;
}

std::vector<std::string> search_user_files(std::string_view query, std::string_view folder) {
  const auto roots = folder.empty() ? default_search_roots()
                                    : std::vector<std::filesystem::path>{resolve_user_path(folder)};
  Search search{query, {}, 0};
  for (const auto& root : roots) {
    walk(root.string(), 0, search);
    if (search.full()) break;
  }
  // A member is not moved implicitly on return; without std::move the list would be copied.
  return std::move(search.hits);
}

}  // namespace norvala::platform
