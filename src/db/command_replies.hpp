#pragma once

#include <cstdint>
#include <string>

#include "util/result.hpp"

namespace norvala::db {

// The reply of a command that answers nothing: null, or the error's own text.
inline Result<std::string> null_or_error(Status status) {
  if (!status) return fail(std::move(status.error()));
  return std::string("null");
}

// The reply of a command that answers a number: that number, or the error's own text.
template <typename Number>
Result<std::string> number_or_error(Result<Number> number) {
  if (!number) return fail(std::move(number.error()));
  return std::to_string(*number);
}

}  // namespace norvala::db
