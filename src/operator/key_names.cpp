/*
 * Translates key names into key codes and key codes into X keysyms, using constant tables for the
 * named keys and arithmetic for letters, digits and function keys. parse_key_combo cuts a
 * combination at its plus signs and resolves each piece with key_code; keysym_of takes the
 * resulting codes one at a time. is_dangerous_combo compares the text itself and not the codes, so
 * it needs the combination already lower-cased and without blanks.
 */
#include "operator/key_names.hpp"

#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "util/text.hpp"

namespace norvala::op {
namespace {

using namespace std::string_view_literals;

constexpr KeyCode vk_f1 = 0x70;
constexpr int function_keys = 24;

// Several names may share one code, but each code used here needs its entry in named_keysyms too,
// or keysym_of answers 0 for it.
constexpr auto named_keys = std::to_array<std::pair<std::string_view, KeyCode>>({
    {"up"sv, 0x26},        {"down"sv, 0x28},     {"left"sv, 0x25},     {"right"sv, 0x27},
    {"alt"sv, 0x12},       {"ctrl"sv, 0x11},     {"control"sv, 0x11},  {"shift"sv, 0x10},
    {"win"sv, 0x5B},       {"meta"sv, 0x5B},     {"windows"sv, 0x5B},  {"esc"sv, 0x1B},
    {"escape"sv, 0x1B},    {"tab"sv, 0x09},      {"del"sv, 0x2E},      {"delete"sv, 0x2E},
    {"insert"sv, 0x2D},    {"home"sv, 0x24},     {"end"sv, 0x23},      {"pageup"sv, 0x21},
    {"pagedown"sv, 0x22},  {"enter"sv, 0x0D},    {"return"sv, 0x0D},   {"space"sv, 0x20},
    {"backspace"sv, 0x08}, {"printscreen"sv, 0x2C},
});

// The X keysym of each named code: one key each, the left one of a pair.
constexpr auto named_keysyms = std::to_array<std::pair<KeyCode, platform::KeySym32>>({
    {0x26, XK_Up},     {0x28, XK_Down},   {0x25, XK_Left},   {0x27, XK_Right},     {0x12, XK_Alt_L},
    {0x11, XK_Control_L}, {0x10, XK_Shift_L}, {0x5B, XK_Super_L}, {0x1B, XK_Escape}, {0x09, XK_Tab},
    {0x2E, XK_Delete}, {0x2D, XK_Insert}, {0x24, XK_Home},   {0x23, XK_End},       {0x21, XK_Prior},
    {0x22, XK_Next},   {0x0D, XK_Return}, {0x20, XK_space},  {0x08, XK_BackSpace}, {0x2C, XK_Print},
});

// "f5", "f05": the number of a function key, when the rest is digits and names one of them.
std::optional<KeyCode> function_key(std::string_view name) {
  // A bare "f" is turned away here so that key_code can treat it as the letter.
  if (name.size() < 2 || name.front() != 'f') return std::nullopt;
  const std::string_view digits = name.substr(1);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint16_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // A number too large for 16 bits, as in "f70000", ends here as a range error instead of wrapping
  // round to a valid key.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (number < 1 || number > function_keys) return std::nullopt;
  // For "f5" this is 0x70 - 1 + 5 = 0x74.
  return static_cast<KeyCode>(vk_f1 - 1 + number);
}

// Both spellings of a key are listed because the comparison is made on text, where "del" and
// "delete" differ.
std::vector<std::string> dangerous_combos() {
  std::vector<std::string> list{"alt+f4", "delete", "del", "shift+delete", "ctrl+alt+delete", "win+l",
                                "ctrl+shift+esc",
                                // On X these end the display server or switch to a text console.
                                "ctrl+alt+backspace"};
  for (int n = 1; n <= 12; ++n) list.push_back(fmt::format("ctrl+alt+f{}", n));
  return list;
}

}  // namespace

std::optional<KeyCode> key_code(std::string_view name) {
  const std::string key = util::to_lower(util::trim_whitespace(name));
  if (const auto named = std::ranges::find(named_keys, key, &std::pair<std::string_view, KeyCode>::first);
      named != named_keys.end()) {
    return named->second;
  }
  if (auto function = function_key(key)) return function;
  if (key.size() == 1) {
    const char c = key.front();
    if (c >= 'a' && c <= 'z') return static_cast<KeyCode>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<KeyCode>(c);
  }
  return std::nullopt;
}

std::optional<std::vector<KeyCode>> parse_key_combo(std::string_view combination) {
  std::vector<KeyCode> codes;
  std::size_t start = 0;
  // The text after the last plus sign is a piece as well, so "ctrl+" ends with an empty name and
  // the whole combination is refused, as is an empty one. "ctrl+shift+s" gives 0x11, 0x10, 0x53.
  while (true) {
    const std::size_t plus = combination.find('+', start);
    const auto code = key_code(combination.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (!code) return std::nullopt;
    codes.push_back(*code);
    if (plus == std::string_view::npos) return codes;
    start = plus + 1;
  }
}

// A longer combination matches only when a plus sign stands right before the listed ending:
// "shift+alt+f4" matches "alt+f4", while "xdel" does not match "del". The size test comes first,
// as the index of that sign would wrap below zero for texts of equal length.
bool is_dangerous_combo(std::string_view combination) {
  static const std::vector<std::string> list = dangerous_combos();
  return std::ranges::any_of(list, [&](const std::string& dangerous) {
    return combination == dangerous ||
           (combination.size() > dangerous.size() && combination.ends_with(dangerous) &&
            combination[combination.size() - dangerous.size() - 1] == '+');
  });
}

platform::KeySym32 keysym_of(KeyCode code) {
  // Letters give the lower-case keysym, so 'S' (0x53) becomes XK_s; a capital needs shift as a key
  // of its own in the combination. The ranges tested here share no code with the table, so their
  // order does not matter.
  if (code >= 'A' && code <= 'Z') return XK_a + (code - 'A');
  if (code >= '0' && code <= '9') return XK_0 + (code - '0');
  if (code >= vk_f1 && code < vk_f1 + function_keys) return XK_F1 + (code - vk_f1);
  const auto named = std::ranges::find(named_keysyms, code, &std::pair<KeyCode, platform::KeySym32>::first);
  // 0 is NoSymbol in X, the answer for a code that neither the ranges nor the table know.
  return named != named_keysyms.end() ? named->second : 0;
}

}  // namespace norvala::op
