#pragma once

#include <string_view>

namespace norvala::util {

enum class UiLanguage { ru, uk, en };

// The interface language the system's and the libraries' error texts are given in. One user,
// one interface: the settings set it for the whole process whenever they are loaded or saved.
void set_ui_language(std::string_view code);
UiLanguage ui_language();

// "uk" and "en" by their codes; any other code is Russian, the settings' default.
UiLanguage ui_language_of(std::string_view code);

// The text of the current interface language.
std::string_view in_ui_language(std::string_view ru, std::string_view uk, std::string_view en);

}  // namespace norvala::util
