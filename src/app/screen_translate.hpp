#pragma once

#include <string_view>

#include "state/app_state.hpp"

namespace norvala::app {

// The translation target the `language` setting names: "Ukrainian", "English", else "Russian".
std::string_view screen_translate_target(std::string_view language);

// The screen translation key: clears a translation still shown on the overlay, else translates
// the screen onto it, telling the windows through `notify` that it started and why it failed.
// Blocks the calling task.
void run_screen_translate(state::AppState& state);

// The same as a task of its own on the runtime; returns at once. Main thread.
void start_screen_translate(state::AppState& state);

}  // namespace norvala::app
