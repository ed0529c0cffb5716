#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::setup {

// Bounds of one unpacking, checked as the bytes are written, so an archive bomb stops early.
struct UnpackLimits {
  // The most bytes the archive's files may hold together.
  std::uint64_t max_total = std::uint64_t{16} << 30;
  // The most times the archive file's own size its files may hold together.
  std::uint64_t max_ratio = 50;
  // Set by another thread to stop between two blocks ("Отменено"). Must outlive the call.
  const std::atomic<bool>* cancel = nullptr;
};

// The texts of an unpacking stopped by its limits.
std::string unpacked_too_large_text(std::uint64_t max_total);
std::string unpack_ratio_text(std::uint64_t max_ratio);

// Unpacks a ZIP or gzip-compressed tar archive into `destination` (made when missing), replacing
// files the archive holds and leaving the others alone. Entries that would land outside the
// folder, absolute paths, hard links, devices and symbolic links whose target is not a bare name
// in their own folder stop the unpacking; entries written before the stop stay. The archive stays.
// Errors are the archive reader's or the operating system's text, or the limits' texts. Blocking.
Status unzip_archive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                     const UnpackLimits& limits = {});

// unzip_archive, then the archive is deleted (a failed delete is ignored); after a failure it stays.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& destination,
                   const UnpackLimits& limits = {});

// The first file below `folder` whose name equals one of `names` with A–Z matching a–z: a folder's
// own files before any of its subfolders, subfolders in listing order, no link to a folder
// followed. Nothing when none matches or the folder cannot be listed. Blocking.
std::optional<std::filesystem::path> find_file_recursive(const std::filesystem::path& folder,
                                                         const std::vector<std::string_view>& names);

}  // namespace norvala::setup
