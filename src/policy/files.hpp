#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "policy/secret_text.hpp"
#include "util/result.hpp"

namespace norvala::policy {

// A key file is a line of 64 digits with perhaps some comments; nothing larger is read.
inline constexpr std::size_t max_key_file_bytes = 64 * 1024;
inline constexpr std::string_view key_file_too_large = "Файл ключа больше 64 КБ";

// The whole regular file (util::open_regular_file), at most max_key_file_bytes, read without
// leaving stray copies of its bytes in freed memory. Errors are the system's text, or the
// refusals of util/files and key_file_too_large.
Result<SecretText> read_secret_file(const std::filesystem::path& path);

// Replaces the file in one step (a private temporary file renamed over it, mode 0600), so a
// failed write leaves the former content. Errors are the system's text.
Status replace_private_file(const std::filesystem::path& path, std::string_view content);

}  // namespace norvala::policy
