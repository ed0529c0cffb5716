#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::platform {

// Per-user protection of small secrets that are stored where other accounts or other machines
// may read them (the settings in the database, the administrator key file). Only the same user
// account, holding its key file, opens them again.
//
// The protected form is text: a marker followed by the base64 of nonce and sealed bytes. The
// marker begins with the control character U+0001, which no usable clear secret holds (an API key
// travels in an HTTP header, where control characters are not allowed), so a protected form is
// never mistaken for a clear secret and a clear secret is never mistaken for a protected form.

// The folder of this user's protection key: "app.norvala.desktop" in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config), apart from the data folder so a copy of the data
// does not carry the key along.
Result<std::filesystem::path> protect_key_dir();

// The protected form of `clear`. Creates the user's key on first use. Any thread.
Result<std::string> protect_text(std::string_view clear);

// The clear text of a protected form; nullopt when `stored` is not in protected form or this
// user's key does not open it. Never creates a key. Any thread.
std::optional<std::string> unprotect_text(std::string_view stored);

bool is_protected(std::string_view text);

}  // namespace norvala::platform
