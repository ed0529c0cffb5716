#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace norvala::kb {

// Overlapping pieces of a UTF-8 text for the knowledge base: windows of at most 1000 characters,
// cut back to the last "." or line feed found from the window's end down to its 501st character,
// trimmed of white space, blank pieces dropped; each next window starts 150 characters before
// the previous end. Characters are Unicode scalar values.
std::vector<std::string> chunk_text(std::string_view text);

}  // namespace norvala::kb
