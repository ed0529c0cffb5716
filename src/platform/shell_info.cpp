/*
 * Builds the command that starts the shell and the environment entries that give it a UTF-8
 * locale, reading the program's own environment without changing it.
 */
#include "platform/shell_info.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace norvala::platform {
namespace {

// Unset and empty read alike, as the locale rules treat them.
std::string_view environment_value(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view{} : std::string_view(value);
}

bool names_utf8(std::string_view locale) {
  std::string lower(locale);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace

std::vector<std::string> shell_command() { return {std::string(shell_name), "--noprofile", "--norc"}; }

// LC_ALL overrides LC_CTYPE, which overrides LANG.
std::vector<std::pair<std::string, std::string>> utf8_locale_environment() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string_view value = environment_value(name);
    if (value.empty()) continue;
    if (names_utf8(value)) return {};
    // The first variable with a value decides: after LC_CTYPE=ru_RU.KOI8-R, a UTF-8 LANG has no
    // say.
    break;
  }
  // A set LC_ALL would beat an added LC_CTYPE, so it must itself be replaced.
  const char* overriding = environment_value("LC_ALL").empty() ? "LC_CTYPE" : "LC_ALL";
  return {{overriding, "C.UTF-8"}};
}

}  // namespace norvala::platform
