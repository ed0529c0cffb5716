/*
 * Shortens long tool output; fewer bytes than the input show that `truncate_chars` dropped
 * something, since `limit` counts characters.
 */
#include "tools/tool_output.hpp"

#include "util/text.hpp"

namespace norvala::tools {

std::string truncate_output(std::string_view text, std::size_t limit) {
  std::string cut = util::truncate_chars(text, limit);
  if (cut.size() < text.size()) return cut + "…\n[обрезано]";
  if (text.empty()) return "(пустой вывод)";
  return cut;
}

}  // namespace norvala::tools
