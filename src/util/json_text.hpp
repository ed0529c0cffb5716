#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvala::util {

// A value as JSON text, compact unless an indent is given. Stored texts may hold invalid UTF-8,
// which comes out as U+FFFD instead of failing the whole text. Held values write their object
// members in byte order of the keys; ordered ones in the order they were added.
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value);

// A text as a JSON string, for replies and payloads written by hand.
std::string json_string(std::string_view text);

// Appends the text as a JSON string literal, quotes included, escaped byte for byte as the JSON
// writer escapes it: the quotation mark, the backslash, \b \f \n \r \t, the other control
// characters as \u00xx, every other byte as it is. The text must be UTF-8 (see is_utf8): this
// writer replaces nothing. For the hottest payloads, written straight into their text.
void append_json_string(std::string& out, std::string_view utf8);

// Whether the text is exactly what json_text writes for the value it reads as, so that a stored
// text can be passed on as it is. False where in doubt (deep nesting, escaped keys, numbers
// outside the plainly written range); a caller then reads and writes the value.
bool is_written_json(std::string_view text);

}  // namespace norvala::util
