#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::docs {

inline constexpr std::string_view kOldWordFormat = "Старый формат .doc не поддерживается — сохраните файл как .docx";
inline constexpr std::string_view kNoTextLayer = "В PDF нет текстового слоя (скан). Используйте распознавание текста.";
inline constexpr std::string_view kBinaryFile = "Это двоичный файл, а не текст";
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";
// A document, or the text part inside one, may hold this much and no more.
inline constexpr std::size_t kMaxDocumentBytes = 100 * 1024 * 1024;
inline constexpr std::string_view kTooLarge = "Файл больше 100 МБ";

// The plain text of one file, by its extension: a Word document through its main part, a PDF
// through its text layer, anything else as UTF-8 text (invalid bytes as U+FFFD) unless it looks
// binary. The old Word format is refused before the file is opened. A file in the program's data
// folder `data_dir` (none when empty), reached by name or by link, is refused with
// util::kReadInsideDataFolder (util::open_caller_file). Blocking; any thread.
Result<std::string> extract_text(const std::filesystem::path& path, const std::filesystem::path& data_dir = {});

}  // namespace norvala::docs
