#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::setup {

// The lowercase hex SHA-256 of a regular file, streamed through a fixed buffer. Errors are the
// operating system's text.
Result<std::string> file_sha256(const std::filesystem::path& path);

// Whether a digest text names that hex digest: an optional "sha256:" prefix, letters of any case.
bool same_sha256(std::string_view expected, std::string_view actual_hex);

}  // namespace norvala::setup
