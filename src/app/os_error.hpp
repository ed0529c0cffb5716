#pragma once

#include <string>
#include <system_error>

namespace norvala::app {

// The system's message in the form the pages show it: "No such file or directory (os error 2)".
std::string os_error_text(const std::error_code& error);
std::string os_error_text(int error_number);

}  // namespace norvala::app
