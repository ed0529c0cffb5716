/*
 * Both overloads end in one format; a bare errno value first gets the generic category, which
 * supplies its message.
 */
#include "app/os_error.hpp"

#include <fmt/format.h>

namespace norvala::app {

std::string os_error_text(const std::error_code& error) {
  return fmt::format("{} (os error {})", error.message(), error.value());
}

std::string os_error_text(int error_number) {
  return os_error_text(std::error_code(error_number, std::generic_category()));
}

}  // namespace norvala::app
