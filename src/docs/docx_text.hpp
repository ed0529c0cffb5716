#pragma once

#include <string>

namespace norvala::docs {

// The plain text of a WordprocessingML main part by string rules, not by an XML parser: paragraph
// ends, tabs and plain line breaks become characters, every tag is dropped (the text of every
// element survives, deleted revisions included), a stray ">" is dropped too, and the five named
// entities are decoded once, "&amp;" last. Numeric references stay as written.
std::string docx_xml_text(std::string xml);

}  // namespace norvala::docs
