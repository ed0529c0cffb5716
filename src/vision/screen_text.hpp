#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr.hpp"
#include "vision/overlay_item.hpp"

namespace norvala::vision {

using platform::OcrBox;
using platform::OcrLine;

// Lower-cased, only letters, digits and single spaces between words: "  Файл, Правка! " gives
// "файл правка", "E-Mail" gives "email".
std::string normalize_screen_text(std::string_view text);

// Where the query stands among the lines (full-capture pixels), best first, at most 8: a whole
// line equal to it, a run of words equal to its words, a line containing it.
std::vector<OcrBox> find_text_on_screen(const std::vector<OcrLine>& lines, std::string_view query);

// A frame 3 pixels outside each match, captioned with its text.
std::vector<OverlayItem> match_highlight_items(const std::vector<OcrBox>& matches);

// Screenshot pixels per full-capture pixel.
double screenshot_factor(int width, int scaled_width);

// The first 160 lines numbered, with their centres in screenshot pixels, one a line:
// 0. "Файл" @ (12,8)
std::string describe_screen_elements(const std::vector<OcrLine>& lines, int width, int scaled_width);

// Each match with its centre in screenshot pixels: "Файл" @ (12, 8)
std::vector<std::string> describe_matches(const std::vector<OcrBox>& matches, double factor);

}  // namespace norvala::vision
