#pragma once

#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "util/ui_language.hpp"

namespace norvala::util {

// One error number's text in each interface language; the English one is the C library's.
struct OsErrorText {
  int number;
  std::string_view ru;
  std::string_view uk;
  std::string_view en;
};

std::span<const OsErrorText> os_error_table();

// The operating system's text of an error in the one form the user sees, in the interface
// language: "Нет такого файла или папки (os error 2)". A number the table lacks keeps the C
// library's text in English and a general one in the other languages.
std::string os_error_text(int errnum);
std::string os_error_text(int errnum, UiLanguage language);
// Codes of another category (a library's own) keep that category's text.
std::string os_error_text(const std::error_code& error);

}  // namespace norvala::util
