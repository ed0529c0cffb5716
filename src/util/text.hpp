#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace norvala::util {

// Texts are UTF-8. Where one of these meets bytes that are not, each maximal ill-formed
// subpart counts as one character and is kept as it is (only repair_utf8 replaces it).

// The first n characters (Unicode scalar values); the whole text when it has n or fewer.
std::string truncate_chars(std::string_view text, std::size_t n);

// Whether a character has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space (U+0020, tab, line breaks, U+00A0, U+3000 ...) at either end.
std::string_view trim_whitespace(std::string_view text);

// Full Unicode lower-casing, the same in every locale ("İ" gives "i̇", a word-final "Σ" gives "ς").
std::string to_lower(std::string_view text);

// Equal byte for byte, except that the letters A to Z match a to z; no other character folds.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b);

// How an error text quotes a value the caller sent: its first kShownValueChars characters, then
// "…" when that cut it, so an argument of megabytes never comes back whole.
inline constexpr std::size_t kShownValueChars = 200;
std::string shown_value(std::string_view text);

// A size as the user reads it: "512 Б", "64 КБ", "8 МБ", "1,5 ГБ" (binary units, cut, not rounded).
std::string byte_size_text(std::uint64_t bytes);

// Whether the bytes are well-formed UTF-8 (NUL included).
bool is_utf8(std::string_view bytes);

// Appends a code point (at most U+10FFFF) as UTF-8.
void append_utf8(std::string& out, char32_t value);

// Every maximal ill-formed subpart replaced by one U+FFFD; valid text, NUL included, is unchanged.
std::string repair_utf8(std::string_view bytes);

// The lines of a program's output or a file, without their "\n" or "\r\n"; no empty last line
// after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text);

}  // namespace norvala::util
