#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::docs {

// The text layer of a PDF held in memory, page after page, lines in reading order, as poppler
// lays them out. Errors are the extractor's texts, without the "PDF: " the caller puts first.
Result<std::string> pdf_text(std::string_view bytes);

}  // namespace norvala::docs
