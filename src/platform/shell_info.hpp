#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvala::platform {

// Every text that tells the user or a model which system and shell the program runs on takes
// the names from here.
inline constexpr std::string_view system_name = "Linux";
inline constexpr std::string_view shell_name = "bash";

// What the model reads about `launch_app`: the places the launcher looks in on this system.
inline constexpr std::string_view launch_app_description =
    "Запустить программу, игру, ярлык, папку или ссылку (например https://…). Ищет по меню приложений и рабочему "
    "столу.";

// The shell and its options before a script: no profile and no start-up file, so the user's
// interactive set-up does not change what a script does.
std::vector<std::string> shell_command();

// What the shell's environment needs so that it reads and writes UTF-8: nothing when the
// inherited locale already is UTF-8, else the character type of the C.UTF-8 locale (message
// language and the rest stay the user's).
std::vector<std::pair<std::string, std::string>> utf8_locale_environment();

}  // namespace norvala::platform
