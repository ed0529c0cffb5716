#include "platform/text_bands.hpp"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace norvala::platform {
namespace {

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};
using OwnedPix = std::unique_ptr<Pix, PixFree>;

struct NumaFree {
  void operator()(Numa* numa) const { numaDestroy(&numa); }
};

// Sobel strength (a step in grey halved) above which a pixel counts as an edge: anti-aliased
// glyphs step far more, flat backgrounds and gradients far less.
constexpr l_int32 edge_strength = 8;
// Edges running longer than this down the screen are window borders and dividers, not glyphs;
// they would otherwise leave no row of a desktop blank.
constexpr l_int32 border_length = 150;
// A gap narrower than this may sit inside one line (the dots of "ё" above a row of lowercase).
constexpr int narrowest_gap = 3;
// Among gaps near a cut, wider is safer up to this; beyond it, nearer the even split wins.
constexpr int wide_enough_gap = 12;

struct Gap {
  int top = 0;
  int height = 0;
  int middle() const { return top + height / 2; }
};

// Per row, whether it holds nothing but flat background and long vertical borders.
std::vector<bool> blank_rows(Pix* image) {
  const int height = static_cast<int>(pixGetHeight(image));
  std::vector<bool> blank(static_cast<std::size_t>(height), false);
  const OwnedPix grey(pixConvertTo8(image, 0));
  if (!grey) return blank;
  const OwnedPix strength(pixSobelEdgeFilter(grey.get(), L_VERTICAL_EDGES));
  if (!strength) return blank;
  // Below the threshold is foreground: invert first so that strong edges become the ink.
  pixInvert(strength.get(), strength.get());
  const OwnedPix edges(pixThresholdToBinary(strength.get(), 256 - edge_strength));
  if (!edges) return blank;
  const OwnedPix borders(pixOpenBrick(nullptr, edges.get(), 1, border_length));
  if (!borders) return blank;
  pixSubtract(edges.get(), edges.get(), borders.get());
  const std::unique_ptr<Numa, NumaFree> counts(pixCountPixelsByRow(edges.get(), nullptr));
  if (!counts) return blank;
  for (int row = 0; row < height; ++row) {
    l_int32 count = 0;
    numaGetIValue(counts.get(), row, &count);
    blank[static_cast<std::size_t>(row)] = count == 0;
  }
  return blank;
}

// Runs of blank rows wide enough to cut through; runs at the image's top or bottom edge are left
// out, as cutting there gains nothing.
std::vector<Gap> gaps_between_text(const std::vector<bool>& blank) {
  std::vector<Gap> gaps;
  const int height = static_cast<int>(blank.size());
  int row = 0;
  while (row < height) {
    if (!blank[static_cast<std::size_t>(row)]) {
      ++row;
      continue;
    }
    const int top = row;
    while (row < height && blank[static_cast<std::size_t>(row)]) ++row;
    if (top > 0 && row < height && row - top >= narrowest_gap) gaps.push_back({top, row - top});
  }
  return gaps;
}

}  // namespace

std::vector<TextBand> text_bands(Pix* image, int most) {
  const int height = static_cast<int>(pixGetHeight(image));
  if (most <= 1 || height <= 0) return {{0, height}};
  const auto gaps = gaps_between_text(blank_rows(image));
  // Each cut goes through the widest gap near an even split, so the bands share the work.
  std::vector<int> cuts;
  const int reach = height / (2 * most);
  for (int k = 1; k < most; ++k) {
    const int target = k * height / most;
    const Gap* best = nullptr;
    for (const auto& gap : gaps) {
      if (std::abs(gap.middle() - target) > reach) continue;
      if (!cuts.empty() && gap.middle() <= cuts.back()) continue;
      const auto better = [target](const Gap& a, const Gap& b) {
        const int width_a = std::min(a.height, wide_enough_gap), width_b = std::min(b.height, wide_enough_gap);
        if (width_a != width_b) return width_a > width_b;
        return std::abs(a.middle() - target) < std::abs(b.middle() - target);
      };
      if (best == nullptr || better(gap, *best)) best = &gap;
    }
    if (best != nullptr) cuts.push_back(best->middle());
  }
  std::vector<TextBand> bands;
  int top = 0;
  for (const int cut : cuts) {
    bands.push_back({top, cut - top});
    top = cut;
  }
  bands.push_back({top, height - top});
  return bands;
}

}  // namespace norvala::platform
