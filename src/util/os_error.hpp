#pragma once

#include <string>
#include <system_error>

namespace norvala::util {

// The operating system's text of an error in the one form the user sees:
// "No such file or directory (os error 2)".
std::string os_error_text(int errnum);
std::string os_error_text(const std::error_code& error);

}  // namespace norvala::util
