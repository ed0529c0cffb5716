#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::code {

// The read side of a project folder. Nothing here changes the disk. Any thread; it waits on the
// disk, so never the main one.

inline constexpr std::size_t kLargestProjectFile = 3'000'000;
inline constexpr std::size_t kBinaryProbeBytes = 8000;
inline constexpr std::string_view kFileTooLarge = "Файл больше 3 МБ";
inline constexpr std::string_view kBinaryFile = "Двоичный файл";

struct ProjectEntry {
  std::string name;
  // Relative to the root, '/' separators.
  std::string path;
  // The full path names an existing folder (links followed).
  bool dir = false;

  bool operator==(const ProjectEntry&) const = default;
};

// {"name":…,"path":…,"dir":…}, members in that order.
std::string project_entry_json(const ProjectEntry& entry);

// One folder's entries without the ignored names: folders first, then by the lower-cased names
// in byte order, equal ones in the listing's order.
Result<std::vector<ProjectEntry>> list_project_dir(const std::string& root, std::string_view rel);

// Appends the indented outline of the folder to `lines`: two blanks per level, "/" after a
// folder, five levels at most, and no folder opened once `lines` holds more than 400. Folders
// that cannot be listed add nothing.
void project_tree(const std::string& root, std::string_view rel, std::uint32_t depth, std::vector<std::string>& lines);

// The file as text: invalid UTF-8 replaced by U+FFFD; refused above 3,000,000 bytes and with a
// zero byte among the first 8000, and in the program's data folder (`data_dir`) even when the
// project contains it.
Result<std::string> read_project_file(const std::string& root, std::string_view rel,
                                      const std::filesystem::path& data_dir);

}  // namespace norvala::code
