#pragma once

#include <vector>

struct Pix;

namespace norvala::platform {

// Rows [top, top + height) of an image.
struct TextBand {
  int top = 0;
  int height = 0;

  bool operator==(const TextBand&) const = default;
};

// At most `most` horizontal bands covering the whole image, top to bottom, cut only through rows
// without text, so that every line of text lies whole inside one band. An image without such
// rows is one band.
std::vector<TextBand> text_bands(Pix* image, int most);

}  // namespace norvala::platform
