#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/input.hpp"

namespace norvala::op {

// The operator's names for keys stand for these codes (Windows' virtual-key numbers, which the
// models know): letters are their upper-case ASCII code, digits theirs, F1 … F24 0x70 … 0x87.
using KeyCode = std::uint16_t;

// The code of one key name (trimmed and lower-cased first): a name of the table, f1 … f24 (leading
// zeros allowed), or one ASCII letter or digit; none for anything else, the empty name included.
std::optional<KeyCode> key_code(std::string_view name);

// The codes of a normalised combination ("ctrl+shift+s"), in order; none when a piece between the
// "+" signs is no key name.
std::optional<std::vector<KeyCode>> parse_key_combo(std::string_view combination);

// Whether a normalised combination is, or ends with, one that closes windows, deletes, locks the
// session, opens the task manager, kills the X server or switches to a text console.
bool is_dangerous_combo(std::string_view combination);

// The X keysym of a code that `key_code` gives.
platform::KeySym32 keysym_of(KeyCode code);

}  // namespace norvala::op
