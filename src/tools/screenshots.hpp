#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "tools/tool_executor.hpp"
#include "util/result.hpp"

namespace norvala::tools {

struct SavedScreenshot {
  std::filesystem::path path;
  std::string base64;
};

// The whole screen as a PNG in Pictures/"Norvala Screenshots" (the home folder's when there is no
// Pictures folder), named by the local time, "-2", "-3", … added within one second. `hide_windows`
// takes the program's visible windows out of the picture for the capture; `downscale` keeps it
// at most 1920 pixels wide. Blocking; never the main thread.
Result<SavedScreenshot> save_screenshot(state::AppState& state, bool hide_windows, bool downscale);

// The text lines of an image file joined by line feeds, trimmed; "" for an image without text.
Result<std::string> ocr_image_file(const std::filesystem::path& path);

Result<ToolOutput> take_screenshot_tool(state::AppState& state, std::int64_t chat_id, std::string_view model);
Result<ToolOutput> screen_ocr_tool(state::AppState& state, std::int64_t chat_id);

}  // namespace norvala::tools
