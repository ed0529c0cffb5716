#pragma once

#include <functional>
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

// Whether base64_decode would take the text; one pass, nothing held.
bool is_base64(std::string_view text);

// The same decoding for large texts, never holding the whole result: the decoded bytes go to
// `sink` in order, in pieces of at most 1 MiB. The whole text is checked before the first piece,
// so text that does not decode fails with base64_decode's error and the sink sees nothing.
Status base64_decode_pieces(std::string_view text, const std::function<Status(std::string_view)>& sink);

}  // namespace norvala::util
