#pragma once

#include <filesystem>
#include <string_view>

#include "policy/secret_text.hpp"
#include "util/result.hpp"

namespace norvala::policy {

// The whole file, read without leaving stray copies of its bytes in freed memory. Errors are the
// system's text.
Result<SecretText> read_secret_file(const std::filesystem::path& path);

// Replaces the file in one step (a private temporary file renamed over it, mode 0600), so a
// failed write leaves the former content. Errors are the system's text.
Status replace_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace norvala::policy
