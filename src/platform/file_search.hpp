#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::platform {

inline constexpr std::size_t kSearchMaxHits = 40;
inline constexpr std::size_t kSearchMaxEntries = 200000;
inline constexpr int kSearchMaxDepth = 8;

// The places searched when no folder is named: the user's six XDG folders and ~/OneDrive, those
// that exist, in that order.
std::vector<std::filesystem::path> default_search_roots();

// Full paths of the files and folders whose lower-cased name contains `query` (already lower-case),
// in walk order: each root in turn, depth first, at most 40. Hidden names, "AppData" and
// "node_modules" are neither hits nor entered; links are hits but never entered; no folder is
// opened more than 8 levels down or once 200,000 entries were counted. A named `folder` goes
// through `resolve_user_path` and is the only root. Unreadable folders are passed over. Blocking.
std::vector<std::string> search_user_files(std::string_view query, std::string_view folder);

}  // namespace norvala::platform
