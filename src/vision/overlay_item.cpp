/*
 * Turns overlay items into a JSON array; ordered_json keeps keys as inserted, where plain json
 * would sort them.
 */
#include "vision/overlay_item.hpp"

#include <nlohmann/json.hpp>

namespace norvala::vision {

std::string overlay_items_json(const std::vector<OverlayItem>& items) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& item : items) {
    list.push_back({{"x", item.x}, {"y", item.y}, {"w", item.w}, {"h", item.h}, {"label", item.label},
                    {"text", item.text}});
  }
  // Ill-formed UTF-8 becomes U+FFFD here; the strict handler would throw.
  return list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace norvala::vision
