#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvala::testing {

// A file's whole contents; "" when it cannot be read.
std::string read_bytes(const std::filesystem::path& path);

// Writes the file whole, making its folders first.
void write_bytes(const std::filesystem::path& path, std::string_view bytes);

// The lowercase hex SHA-256 of the bytes, as installers and the model server name files.
std::string sha256_hex(std::string_view bytes);

}  // namespace norvala::testing
