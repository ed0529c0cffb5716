// The operator's hands on a private X desktop: real XTest input into the test client's windows,
// read back from what the client logged.
#include "operator/hands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"
#include "vision/screen_capture.hpp"

// Last: Xlib's macros (None, Status) would rename what the headers above declare.
#include <X11/Xlib.h>

using namespace norvala;
using norvala::testing::events_of_kind;
using norvala::testing::X11Desktop;
using norvala::testing::X11InputProbe;
using Json = nlohmann::json;

namespace {

// The whole core keymap of the display: every keycode's keysyms.
std::vector<KeySym> keymap_of(const std::string& display_name) {
  // The connection is opened, read and closed within one call, so two calls around an operation
  // compare what the server held at each moment, not a copy cached by a client.
  Display* display = XOpenDisplay(display_name.c_str());
  int first = 0, last = 0, per_keycode = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
  // The server returns one flat array with per_keycode keysyms for each keycode, so its length is
  // the product of the two: keycodes 8 to 255 with 7 keysyms each give 248 × 7 = 1736 entries. The
  // vector takes its copy before XFree releases the array.
  std::vector<KeySym> keymap(map, map + static_cast<std::ptrdiff_t>(last - first + 1) * per_keycode);
  XFree(map);
  XCloseDisplay(display);
  return keymap;
}

// Integer division rounds the half down: a box at x = 10 with a width of 25 has its centre at 10 +
// 12 = 22. Tests use the same point for the input and for the expected event, so both carry the
// same rounding.
op::ScreenPoint centre_of(const norvala::testing::ProbeBox& box) { return {box.x + box.w / 2, box.y + box.h / 2}; }

// Comparisons with this object cover the whole logged event, so an extra or missing field fails
// the test just as a wrong value does. The order of the fields does not matter, because
// nlohmann::json keeps them sorted by key.
Json button_event(const std::string& type, int button, op::ScreenPoint at, std::int64_t window) {
  return {{"kind", "button"}, {"type", type}, {"window", window}, {"button", button}, {"x", at.x}, {"y", at.y}};
}

// What the keys did: "+Control_L" for a press, "-Control_L" for a release.
std::vector<std::string> key_strokes(const std::vector<Json>& events) {
  std::vector<std::string> strokes;
  // Pointer, focus and entry events are left out, so a test can compare strokes without caring
  // what else was logged between them.
  for (const auto& key : events_of_kind(events, "key")) {
    // Appended to a sign, not a C string inserted before the name: g++ 12 at -O3 cannot bound
    // that insertion and warns of an overflow that cannot happen (-Wstringop-overflow).
    std::string stroke(1, key["type"] == "press" ? '+' : '-');
    stroke += key["key"].get<std::string>();
    strokes.push_back(std::move(stroke));
  }
  return strokes;
}

// Being const, the flag cannot be raised, so typing that is given it runs to the end of its text.
const std::atomic<bool> no_stop{false};

// Members are built in the order of declaration and destroyed in reverse. The desktop must stay
// first: the probe connects to it and DISPLAY is taken from it, and both must be gone before it
// is.
struct Hands : ::testing::Test {
  X11Desktop desktop{1920, 1080};
  X11InputProbe probe{desktop};
  // The functions under test take no display argument and find the server through DISPLAY, so it
  // has to name the private desktop before the first of them is called.
  norvala::testing::ScopedEnvironment display{"DISPLAY", desktop.display()};

