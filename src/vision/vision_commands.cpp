/*
 * Connects the vision functions to named commands: each body reads its arguments, runs the work
 * and turns the result into reply text. Arguments are read first, so a call that lacks a valid one
 * fails before a capture or a model request starts. The table at the end decides which thread a
 * body runs on.
 */
#include "vision/vision_commands.hpp"

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"
#include "vision/ocr_lines.hpp"
#include "vision/overlay.hpp"
#include "vision/screen_capture.hpp"
#include "vision/screen_vision.hpp"
#include "vision/vision_ask.hpp"

namespace norvala::vision {
namespace {

// The width of the picture a page shows and sends to vision models.
constexpr int shot_max_width = 1600;

// The permission is checked before the capture, so a refusal leaves the screen untouched.
Result<std::string> vision_shot_body(command::Call& call) {
  auto [hide] = NORVALA_TRY(call.read(command::arg::boolean("hide")));
  NORVALA_TRY_VOID(check_allow_screen(call.state()));
  const auto capture = NORVALA_TRY(capture_screen(call.state(), shot_max_width, hide));
  auto b64 = NORVALA_TRY(read_file_base64(capture.scaled_path));
  // The picture and its dimensions are those of the scaled copy, while `path` names the full-size
  // capture, so width and height need not fit the file at that path.
  return util::json_text(nlohmann::ordered_json{{"b64", std::move(b64)},
                                                {"width", capture.scaled_width},
                                                {"height", capture.scaled_height},
                                                {"path", capture.full_path}});
}

// Reads a file the user chose, not the screen: no permission asked.
Result<std::string> vision_ocr_file_body(command::Call& call) {
  auto [path] = NORVALA_TRY(call.read(command::arg::text("path")));
  const auto lines = NORVALA_TRY(ocr_image_lines(path));
  std::string text;
  for (const auto& line : lines) {
    // The break goes before a line and only once there is text: "a" and "b" give "a\nb" without a
    // trailing break, and no lines give an empty reply.
    if (!text.empty()) text += '\n';
    text += line.t;
  }
  return command::reply_text(text);
}

Result<std::string> vision_ask_body(command::Call& call) {
  using namespace command::arg;
  auto [req_id, prompt, images, model] =
      NORVALA_TRY(call.read(text("reqId"), text("prompt"), texts("images"), optional_text("model")));
  // The result is passed on unopened, so a failed question reaches `reply_text` as a failure.
  return command::reply_text(vision_ask(call.state(), req_id, prompt, images, model));
}

// The permission check sits inside `vision_highlight`, so it is not repeated here. The returned
// text is already JSON and needs no reply helper.
Result<std::string> vision_highlight_body(command::Call& call) {
  auto [query] = NORVALA_TRY(call.read(command::arg::text("query")));
  return highlight_reply_json(NORVALA_TRY(vision_highlight(call.state(), query)));
}

Result<std::string> vision_translate_overlay_body(command::Call& call) {
  auto [target] = NORVALA_TRY(call.read(command::arg::text("target")));
  return command::reply_number(vision_translate_overlay(call.state(), target));
}

Result<std::string> overlay_hide_body(command::Call& call) { return command::reply_null(overlay_hide(call.state())); }

}  // namespace

std::vector<command::CommandSpec> vision_commands() {
  using command::Runs;
  // The bodies that capture, recognise or wait for a model are tasks, because they block until
  // they are done; a new command of that kind belongs with them.
  return {
      {"vision_shot", Runs::task, vision_shot_body},
      {"vision_ocr_file", Runs::task, vision_ocr_file_body},
      {"vision_ask", Runs::task, vision_ask_body},
      {"vision_highlight", Runs::task, vision_highlight_body},
      {"vision_translate_overlay", Runs::task, vision_translate_overlay_body},
      {"overlay_hide", Runs::main, overlay_hide_body},
  };
}

}  // namespace norvala::vision
