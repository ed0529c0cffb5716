/*
 * Reads the image within its size limit and hands over the bytes; a failed read returns before
 * recognition starts.
 */
#include "vision/ocr_lines.hpp"

#include "util/files.hpp"

namespace norvala::vision {

Result<std::vector<OcrLine>> ocr_image_lines(const std::filesystem::path& path) {
  const std::string bytes =
      NORVALA_TRY(util::read_file(path, max_ocr_image_bytes, "Изображение больше 25 МБ"));
  return platform::recognize_text(bytes);
}

}  // namespace norvala::vision
