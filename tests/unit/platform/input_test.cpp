// Typing through XTest on a private X desktop, read back from the test client's entry while other
// work loads the machine: every character must arrive, however late the client reads it.
#include "platform/input.hpp"

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/scoped_environment.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"

// Last, and its macros dropped again: the other tests of this folder share the compile unit.
#include <X11/Xlib.h>
#undef Status
#undef Bool
#undef None

using namespace norvala;
using norvala::testing::events_of_kind;
using norvala::testing::X11Desktop;
using norvala::testing::X11InputProbe;
using Json = nlohmann::json;

namespace {

// Cyrillic in both cases (more distinct letters than Xvfb's 19 spare keycodes, so spare keys are
// bound anew inside one text), Latin in both cases, digits and punctuation the keymap holds.
const std::string long_mixed_text =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. ЭХ, ЖЁЛТЫЙ ЦИРК ЮНЫХ ГЕРОЕВ! "
    "The Quick Brown Fox jumps over the lazy dog 0123456789; Привет, мир: «Щука» и №7 — ёлка.";

std::u32string code_points(const std::string& text) {
  glong count = 0;
  gunichar* characters = g_utf8_to_ucs4_fast(text.c_str(), static_cast<glong>(text.size()), &count);
  std::u32string result(characters, characters + count);
  g_free(characters);
  return result;
}

std::vector<unsigned long> whole_keymap(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  int first = 0, last = 0, per_keycode = 0;
  XDisplayKeycodes(display, &first, &last);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(first), last - first + 1, &per_keycode);
  std::vector<unsigned long> keymap(map, map + static_cast<std::ptrdiff_t>(last - first + 1) * per_keycode);
  XFree(map);
  XCloseDisplay(display);
  return keymap;
}

TEST(TypingUnderLoad, EveryCharacterOfALongMixedTextArrivesTimeAfterTime) {
  X11Desktop desktop{1920, 1080};
  X11InputProbe probe{desktop};
  norvala::testing::ScopedEnvironment display{"DISPLAY", desktop.display()};
  ASSERT_TRUE(probe.focus_main()) << "the main window never kept the focus";
  const auto before = whole_keymap(desktop.display());
  const std::u32string characters = code_points(long_mixed_text);

  std::string expected;
  for (int round = 0; round < 12; ++round) {
    // A device of its own each time, so each round also binds spare keys the last one put back.
    // Without pauses, so the client falls as far behind as the machine lets it. The log is read
    // meanwhile: a client blocked on a full pipe would stand for one that is slow.
    std::thread typist([&] {
      const std::atomic<bool> go_on{false};
      if (auto device = platform::InputDevice::open()) device->type_text(characters, std::chrono::milliseconds(0), go_on);
    });
    expected += long_mixed_text;
    std::string entry;
    const auto arrived = probe.wait_for(
        [&](const Json& event) {
          if (event["kind"] != "entry") return false;
          entry = event["text"].get<std::string>();
          return entry == expected;
        },
        std::chrono::seconds(60));
    typist.join();
    if (!arrived) {
      for (const auto& later : events_of_kind(probe.sync(), "entry")) entry = later["text"].get<std::string>();
      FAIL() << "round " << round << ": the entry holds «" << entry << "»";
    }
  }
  EXPECT_EQ(whole_keymap(desktop.display()), before);
}

}  // namespace
