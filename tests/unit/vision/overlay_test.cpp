// Drawing on the overlay window and hiding it, against a host that records what it is asked.
#include "vision/overlay.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "app/dispatcher.hpp"
#include "support/event_recorder.hpp"

using namespace norvala;

namespace {

// Ties a fresh state to a recording host. The host is declared first and so destroyed last, which
// keeps the pointer in the state valid throughout.
struct Overlay : ::testing::Test {
  Overlay() { state.app_handle = &host; }

  norvala::testing::EventRecorder host;
  state::AppState state;
};

// Two monitors, the second left of the primary one.
const state::ScreenCapture two_monitors{"/tmp/full_1.png", "/tmp/scaled_1.png", -1920, 0, 3840, 1080, 1600, 450};


TEST_F(Overlay, DrawingPlacesShowsAndThenSendsTheItems) {
  ASSERT_TRUE(vision::overlay_draw(state, two_monitors, {{100, 200, 50, 20, "Файл", ""}, {0, 0, 1, 1, "", "Да"}},
                                   "highlight", 6000));
  // The whole list is compared, so the order counts: the window is placed, made click-through and
  // shown before the event carries the items to it.
  EXPECT_EQ(host.history(), (std::vector<std::string>{"geometry overlay -1920 0 3840 1080",
                                                      "click_through overlay true", "show overlay",
                                                      "keep_above overlay true", "event overlay-draw overlay"}));
  // Compared as text, so key order and unescaped Cyrillic are part of what is checked.
  EXPECT_EQ(host.events()[0].payload,
            R"({"items":[{"x":100,"y":200,"w":50,"h":20,"label":"Файл","text":""},)"
            R"({"x":0,"y":0,"w":1,"h":1,"label":"","text":"Да"}],"mode":"highlight","ttl":6000})");
}

TEST_F(Overlay, AnEmptyDrawingStillShowsTheWindow) {
  ASSERT_TRUE(vision::overlay_draw(state, two_monitors, {}, "translate", 0));
  EXPECT_EQ(host.events()[0].payload, R"({"items":[],"mode":"translate","ttl":0})");
  EXPECT_EQ(host.history().at(2), "show overlay");
}

TEST_F(Overlay, AFailedWindowOperationStopsBeforeAnythingIsSent) {
  host.fail_operation("click_through", "overlay", "BadWindow (invalid Window parameter)");
  auto drawn = vision::overlay_draw(state, two_monitors, {}, "highlight", 1500);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), "BadWindow (invalid Window parameter)");
  // The failing call leaves no entry, so geometry stands alone: the window was neither shown nor
  // sent anything.
  EXPECT_EQ(host.history(), (std::vector<std::string>{"geometry overlay -1920 0 3840 1080"}));
}

TEST_F(Overlay, KeepingOnTopMayFail) {
  // Unlike click_through, an error here is passed over and the items are still sent.
  host.fail_operation("keep_above", "overlay", "no window manager");
  ASSERT_TRUE(vision::overlay_draw(state, two_monitors, {}, "highlight", 1500));
  EXPECT_EQ(host.events_named("overlay-draw").size(), 1u);
}

TEST(OverlayWithoutHost, DrawingHasNoWindowAndHidingNothingToDo) {
  // app_handle is left unset here, which makes drawing fail with its own text while hiding
  // succeeds.
  state::AppState state;
  auto drawn = vision::overlay_draw(state, two_monitors, {}, "highlight", 0);
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), "нет окна оверлея");
  EXPECT_TRUE(vision::overlay_hide(state));
}

TEST_F(Overlay, TheHideCommandClearsThenHidesAndAnswersNull) {
  host.set_visible("overlay", false);
  // Stays empty until the callback runs. It is checked right after the call with no waiting, so
  // the handler has to answer before it returns.
  std::optional<Result<std::string>> answer;
  app::invoke_handler(state, {"overlay_hide", "main", nlohmann::json::object(), std::nullopt},
                      [&](Result<std::string> a) { answer = std::move(a); });
  ASSERT_TRUE(answer.has_value()) << "overlay_hide runs on the main thread";
  EXPECT_EQ(*answer, "null");
  // The clearing event goes out before the hide, and both happen although the window was already
  // marked as not visible.
  EXPECT_EQ(host.history(), (std::vector<std::string>{"event overlay-draw overlay", "hide overlay"}));
  EXPECT_EQ(host.events()[0].payload, R"({"items":[],"mode":"clear","ttl":0})");
}

}  // namespace
