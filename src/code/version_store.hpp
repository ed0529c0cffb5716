#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::code {

// Every write of a project file first copies what it replaces into the project's version store,
// {root}/.norvala/history/{key}/{local time of the save}. Plain files, never pruned. Nothing in
// the program's data folder (`data_dir`) is read or written, even when the project contains it.

inline constexpr std::string_view kVersionNotUtf8 = "stream did not contain valid UTF-8";
inline constexpr std::string_view kNoVersionKept =
    "Прежнее содержимое больше 3 МБ: оно не сохранено в истории версий";

// What became of the content a write replaced.
enum class PreviousVersion {
  // There was no file.
  none,
  kept,
  // Larger than the workspace reads (kLargestProjectFile): replaced without a version.
  too_large,
};

// The version folder of `rel` as the caller spelled it: '%' and '_' escaped, then each '/' and
// '\' as "__", so two files never share a folder. Touches nothing.
std::filesystem::path history_dir(const std::string& root, std::string_view rel);

// Writes the file (creating its folders); a file that existed is kept as a version first, and
// when that fails nothing is written. The old content is copied from the very descriptor the
// new one is written through.
Result<PreviousVersion> write_project_file(const std::string& root, std::string_view rel, std::string_view content,
                                           const std::filesystem::path& data_dir);

// The version names, newest first; none when the file has no version.
std::vector<std::string> list_versions(const std::string& root, std::string_view rel);

// One version's text; `version` loses its slashes. Not decoded with replacement: invalid UTF-8
// is an error. One larger than the workspace reads is refused like such a file.
Result<std::string> read_version(const std::string& root, std::string_view rel, std::string_view version,
                                 const std::filesystem::path& data_dir);

// Writes a version back, which keeps the replaced text as the newest version.
Result<PreviousVersion> restore_version(const std::string& root, std::string_view rel, std::string_view version,
                                        const std::filesystem::path& data_dir);

}  // namespace norvala::code
