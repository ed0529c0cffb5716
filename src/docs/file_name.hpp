#pragma once

#include <filesystem>
#include <string>

namespace norvala::docs {

// The file name of the path as text; empty when it has none or it is not UTF-8.
std::string file_name_text(const std::filesystem::path& path);

// The lower-cased text after the last dot of the file name: "DOCX" for "Отчёт.DOCX". Empty when the
// name has no dot, when its only dot leads it (".docx" is a hidden file, not a document), or when
// the extension is not UTF-8.
std::string lowercase_extension(const std::filesystem::path& path);

}  // namespace norvala::docs
