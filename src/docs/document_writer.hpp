#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::docs {

// Writes `content` to `path`, creating missing folders above it and replacing an existing file:
// a minimal Word document for a ".docx" name (any letter case), one paragraph per line, "# " and
// "## " lines as the two heading levels; the UTF-8 bytes unchanged for every other name. A name,
// or a link, that leads into the program's data folder `data_dir` is refused with
// util::kInsideDataFolder and nothing is made there (util::open_caller_file). Blocking.
Status save_document(const std::filesystem::path& path, std::string_view content,
                     const std::filesystem::path& data_dir);

// The WordprocessingML paragraph of one line: one run, heading style by its mark, text escaped.
std::string docx_paragraph(std::string_view line);

}  // namespace norvala::docs
