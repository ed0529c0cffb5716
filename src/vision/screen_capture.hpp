#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::vision {

using state::ScreenCapture;

// How long the program's hidden windows get to leave the screen before it is copied.
inline constexpr std::chrono::milliseconds capture_hide_wait{350};

// Passes when screen capture is allowed; else "Захват экрана выключен. Разрешите его: …".
Status check_allow_screen(const state::AppState& state);

// Copies the whole screen into a new full-resolution PNG and a copy at most `max_width` wide in
// the capture folder, prunes the folder, and keeps the capture as the state's last one. With
// `hide`, the program's visible windows but the overlay are out of the picture and back after it.
// A task's call: it waits.
Result<ScreenCapture> capture_screen(state::AppState& state, int max_width, bool hide);

// The whole file in standard base64; the file system's text when it cannot be read.
Result<std::string> read_file_base64(const std::filesystem::path& path);

// A copy of its own for a caller that keeps a capture (both paths copied).
ScreenCapture clone_screen_capture(const ScreenCapture& capture);

}  // namespace norvala::vision
