#pragma once

#include <filesystem>
#include <vector>

#include "platform/ocr.hpp"
#include "util/result.hpp"

namespace norvala::vision {

using platform::OcrBox;
using platform::OcrLine;

// The largest image read for recognition, as for the other image commands.
inline constexpr std::size_t max_ocr_image_bytes = 25 * 1024 * 1024;

// The text lines of an image file, top to bottom, in pixels of the image (for a capture's full
// PNG: physical pixels from its top-left corner); none for an image without text. Fails with
// the file system's text, "Это не обычный файл", "Изображение больше 25 МБ",
// "OCR: файл не является изображением" or the missing language data. The recognition engine
// gets the file's bytes, never its path. A task's call: it takes a while.
Result<std::vector<OcrLine>> ocr_image_lines(const std::filesystem::path& path);

}  // namespace norvala::vision
