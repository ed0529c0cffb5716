/*
 * Turns Word XML into plain text in three ordered passes over strings: structural tags become line
 * breaks and tabs, the remaining tags are removed, then entities are decoded. Decoding must follow
 * tag removal, or a decoded "<" would be taken for the start of a tag.
 */
#include "docs/docx_text.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace norvala::docs {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    // The search resumes after the match in the source, so inserted text is not scanned again.
    start = at + from.size();
  }
  out.append(text, start);
  text = std::move(out);
}

std::string without_tags(std::string_view xml) {
  std::string text;
  text.reserve(xml.size());
  bool in_tag = false;
  for (const char c : xml) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      text += c;
    }
  }
  return text;
}

}  // namespace

std::string docx_xml_text(std::string xml) {
  replace_all(xml, "</w:p>", "\n");
  replace_all(xml, "<w:tab/>", "\t");
  replace_all(xml, "<w:br/>", "\n");
  std::string text = without_tags(xml);
  // With the ampersand last, "&amp;lt;" ends as the literal "&lt;"; decoded first, it would
  // wrongly become "<".
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> entities{{
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}}};
  for (const auto& [entity, character] : entities) replace_all(text, entity, character);
  return text;
}

}  // namespace norvala::docs