  // The main window active, its focus logged, and everything before it read.
  void focus_main() { ASSERT_TRUE(probe.focus_main()) << "the main window never kept the focus"; }
};


TEST_F(Hands, ClicksTheButtonNamedAndTwiceForADoubleClick) {
  const auto at = centre_of(probe.button());
  struct Case {
    std::string button;
    bool double_click;
    int x_button;
  };
  // Each row is a button name, whether to click twice, and the X button expected: 1 is left, 2
  // middle and 3 right. An empty name means the left button.
  for (const auto& c : std::vector<Case>{{"", false, 1},
                                         {"left", false, 1},
                                         {"Right", false, 1},  // case counts: not the right button
                                         {"right", false, 3},
                                         {"middle", false, 2},
                                         {"middle", true, 2},
                                         {"", true, 1}}) {
    // This reads away what was logged so far. The sync after the click then returns the events of
    // this row alone, and the rows stay independent of each other.
    probe.sync();
    ASSERT_TRUE(op::mouse_click(at, c.button, c.double_click));
    std::vector<Json> expected;
    // A double click is two full pairs at one point: {"middle", true, 2} must log press, release,
    // press, release, each with button 2.
    for (int i = 0; i < (c.double_click ? 2 : 1); ++i) {
      expected.push_back(button_event("press", c.x_button, at, probe.main_window()));
      expected.push_back(button_event("release", c.x_button, at, probe.main_window()));
    }
    EXPECT_EQ(events_of_kind(probe.sync(), "button"), expected) << "button \"" << c.button << "\"";
  }
}

TEST_F(Hands, DragsInTwentyMovesWithTheLeftButtonHeld) {
  const auto from = centre_of(probe.button());
  // Ten pixels spread over twenty moves make half a pixel a move, which brings the rounding of the
  // intermediate points into the test. Going right and up gives the two axes opposite signs.
  const op::ScreenPoint to{from.x + 10, from.y - 10};
  probe.sync();
  ASSERT_TRUE(op::mouse_drag(from, to));
  const auto events = probe.sync();
  const auto buttons = events_of_kind(events, "button");
  ASSERT_EQ(buttons, (std::vector<Json>{button_event("press", 1, from, probe.main_window()),
                                        button_event("release", 1, to, probe.main_window())}));
  // Between them, the pointer's twenty places: offsets 10·i÷20 truncated toward zero, so the
  // first move stays on the start and every pixel after it is reached twice.
  std::vector<std::pair<int, int>> path;
  // The events are walked in the order they were logged, so the flag marks the span between press
  // and release. The motion that first brings the pointer to the start comes before the press and
  // is not counted.
  bool held = false;
  for (const auto& event : events) {
    if (event["kind"] == "button") held = event["type"] == "press";
    if (event["kind"] == "motion" && held) path.emplace_back(event["x"].get<int>(), event["y"].get<int>());
  }
  std::vector<std::pair<int, int>> expected;
  // The multiplication has to come before the division, since i / 20 would be 0 until the last
  // step. The offsets run 0, 1, 1, 2, 2 and so on up to 10 at i = 20. For y the truncated offset
  // is subtracted from the start, so both axes move on the same steps.
  for (int i = 1; i <= 20; ++i) expected.emplace_back(from.x + 10 * i / 20, from.y - 10 * i / 20);
  EXPECT_EQ(path, expected);
}

// The target is 100,000 pixels to the right, which makes 5,000 a move. The sixth move adds 30,000
// and still fits below 32,767 on this screen; the seventh adds 35,000 and does not. The drag thus
// fails with the button already down, and it must report the error and still release.
TEST_F(Hands, ADragWhoseMoveFailsLetsGoOfTheButton) {
  const auto from = centre_of(probe.button());
  probe.sync();
  // The seventh move leaves X's 16-bit coordinates.
  auto dragged = op::mouse_drag(from, {from.x + 100'000, from.y});
  ASSERT_FALSE(dragged);
  EXPECT_EQ(dragged.error(), "BadValue (integer parameter out of range for operation)");
  const auto buttons = events_of_kind(probe.sync(), "button");
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0], button_event("press", 1, from, probe.main_window()));
  // The place of the release is not compared, because it depends on how far the pointer got before
  // the failing move.
  EXPECT_EQ(buttons[1]["type"], "release");
  EXPECT_EQ(buttons[1]["button"], 1);
}

// Signed 16-bit coordinates reach from -32,768 to 32,767, so 40,000 and -40,000 lie outside at
// either end. One call tries x and the other y, which shows that both axes are covered.
TEST_F(Hands, PlacingTheCursorFarOutsideXsRangeFails) {
  auto placed = op::set_cursor_pos(40'000, 10);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), "BadValue (integer parameter out of range for operation)");
  auto clicked = op::mouse_click({10, -40'000}, "", false);
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error(), "BadValue (integer parameter out of range for operation)");
  // A click that could not place the pointer must not press at wherever the pointer happens to be,
  // so the log has to hold no button event at all.
  EXPECT_TRUE(events_of_kind(probe.sync(), "button").empty());
}

TEST_F(Hands, TurnsTheWheelOneButtonClickANotch) {
  // scroll_wheel takes no position, so the pointer is first put over the test client, whose
  // windows then receive the wheel events.
  ASSERT_TRUE(op::set_cursor_pos(centre_of(probe.button()).x, centre_of(probe.button()).y));
  struct Case {
    int notches;
    int button;
    std::size_t clicks;
  };
  // X reports the wheel as buttons, 4 for positive notches and 5 for negative ones. -3 must log
  // three press and release pairs of button 5. For 0 notches nothing may be sent, so the button in
  // that row is not used.
  for (const auto& c : std::vector<Case>{{2, 4, 2}, {-3, 5, 3}, {0, 0, 0}}) {
    probe.sync();
    op::scroll_wheel(c.notches);
    std::vector<std::string> seen;
    for (const auto& event : events_of_kind(probe.sync(), "button")) {
      seen.push_back(event["type"].get<std::string>() + " " + std::to_string(event["button"].get<int>()));
    }
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < c.clicks; ++i) {
      expected.push_back("press " + std::to_string(c.button));
      expected.push_back("release " + std::to_string(c.button));
    }
    EXPECT_EQ(seen, expected) << c.notches << " notches";
  }
}

TEST_F(Hands, PressesACombinationDownInOrderAndUpInReverse) {
  focus_main();
  // The parse result is dereferenced unchecked, which needs a combination made of known names. The
  // modifiers must be down before the letter and stay down until it is released, or the window
  // would get a plain s.
  op::press_key_combo(*op::parse_key_combo("ctrl+shift+s"));
  EXPECT_EQ(key_strokes(probe.sync()),
            (std::vector<std::string>{"+Control_L", "+Shift_L", "+s", "-s", "-Shift_L", "-Control_L"}));
}

TEST_F(Hands, AKeyTheKeymapLacksGoesOutThroughASpareKeyAndTheKeymapIsPutBack) {
  focus_main();
  // Taken before the first combination and compared after the second, so the check covers both
  // borrowed keys, including any keycode the first one left changed.
  const auto before = keymap_of(desktop.display());
  op::press_key_combo(*op::parse_key_combo("shift+f13"));
  op::press_key_combo(*op::parse_key_combo("f24"));
  const auto events = probe.sync();
  // Shift has to enclose the borrowed key just as it would an ordinary one. The second combination
  // starts after the first is fully released, so no modifier carries over to F24.
  EXPECT_EQ(key_strokes(events), (std::vector<std::string>{"+Shift_L", "+F13", "-F13", "-Shift_L", "+F24", "-F24"}));
  EXPECT_EQ(keymap_of(desktop.display()), before);
}

TEST_F(Hands, TypesAnyTextIntoTheEntryAndLeavesTheKeymapAsItWas) {
  focus_main();
  const auto before = keymap_of(desktop.display());
  std::string typed;
  // The texts cover letters of another script, a character beyond 16 bits, changes of case, and
  // both kinds of line end. They go into the same entry one after another, so `typed` collects
  // what the entry should hold so far.
  for (const std::string text : {"Привет, мир", "😀", "Hello World, MiXeD cAsE 123!", "a\nb", " Ёж\r№ é€"}) {
    EXPECT_TRUE(op::type_text_blocking(text, no_stop));
    std::string expected = text;
    // Both ends of a line are Return, which the entry keeps as a line feed.
    std::replace(expected.begin(), expected.end(), '\r', '\n');
    typed += expected;
    // An entry event carries the whole content of the entry, not the character just added. The
    // last one is therefore enough to compare with everything typed up to here.
    const auto entries = events_of_kind(probe.sync(), "entry");
    ASSERT_FALSE(entries.empty()) << text;
    EXPECT_EQ(entries.back()["text"], typed) << text;
  }
  EXPECT_EQ(keymap_of(desktop.display()), before);
}

TEST_F(Hands, ALineFeedIsTheReturnKeyBetweenTheLetters) {
  focus_main();
  EXPECT_TRUE(op::type_text_blocking("a\nb", no_stop));
  // Strokes are compared here rather than the entry's text, because the entry would show the same
  // line feed whichever key had produced it.
  EXPECT_EQ(key_strokes(probe.sync()), (std::vector<std::string>{"+a", "-a", "+Return", "-Return", "+b", "-b"}));
}

TEST_F(Hands, TheStopEndsTypingBetweenCharacters) {
  focus_main();
  const auto before = keymap_of(desktop.display());
  // Letters and characters the keymap lacks, so spare keys are bound when the stop comes.
  std::string text;
  while (text.size() < 10'000) text += "aё€";
  // The text is made of six-byte groups (1 + 2 + 3 bytes in UTF-8), so the loop ends at 1,667
  // groups or 10,002 bytes.
  std::atomic<bool> stop{false};
  // It starts as true so that the check below can pass only if the typing itself answered false,
  // which is its answer when it was stopped.
  std::atomic<bool> finished{true};
  // Typing blocks its caller, so it runs on a thread of its own while this one watches the log.
  // The lambda holds references to text, stop and finished, and the thread must be joined before
  // they go out of scope.
  std::thread typist([&] { finished = op::type_text_blocking(text, stop); });
  const auto started = probe.wait_for(
      [](const Json& event) { return event["kind"] == "entry" && event["text"].get<std::string>().size() >= 30; },
      std::chrono::seconds(60));
  // The stop and the join come before any ASSERT, even if the wait failed: an early return would
  // destroy a joinable thread, which ends the whole test program.
  stop = true;
  typist.join();
  ASSERT_TRUE(started);
  EXPECT_FALSE(finished);
  const auto entries = events_of_kind(probe.sync(), "entry");
  // The wait may already have read the last entry event, and then sync brings no further one. In
  // that case the event that ended the wait holds the final text.
  const std::string typed = entries.empty() ? started->value("text", "") : entries.back()["text"].get<std::string>();
  // A quarter of 10,002 bytes is 2,500, which leaves room for characters typed between the wait
  // and the stop but not for a text typed on regardless.
  EXPECT_LT(typed.size(), text.size() / 4);
  EXPECT_TRUE(text.starts_with(typed)) << typed;
  EXPECT_EQ(keymap_of(desktop.display()), before);
}

TEST(HandsOnScreens, AClickAtTheMappedCentreOfTheButtonLandsOnIt) {
  // Both screens are wider than the 1366 pixels asked for, so each picture is scaled down, by a
  // different factor: 1920 / 1366 is about 1.41 and 2560 / 1366 about 1.87.
  for (const auto& [width, height] : {std::pair{1920, 1080}, std::pair{2560, 1440}}) {
    X11Desktop desktop(width, height);
    X11InputProbe probe(desktop);
    norvala::testing::ScopedEnvironment display("DISPLAY", desktop.display());
    norvala::testing::TempDir temp;
    norvala::testing::ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
    state::AppState state;
    auto capture = vision::capture_screen(state, 1366, false);
    ASSERT_TRUE(capture) << capture.error();
    ASSERT_EQ(capture->scaled_width, 1366);
    // Where the model sees the button's centre in the picture it was shown.
    const auto& button = probe.button();
    // The test scales the centre down as the picture was scaled, and to_screen_point has to undo
    // it: on the 1920 screen, x = 960 becomes 683 in the picture and must come back as 960.
    const double scale = 1366.0 / width;
    const double picture_x = (button.x + button.w / 2.0) * scale, picture_y = (button.y + button.h / 2.0) * scale;
    auto point = op::to_screen_point(*capture, picture_x, picture_y);
    ASSERT_TRUE(point) << point.error();
    // One pixel of tolerance is needed because the result is a whole number, while the centre of a
    // box with an odd width lies on a half.
    EXPECT_LE(std::abs(point->x - (button.x + button.w / 2.0)), 1.0) << width;
    EXPECT_LE(std::abs(point->y - (button.y + button.h / 2.0)), 1.0) << width;
    probe.sync();
    ASSERT_TRUE(op::mouse_click(*point, "", false));
    const auto buttons = events_of_kind(probe.sync(), "button");
    // The events are compared with the mapped point itself, so the click must land exactly there
    // and in the main window, whatever rounding the mapping did.
    ASSERT_EQ(buttons, (std::vector<Json>{button_event("press", 1, *point, probe.main_window()),
                                          button_event("release", 1, *point, probe.main_window())}))
        << width;
  }
}

TEST(HandsWithoutDisplay, PlacingFailsWithTheDisplayTextAndKeysGoNowhere) {
  norvala::testing::ScopedEnvironment display("DISPLAY", ":97531");
  // The message quotes the display it tried, so the text has to change along with the value of
  // DISPLAY above.
  const std::string no_display = "Не удалось подключиться к дисплею X11 «:97531»";
  auto placed = op::set_cursor_pos(1, 1);
  ASSERT_FALSE(placed);
  EXPECT_EQ(placed.error(), no_display);
  auto clicked = op::mouse_click({1, 1}, "", false);
  ASSERT_FALSE(clicked);
  EXPECT_EQ(clicked.error(), no_display);
  auto dragged = op::mouse_drag({1, 1}, {2, 2});
  ASSERT_FALSE(dragged);
  EXPECT_EQ(dragged.error(), no_display);
  // The wheel and the key combination hand back nothing to check, so it is enough that they
  // return. Typing answers true because its result tells whether it ran without being stopped, not
  // whether the text arrived.
  op::scroll_wheel(3);
  op::press_key_combo(*op::parse_key_combo("ctrl+a"));
  EXPECT_TRUE(op::type_text_blocking("nothing", no_stop));
}

}  // namespace
