#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::policy {

// Digits of either case, two per byte; nothing for an odd count or any other character.
std::optional<std::vector<unsigned char>> decode_hex(std::string_view digits);

// Lower-case digits.
std::string encode_hex(std::span<const unsigned char> bytes);

bool is_hex_digit(char c);

}  // namespace norvala::policy
