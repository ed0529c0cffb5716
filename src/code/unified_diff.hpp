#pragma once

#include <string>
#include <string_view>

namespace norvala::code {

// The unified diff of two texts as GNU diff writes it, labels "a/{name}" and "b/{name}", three
// lines of context; the empty text when nothing differs. Lines keep their endings ("\n", "\r\n"
// or a lone "\r"), so a changed ending is a changed line.
std::string unified_diff(std::string_view old_text, std::string_view new_text, std::string_view name);

}  // namespace norvala::code
