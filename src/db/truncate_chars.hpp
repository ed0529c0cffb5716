#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvala::db {

// The first `count` characters (Unicode scalar values) of the text, never a split UTF-8
// sequence; the whole text when it is no longer. No ellipsis is added.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace norvala::db
