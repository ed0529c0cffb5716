#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace norvala::platform {

inline constexpr std::string_view app_identifier = "app.norvala.desktop";

// The user's home folder: $HOME, else the account's entry.
Result<std::filesystem::path> home_folder();

// The per-user data folder of the program: $XDG_DATA_HOME (when absolute) or ~/.local/share,
// joined with the application identifier. Not created here.
Result<std::filesystem::path> data_folder();

}  // namespace norvala::platform
