#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::vision {

using platform::OcrBox;

inline constexpr std::string_view kNoScreenText = "Текст на экране не найден";

// Where the words stand on the screen, outlined on the overlay for six seconds: the screen's
// text searched directly, else the default model asked which lines fit. Boxes in full-capture
// pixels, without the overlay's margin. A task's call: it captures, recognises and may ask.
Result<std::vector<OcrBox>> vision_highlight(state::AppState& state, std::string_view query);

// [{"t":…,"x":…,"y":…,"w":…,"h":…}, …], keys in that order.
std::string highlight_reply_json(const std::vector<OcrBox>& matches);

// The screen's text translated into `target` by the default model and laid over each line on
// the overlay until it is cleared; the count of lines drawn. A task's call.
Result<std::uint64_t> vision_translate_overlay(state::AppState& state, std::string_view target);

}  // namespace norvala::vision
