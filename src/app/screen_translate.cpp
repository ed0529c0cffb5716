/*
 * Toggles a translation of the screen on the overlay window. start_screen_translate() spawns
 * run_screen_translate() as a task, which asks the host whether the overlay is visible, then
 * either hides it or draws a translation, reporting through notify events.
 */
#include "app/screen_translate.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"
#include "util/runtime.hpp"
#include "vision/overlay.hpp"
#include "vision/screen_vision.hpp"

namespace norvala::app {
namespace {

void notify(const state::AppState& state, const std::string& text) {
  state::emit_event(state, "notify", util::json_text(nlohmann::json{{"text", text}}));
}

bool overlay_shown(const state::AppState& state) {
  state::AppHost* host = state.app_handle.load();
  if (host == nullptr) return false;
  const auto visible = host->visible("overlay");
  // When the host gives no answer the overlay counts as not shown, so the key press translates.
  return visible && *visible;
}

}  // namespace

std::string_view screen_translate_target(std::string_view language) {
  if (language == "uk") return "Ukrainian";
  if (language == "en") return "English";
  return "Russian";
}

void run_screen_translate(state::AppState& state) {
  // A second press takes the translation away instead of translating again.
  if (overlay_shown(state)) {
    (void)vision::overlay_hide(state);
    return;
  }
  // The target views a string literal, so it stays valid after the temporary settings snapshot is
  // gone.
  const auto target = screen_translate_target(state::settings_snapshot(state).language);
  notify(state, "Перевожу экран…");
  const auto drawn = vision::vision_translate_overlay(state, target);
  if (!drawn) notify(state, "Перевод экрана: " + drawn.error());
}

void start_screen_translate(state::AppState& state) {
  // The task holds the state by reference, so the state must outlive it.
  state.runtime->spawn([&state] { run_screen_translate(state); });
}

}  // namespace norvala::app
