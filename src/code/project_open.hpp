#pragma once

#include <dirent.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/files.hpp"
#include "util/result.hpp"

namespace norvala::code {

// Opens the project's files once, beneath the open root folder, and checks the descriptor: a link
// swapped in between the guard and the open cannot lead it out of the project, and nothing in the
// program's data folder (`data_dir`) is read or written, even when the project contains it.

// The file `rel` (the guard's cleaned form, clean_project_rel) beneath the open root: a regular
// file outside the data folder (`inside_text` when in it), none when it does not exist.
Result<std::optional<util::UniqueFd>> open_existing_project_file(int root_fd, const std::string& rel, int flags,
                                                                 const std::filesystem::path& data_dir,
                                                                 std::string_view inside_text);

// A project file by the caller's `rel` for reading: the guard's refusals, the system's text for a
// file that is missing, util::kReadInsideDataFolder for one in the data folder.
Result<util::UniqueFd> open_project_file_for_reading(const std::string& root, std::string_view rel,
                                                     const std::filesystem::path& data_dir);

using FolderListing = std::unique_ptr<DIR, int (*)(DIR*)>;

// The folder `rel` (resolve_project_rel) beneath the open root, opened for listing.
Result<FolderListing> open_project_listing(int root_fd, const std::string& rel);

}  // namespace norvala::code
