#pragma once

#include <string>
#include <string_view>

namespace norvala::util {

// Appends the text as a JSON string literal, quotes included, escaped byte for byte as
// nlohmann's writer escapes it: the quotation mark, the backslash, \b \f \n \r \t, the other
// control characters as \u00xx; every other byte as it is. The text must be UTF-8 (see is_utf8):
// this writer replaces nothing.
void append_json_string(std::string& out, std::string_view utf8);

}  // namespace norvala::util
