#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::policy {

// Digits of either case, two per byte. An odd count is refused before any character is looked at;
// otherwise the first character that is not a digit is named with its byte position.
Result<std::vector<unsigned char>> decode_hex(std::string_view digits);

// Lower-case digits.
std::string encode_hex(std::span<const unsigned char> bytes);

bool is_hex_digit(char c);

}  // namespace norvala::policy
