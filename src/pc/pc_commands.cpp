/*
 * Carries out PC commands called from the pages and hands each outcome back as reply text. The
 * table at the end pairs a command name with a body, which reads its typed arguments from the
 * call, passes them to a platform, tools, docs or page-file function and converts the result.
 * NORVALA_TRY leaves a body early with the error, so the steps after it can rely on its value. The
 * bodies keep no state of their own; the program's state comes through call.state().
 */
#include "pc/pc_commands.hpp"

#include <cmath>
#include <optional>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "docs/document_writer.hpp"
#include "pc/page_files.hpp"
#include "platform/audio.hpp"
#include "platform/launcher.hpp"
#include "platform/media_keys.hpp"
#include "platform/selection.hpp"
#include "platform/system_log.hpp"
#include "tools/screenshots.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"

namespace norvala::pc {
namespace {

using command::Call;
namespace arg = command::arg;

Result<std::string> cmd_media_body(Call& call) {
  auto [action] = NORVALA_TRY(call.read(arg::text("action")));
  return command::reply_null(platform::media_key(action));
}

Result<std::string> cmd_volume_body(Call& call) {
  auto [level, mute] = NORVALA_TRY(call.read(arg::optional_f32("level"), arg::optional_boolean("mute")));
  // With neither argument the call is a plain read. Setting comes first, so the reply is the level
  // read back afterwards: a request for 150 is clamped and answers 100. Each of the two calls
  // opens its own connection with its own two-second limit.
  if (level || mute) NORVALA_TRY_VOID(platform::set_volume_level(level, mute));
  return volume_percent_json(NORVALA_TRY(platform::get_volume_level()));
}

Result<std::string> cmd_screenshot_body(Call& call) {
  auto shot = NORVALA_TRY(tools::save_screenshot(call.state(), true, true));
  // Ordered, so path stays before b64 in the text; the plain json type would sort the keys.
  return util::json_text(nlohmann::ordered_json{{"path", shot.path.string()}, {"b64", std::move(shot.base64)}});
}

Result<std::string> cmd_screen_ocr_body(Call& call) {
  const auto shot = NORVALA_TRY(tools::save_screenshot(call.state(), true, false));
  // Not unwrapped with NORVALA_TRY, which would return on a failure before the picture is removed.
  auto text = tools::ocr_image_file(shot.path);
  // The full-resolution picture was only the means; it goes whatever the recognition made of it.
  std::error_code ignored;
  // The error_code form does not throw when the removal fails, and the reply stays that of the
  // recognition.
  std::filesystem::remove(shot.path, ignored);
  return command::reply_text(text);
}

Result<std::string> cmd_grab_selection_body(Call&) {
  return command::reply_text(platform::read_selected_text());
}

Result<std::string> cmd_launch_body(Call& call) {
  auto [name] = NORVALA_TRY(call.read(arg::text("name")));
  return command::reply_text(platform::launch_program(name));
}

Result<std::string> cmd_system_errors_body(Call& call) {
  auto [hours] = NORVALA_TRY(call.read(arg::integer("hours")));
  return command::reply_text(platform::read_system_errors(hours));
}

Result<std::string> cmd_save_text_body(Call& call) {
  auto [path, content] = NORVALA_TRY(call.read(arg::text("path"), arg::text("content")));
  return command::reply_null(docs::save_document(path, content, call.state().data_dir));
}

Result<std::string> cmd_save_b64_body(Call& call) {
  // The text is read where it lies: a file of tens of megabytes is not copied again.
  auto [path, b64] = NORVALA_TRY(call.read(arg::text("path"), arg::text_view("b64")));
  return command::reply_null(save_base64_file(path, b64, call.state().data_dir));
}

Result<std::string> output_dir_body(Call& call) {
  auto [kind] = NORVALA_TRY(call.read(arg::text("kind")));
  // The folder exists by the time its path is returned; an empty kind gives the Norvala folder
  // itself.
  const auto folder = NORVALA_TRY(make_output_folder(kind));
  return util::json_string(folder.string());
}

}  // namespace

std::string volume_percent_json(float scalar) {
  const float percent = scalar * 100.0F;
  // Tested after the multiplication, so a finite scalar that overflows is caught too: 1e37 times
  // 100 is beyond a 32-bit float. JSON has no number for infinity or NaN.
  if (!std::isfinite(percent)) return "null";
  return fmt::format("{}", percent);
}

std::vector<command::CommandSpec> pc_commands() {
  using command::Runs;
  // Each entry runs as a task; the volume body, for one, blocks while it waits for the sound
  // server.
  return {
      {"cmd_media", Runs::task, cmd_media_body},
      {"cmd_volume", Runs::task, cmd_volume_body},
      {"cmd_save_b64", Runs::task, cmd_save_b64_body},
      {"output_dir", Runs::task, output_dir_body},
      {"cmd_screenshot", Runs::task, cmd_screenshot_body},
      {"cmd_screen_ocr", Runs::task, cmd_screen_ocr_body},
      {"cmd_grab_selection", Runs::task, cmd_grab_selection_body},
      {"cmd_launch", Runs::task, cmd_launch_body},
      {"cmd_system_errors", Runs::task, cmd_system_errors_body},
      {"cmd_save_text", Runs::task, cmd_save_text_body},
  };
}

}  // namespace norvala::pc
