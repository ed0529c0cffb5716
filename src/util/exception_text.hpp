#pragma once

#include <exception>
#include <string>

namespace norvala::util {

// A library exception's reason in the interface language, without the library's own tags: the
// system's text for a system error, the lack of memory, damaged JSON data, else an internal fault.
std::string exception_text(const std::exception& error);

}  // namespace norvala::util
