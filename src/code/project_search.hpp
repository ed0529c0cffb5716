#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::code {

inline constexpr std::size_t kMostSearchHits = 80;
inline constexpr std::size_t kMostSearchedFiles = 5000;
inline constexpr std::size_t kLargestSearchedFile = 1'000'000;
inline constexpr std::size_t kHitTextChars = 160;
// The walk also ends once the files read in order hold more than this many bytes in all.
inline constexpr std::size_t kMostSearchedBytes = 256u << 20;

// Lines of the project's files that contain the query, compared lower-cased, as
// "{path}:{line}: {trimmed line, first 160 characters}" in the order found. The walk skips the
// ignored names, never enters a folder link, reads a file link only when it stays in the
// project, and leaves out files that are large, unreadable or not UTF-8. Only regular files are
// read: FIFOs, sockets and devices are passed over, and so are the kernel's own file systems
// (/proc, /sys and their kind). At most 80 hits, and the walk ends once it has met more than
// 5,000 files. The files are read by a thread per usable core; the hits are those of one reader
// going through them in order. The program's data folder (`data_dir`) is neither entered nor
// read through a link. Never fails.
std::vector<std::string> project_search(const std::string& root, std::string_view query,
                                        const std::filesystem::path& data_dir);

}  // namespace norvala::code
