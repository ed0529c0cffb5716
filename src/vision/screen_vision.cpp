/*
 * Finds text on the screen or translates it, and draws the result on the overlay. Both entry
 * points take the same path: permission check, capture, text recognition on the full-size picture,
 * then drawing, and a step that fails ends the call there. Highlighting searches the recognised
 * lines first and turns to the model when that finds nothing, while translation depends on the
 * model's answer.
 */
#include "vision/screen_vision.hpp"

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"
#include "vision/ocr_lines.hpp"
#include "vision/overlay.hpp"
#include "vision/screen_answers.hpp"
#include "vision/screen_capture.hpp"
#include "vision/screen_text.hpp"
#include "vision/vision_model.hpp"

namespace norvala::vision {
namespace {

// The picture width the screen tasks capture at; they read the full-size one.
constexpr int screen_task_width = 1600;
constexpr int highlight_margin = 4;
constexpr std::uint64_t highlight_ttl_ms = 6000;
constexpr std::string_view kHighlightSystem = "Ты помогаешь найти элементы интерфейса.";

// The numbers in the answer serve as indexes into `lines`, so the prompt and the lookup must work
// on the same list in the same order. An answer without usable numbers gives an empty list, while
// a failed chat is passed on as an error.
Result<std::vector<OcrBox>> lines_the_model_picks(const state::AppState& state,
                                                  const std::vector<OcrLine>& lines, std::string_view query) {
  const auto answer =
      NORVALA_TRY(vision_chat(state, "", std::string(kHighlightSystem), highlight_prompt(lines, query), {}));
  std::vector<OcrBox> matches;
  for (const auto number : answer_line_numbers(answer)) {
    // The model may name a line that does not exist: with 3 lines, 0 to 2 are kept and 3 is
    // dropped.
    if (number >= lines.size()) continue;
    const auto& line = lines[number];
    matches.push_back({.t = line.t, .x = line.x, .y = line.y, .w = line.w, .h = line.h});
  }
  return matches;
}

// Builds separate items, so the boxes returned to the caller keep their size. The margin comes off
// the corner once and goes onto each dimension twice: a box at (10, 20) of 50 by 12 gives a frame
// at (6, 16) of 58 by 20.
std::vector<OverlayItem> framed_items(const std::vector<OcrBox>& matches) {
  std::vector<OverlayItem> items;
  for (const auto& match : matches) {
    items.push_back({.x = match.x - highlight_margin,
                     .y = match.y - highlight_margin,
                     .w = match.w + 2 * highlight_margin,
                     .h = match.h + 2 * highlight_margin,
                     .label = match.t});
  }
  return items;
}

}  // namespace

Result<std::vector<OcrBox>> vision_highlight(state::AppState& state, std::string_view query) {
  NORVALA_TRY_VOID(check_allow_screen(state));
  const auto capture = NORVALA_TRY(capture_screen(state, screen_task_width, true));
  const auto lines = NORVALA_TRY(ocr_image_lines(capture.full_path));
  auto matches = find_text_on_screen(lines, query);
  // Without recognised lines there is nothing to choose from, so the model is not asked. The draw
  // below still runs with no items, and the call succeeds with an empty list.
  if (matches.empty() && !lines.empty()) matches = NORVALA_TRY(lines_the_model_picks(state, lines, query));
  NORVALA_TRY_VOID(overlay_draw(state, capture, framed_items(matches), "highlight", highlight_ttl_ms));
  return matches;
}

std::string highlight_reply_json(const std::vector<OcrBox>& matches) {
  // Starting from an explicit array makes no matches come out as [] and not as null.
  auto reply = nlohmann::ordered_json::array();
  for (const auto& match : matches) {
    reply.push_back({{"t", match.t}, {"x", match.x}, {"y", match.y}, {"w", match.w}, {"h", match.h}});
  }
  return util::json_text(reply);
}

Result<std::uint64_t> vision_translate_overlay(state::AppState& state, std::string_view target) {
  NORVALA_TRY_VOID(check_allow_screen(state));
  const auto capture = NORVALA_TRY(capture_screen(state, screen_task_width, true));
  const auto selected = translation_lines(NORVALA_TRY(ocr_image_lines(capture.full_path)));
  if (selected.empty()) return fail(std::string(kNoScreenText));
  const auto answer = NORVALA_TRY(
      vision_chat(state, "", translation_instruction(target), numbered_translation_list(selected), {}));
  const auto translations = read_translations(answer);
  std::vector<OverlayItem> items;
  for (std::size_t i = 0; i < selected.size(); ++i) {
    // The key is the line's position in `selected`, so that list must not be reordered or filtered
    // after the prompt is built.
    const auto found = translations.find(i);
    // A line the model left out is not drawn, so 5 lines sent and 4 answered return 4.
    if (found == translations.end()) continue;
    const auto& line = selected[i];
    items.push_back({.x = line.x, .y = line.y, .w = line.w, .h = line.h, .text = found->second});
  }
  NORVALA_TRY_VOID(overlay_draw(state, capture, items, "translate", 0));
  return items.size();
}

}  // namespace norvala::vision
