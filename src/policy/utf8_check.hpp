#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvala::policy {

// Why the bytes are not UTF-8, or nothing when they are: "invalid utf-8 sequence of 1 bytes from
// index 5", or "incomplete utf-8 byte sequence from index 5" when the text ends inside a character.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace norvala::policy
