#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::setup {

// Unpacks a ZIP or gzip-compressed tar archive into `destination` (made when missing), replacing
// files the archive holds and leaving the others alone. Entries that would land outside the
// folder, absolute paths, hard links, devices and symbolic links whose target is not a bare name
// in their own folder stop the unpacking; entries written before the stop stay. The archive stays.
// Errors are the archive reader's or the operating system's text. Blocking.
Status unzip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination);

// unzip_archive, then the archive is deleted (a failed delete is ignored); after a failure it stays.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination);

// The first file below `folder` whose name equals one of `names` with A–Z matching a–z: a folder's
// own files before any of its subfolders, subfolders in listing order, no link to a folder
// followed. Nothing when none matches or the folder cannot be listed. Blocking.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder,
                                                         const std::vector<std::string_view>& names);

}  // namespace norvala::setup
