/*
 * Drives the screen translation through a state wired to a recording host, then reads back the
 * events and window operations it caused. It covers the choice of target language, the notices of
 * a refused capture, and the press that clears a translation already on screen.
 */
#include "app/screen_translate.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/event_recorder.hpp"
#include "util/runtime.hpp"

namespace {

using namespace std::chrono_literals;

struct ScreenTranslateKey : ::testing::Test {
  ScreenTranslateKey() {
    state.runtime = std::make_shared<norvala::util::Runtime>();
    state.app_handle = &host;
  }

  std::vector<std::string> notices() const {
    std::vector<std::string> texts;
    for (const auto& event : host.events_named("notify")) texts.push_back(event.json()["text"]);
    return texts;
  }

  // Declared before the state, so it is destroyed after it: the state's app_handle points here.
  norvala::testing::EventRecorder host;
  norvala::state::AppState state;
};

TEST_F(ScreenTranslateKey, TargetFollowsTheLanguage) {
  // An empty or unlisted language falls back to Russian.
  for (const auto& [language, target] : std::vector<std::pair<std::string, std::string>>{
           {"uk", "Ukrainian"}, {"en", "English"}, {"ru", "Russian"}, {"", "Russian"}, {"de", "Russian"}}) {
    EXPECT_EQ(norvala::app::screen_translate_target(language), target) << language;
  }
}

TEST_F(ScreenTranslateKey, AFailureIsToldThroughNotify) {
  state.settings.allow_screen = false;
  norvala::app::start_screen_translate(state);
  // Two notices are due, the start message and the failure. Waiting for one would let the
  // comparison run before the second arrives.
  ASSERT_TRUE(host.wait_for("notify", 10s, 2));
  EXPECT_EQ(notices(),
            (std::vector<std::string>{
                "Перевожу экран…",
                "Перевод экрана: Захват экрана выключен. Разрешите его: Настройки → Конфиденциальность → "
                "«Захват экрана»."}));
  EXPECT_TRUE(host.events_named("overlay-draw").empty());
}

TEST_F(ScreenTranslateKey, ASecondPressClearsTheShownTranslation) {
  // A visible overlay is what turns this press into a clearing one, so no start notice may appear.
  // The results are read right after the call, without waiting.
  host.set_visible("overlay", true);
  norvala::app::run_screen_translate(state);
  EXPECT_TRUE(notices().empty());
  const auto drawings = host.events_named("overlay-draw");
  ASSERT_EQ(drawings.size(), 1u);
  EXPECT_EQ(drawings[0].json()["mode"], "clear");
  // Hiding has to be the last operation recorded.
  EXPECT_EQ(host.history().back(), "hide overlay");
}

}  // namespace
