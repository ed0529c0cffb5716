// Key names, combinations and the ones the operator must ask about: pure tables.
#include "operator/key_names.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace norvala;
using Codes = std::optional<std::vector<op::KeyCode>>;

TEST(KeyCode, NamesOfTheTableAndTheirKeysyms) {
  struct Case {
    std::string name;
    op::KeyCode code;
    platform::KeySym32 keysym;
  };
  // Several names may share one code, such as "esc" and "escape" with 0x1B. Letters and digits use
  // the ASCII code of the upper-case character, so "Z" and "z" are both 0x5A and lead to the
  // lower-case keysym; case is left to Shift. Function keys run on from 0x70, which puts f12 at
  // 0x70 + 11 = 0x7B and f24 at 0x70 + 23 = 0x87.
  for (const auto& c : std::vector<Case>{
           {"up", 0x26, XK_Up},           {"down", 0x28, XK_Down},         {"left", 0x25, XK_Left},
           {"right", 0x27, XK_Right},     {"alt", 0x12, XK_Alt_L},         {"ctrl", 0x11, XK_Control_L},
           {"control", 0x11, XK_Control_L}, {"shift", 0x10, XK_Shift_L},   {"win", 0x5B, XK_Super_L},
           {"meta", 0x5B, XK_Super_L},    {"windows", 0x5B, XK_Super_L},   {"esc", 0x1B, XK_Escape},
           {"escape", 0x1B, XK_Escape},   {"tab", 0x09, XK_Tab},           {"del", 0x2E, XK_Delete},
           {"delete", 0x2E, XK_Delete},   {"insert", 0x2D, XK_Insert},     {"home", 0x24, XK_Home},
           {"end", 0x23, XK_End},         {"pageup", 0x21, XK_Prior},      {"pagedown", 0x22, XK_Next},
           {"enter", 0x0D, XK_Return},    {"return", 0x0D, XK_Return},     {"space", 0x20, XK_space},
           {"backspace", 0x08, XK_BackSpace}, {"printscreen", 0x2C, XK_Print},
           {"a", 0x41, XK_a},             {"Z", 0x5A, XK_z},               {"0", 0x30, XK_0},
           {"9", 0x39, XK_9},             {"f1", 0x70, XK_F1},             {"f12", 0x7B, XK_F12},
           {"f13", 0x7C, XK_F13},         {"f24", 0x87, XK_F24},
           {" \tEnter\u00A0", 0x0D, XK_Return},  // trimmed of any white space, then lower-cased
       }) {
    // key_code returns an optional, so an unknown name fails the comparison instead of being read
    // as some code.
    EXPECT_EQ(op::key_code(c.name), c.code) << c.name;
    EXPECT_EQ(op::keysym_of(c.code), c.keysym) << c.name;
  }
}

TEST(KeyCode, FunctionKeysLettersAndWhatIsNoKey) {
  struct Case {
    std::string name;
    std::optional<op::KeyCode> code;
  };
  // Numbers from 1 to 24 are accepted after the f. 65541 is 65536 + 5, so a number cut to 16 bits
  // would pass as f5. Signs and trailing letters make the name unknown, and so does a single
  // letter outside the Latin alphabet.
  for (const auto& c : std::vector<Case>{
           {"F5", 0x74}, {"f5", 0x74}, {"f05", 0x74}, {"f0000000000005", 0x74},  // leading zeros allowed
           {"f", 0x46},                                                        // the letter
           {"f25", std::nullopt}, {"f0", std::nullopt}, {"f65541", std::nullopt},  // 65541 does not fit 16 bits
           {"f-1", std::nullopt}, {"f1a", std::nullopt}, {"ф", std::nullopt}, {"é", std::nullopt},
           {"", std::nullopt}, {" ", std::nullopt}, {"plus", std::nullopt}, {"+", std::nullopt},
           {"ab", std::nullopt}, {"numpad1", std::nullopt}, {"rctrl", std::nullopt},
       }) {
    EXPECT_EQ(op::key_code(c.name), c.code) << c.name;
  }
}

TEST(ParseKeyCombo, EveryPieceMustBeAKey) {
  struct Case {
    std::string combination;
    Codes codes;
  };
  // The pieces between the plus signs become codes in the order written. One unknown piece rejects
  // the whole combination, so a caller does not get half of it: "ctrl+" splits into "ctrl" and an
  // empty name, and an empty name is no key. For the same reason the plus sign cannot itself be a
  // key here.
  for (const auto& c : std::vector<Case>{
           {"ctrl+shift+s", std::vector<op::KeyCode>{0x11, 0x10, 0x53}},
           {"ctrl+alt+t", std::vector<op::KeyCode>{0x11, 0x12, 0x54}},
           {"F5", std::vector<op::KeyCode>{0x74}},
           {"f05", std::vector<op::KeyCode>{0x74}},
           {"shift+shift", std::vector<op::KeyCode>{0x10, 0x10}},  // repeats kept
           {"alt+f4", std::vector<op::KeyCode>{0x12, 0x73}},
           {"ctrl+", std::nullopt},
           {"ctrl++", std::nullopt},
           {"+a", std::nullopt},
           {"", std::nullopt},
           {"f25", std::nullopt},
           {"ctrl+ф", std::nullopt},
           {"ctrl+nothing", std::nullopt},
       }) {
    EXPECT_EQ(op::parse_key_combo(c.combination), c.codes) << c.combination;
  }
}

TEST(IsDangerousCombo, TheListAndCombinationsEndingWithIt) {
  // A longer combination counts as dangerous when it ends with a listed one: "shift+ctrl+alt+f3"
  // ends with "ctrl+alt+f3".
  for (const std::string dangerous :
       {"alt+f4", "delete", "del", "shift+delete", "shift+del", "ctrl+alt+delete", "ctrl+alt+del",
        "control+alt+delete", "ctrl+shift+delete", "win+l", "ctrl+win+l", "ctrl+shift+esc",
        // X's own: ending the display server, switching to a text console
        "ctrl+alt+backspace", "ctrl+alt+f1", "ctrl+alt+f7", "ctrl+alt+f12", "shift+ctrl+alt+f3"}) {
    EXPECT_TRUE(op::is_dangerous_combo(dangerous)) << dangerous;
  }
  // The ending has to begin at a whole key, so "xdelete" does not match "delete". The text console
  // keys stop at f12, which leaves "ctrl+alt+f13" out, and the extra letter in "ctrl+alt+f10x"
  // breaks the match. Part of a combination is not enough either: "alt+backspace" lacks the ctrl.
  for (const std::string harmless : {"f4", "win+d", "ctrl+shift+escape", "windows+l", "ctrl+alt+f13", "ctrl+alt+f10x",
                                     "xdelete", "ctrl+s", "", "alt+backspace", "ctrl+alt+t"}) {
    EXPECT_FALSE(op::is_dangerous_combo(harmless)) << harmless;
  }
}
