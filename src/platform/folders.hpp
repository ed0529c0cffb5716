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

// The home folder, or "/" when even the account has none; for callers that must have a folder.
std::filesystem::path user_home_dir();

enum class UserFolder { desktop, documents, downloads, pictures, music, videos };

// One of the user's folders as `user-dirs.dirs` of $XDG_CONFIG_HOME (or ~/.config) names it, else
// the home folder joined with its English name. Read on every call: the user may move them, and
// tests point HOME elsewhere. Not checked for existence.
std::filesystem::path user_folder(UserFolder folder);

// A path a model or the user wrote, made absolute: blanks and enclosing double quotes dropped,
// "~" for the home folder, a relative path under Documents ("" names Documents itself).
std::filesystem::path resolve_user_path(std::string_view text);

// Whether the path lies in the home folder (or is it), component by component, after "." and
// ".." are folded and links resolved, so "~/../.." and a link out of home both count as outside.
bool is_under_home(const std::filesystem::path& path);

}  // namespace norvala::platform
