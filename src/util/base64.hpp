#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::util {

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

// Standard alphabet, canonical padding (only at the end, exactly as much as the last group
// needs), no stray bits in the last symbol, nothing else (no white space, no data-URL prefix).
// The error names the first fault: "Invalid symbol 58, offset 4.", "Invalid input length: 5",
// "Invalid padding", "Invalid last symbol 82, offset 1.".
Result<std::string> base64_decode(std::string_view text);

}  // namespace norvala::util
