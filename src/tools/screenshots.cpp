/*
 * Captures the screen to a PNG and answers a model with the picture or with the text read from it.
 * Both tools ask for consent first, then go through `save_screenshot`, which writes the file and
 * reads it back as base64. `take_screenshot_tool` keeps the file and gives the picture, or
 * recognised text when the model is known to lack vision; `screen_ocr_tool` gives only text and
 * deletes the file. Recognition reads the saved file, so it can run only after the save has
 * succeeded.
 */
#include "tools/screenshots.hpp"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "ollama/capabilities.hpp"
#include "platform/capture.hpp"
#include "platform/folders.hpp"
#include "platform/ocr.hpp"
#include "state/hidden_windows.hpp"
#include "tools/confirmations.hpp"
#include "util/base64.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::tools {

namespace {

constexpr int kScreenshotMaxWidth = 1920;
constexpr std::chrono::milliseconds kHideWait{400};
// The product is computed as int before it becomes size_t: 536870912 still fits, four times as
// much would not.
constexpr std::size_t kMaxScreenshotBytes = 512 * 1024 * 1024;

std::filesystem::path screenshot_folder() {
  auto pictures = platform::user_folder(platform::UserFolder::pictures);
  std::error_code error;
  if (!std::filesystem::is_directory(pictures, error)) pictures = platform::user_home_dir();
  return pictures / "Norvala Screenshots";
}

// A second capture within one second gets a name of its own: a model may still read the first.
std::filesystem::path new_screenshot_path(const std::filesystem::path& folder) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &parts);
  auto path = folder / fmt::format("screenshot_{}.png", stamp);
  std::error_code error;
  // The plain name is tried first, then "-2", "-3" and so on. A check that fails answers false and
  // ends the loop with the current name.
  for (int copy = 2; std::filesystem::exists(path, error); ++copy)
    path = folder / fmt::format("screenshot_{}-{}.png", stamp, copy);
  return path;
}

}  // namespace

Result<SavedScreenshot> save_screenshot(state::AppState& state, bool hide_windows, bool downscale) {
  std::optional<platform::Picture> picture;
  std::filesystem::path path;
  {
    // `hidden` lives only in this block: it is gone before the file is read back and encoded, and
    // an early return on an error ends it too.
    std::optional<state::HiddenWindows> hidden;
    if (hide_windows) hidden.emplace(state.app_handle.load(), "", kHideWait);
    const auto folder = screenshot_folder();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return fail(util::os_error_text(error));
    path = new_screenshot_path(folder);
    auto grab = NORVALA_TRY(platform::grab_screen());
    picture = downscale ? platform::scale_to_width(grab.picture, kScreenshotMaxWidth) : grab.picture;
    NORVALA_TRY_VOID(platform::save_png(*picture, path));
  }
  auto bytes = NORVALA_TRY(util::read_file(path, kMaxScreenshotBytes));
  return SavedScreenshot{path, util::base64_encode(bytes)};
}

Result<std::string> ocr_image_file(const std::filesystem::path& path) {
  auto bytes = NORVALA_TRY(util::read_file(path, kMaxScreenshotBytes));
  auto lines = NORVALA_TRY(platform::recognize_text(bytes));
  std::string text;
  for (const auto& line : lines) {
    if (!text.empty()) text += '\n';
    text += line.t;
  }
  return std::string(util::trim_whitespace(text));
}

Result<ToolOutput> take_screenshot_tool(state::AppState& state, std::int64_t chat_id, std::string_view model) {
  if (!confirm_tool(state, chat_id, "take_screenshot", "ИИ хочет сделать снимок экрана и проанализировать его"))
    return fail("Пользователь не разрешил скриншот");
  auto shot = NORVALA_TRY(save_screenshot(state, true, true));
  auto capabilities = ollama::model_capabilities(state, model);
  // Unknown capabilities count as vision, so the picture is sent; testing for them first also
  // keeps the dereference valid. Only a known list without "vision" leads on to recognition.
  if (!capabilities || std::ranges::find(*capabilities, "vision") != capabilities->end())
    return ToolOutput{fmt::format("Скриншот сохранён: {}", shot.path.string()), std::move(shot.base64)};
  // A failed recognition and a picture without text both give "" here; the call still succeeds and
  // names the saved file.
  const std::string text = ocr_image_file(shot.path).value_or("");
  return ToolOutput{fmt::format("Скриншот сохранён: {}. Текущая модель не умеет видеть изображения, поэтому "
                                "распознан текст экрана (OCR):\n{}",
                                shot.path.string(), text),
                    std::nullopt};
}

Result<ToolOutput> screen_ocr_tool(state::AppState& state, std::int64_t chat_id) {
  if (!confirm_tool(state, chat_id, "screen_ocr", "ИИ хочет прочитать текст на экране"))
    return fail("Пользователь не разрешил чтение экрана");
  // Full width, unlike the picture of `take_screenshot_tool`: shrinking would cost small letters
  // detail that recognition needs.
  auto shot = NORVALA_TRY(save_screenshot(state, true, false));
  // The picture only fed the recognition: it goes whatever the recognition answered.
  auto recognised = ocr_image_file(shot.path);
  std::error_code error;
  std::filesystem::remove(shot.path, error);
  // A recognition error is passed on only now, because returning earlier would skip the removal.
  auto text = NORVALA_TRY(std::move(recognised));
  if (text.empty()) return ToolOutput{"Текст на экране не найден", std::nullopt};
  return ToolOutput{std::move(text), std::nullopt};
}

}  // namespace norvala::tools
