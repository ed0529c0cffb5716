#pragma once

#include <string>
#include <string_view>

namespace norvala::db {

// The text with every ill-formed UTF-8 sequence replaced by one U+FFFD (the maximal-subpart
// rule); valid text, NUL bytes included, comes back unchanged.
std::string repair_utf8(std::string_view bytes);

}  // namespace norvala::db
