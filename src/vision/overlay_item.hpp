#pragma once

#include <string>
#include <vector>

namespace norvala::vision {

// One thing the overlay page draws: physical pixels from the overlay window's top-left corner,
// which are full-capture pixels.
struct OverlayItem {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  // Caption above a highlight frame; empty for none.
  std::string label;
  // A translation drawn in place; empty for frames.
  std::string text;

  bool operator==(const OverlayItem&) const = default;
};

// [{"x":…,"y":…,"w":…,"h":…,"label":…,"text":…}, …], keys in that order.
std::string overlay_items_json(const std::vector<OverlayItem>& items);

}  // namespace norvala::vision
