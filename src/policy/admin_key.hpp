#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "policy/signing_key.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::policy {

// The administrator key file in the data folder, kept in the user's protected form.
inline constexpr std::string_view admin_key_file_name = "admin.key";

// The first line that, trimmed, is 64 hexadecimal digits is the seed; every other line is ignored.
// Only a key whose public half is this build's verifying key is accepted.
Result<SigningKey> parse_admin_key(std::string_view text);

// The valid key of `admin.key`, read afresh; every problem reads as no key.
std::optional<SigningKey> load_admin_key(const std::filesystem::path& data_dir);

// Main thread. Records whether a valid key is present now.
void refresh_admin_flag(state::AppState& state);

// The bodies of the administrator commands (main thread).
bool admin_status(state::AppState& state);
Status admin_import_key(state::AppState& state, const std::filesystem::path& path);
void admin_remove_key(state::AppState& state);

}  // namespace norvala::policy
