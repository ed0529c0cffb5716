#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::platform {

// One recognised word, or any text with its box: pixels of the recognised image.
struct OcrBox {
  std::string t;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;

  bool operator==(const OcrBox&) const = default;
};

// One recognised line: its words joined by one space, its box the union of theirs.
struct OcrLine {
  std::string t;
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  std::vector<OcrBox> words;

  bool operator==(const OcrLine&) const = default;
};

// The text of an encoded image (PNG, JPEG, BMP, TIFF, …), lines in reading order (column by
// column, each column's lines top to bottom); no lines when it shows no text. Any thread: every concurrent call gets engines of its own (one per band of the
// image it reads at once, never more than the cores it may use).
// Fails with "OCR: файл не является изображением" or with the text that the language data is missing.
Result<std::vector<OcrLine>> recognize_text(std::string_view image_bytes);

}  // namespace norvala::platform
