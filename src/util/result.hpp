#pragma once

#include <expected>
#include <string>
#include <utility>

namespace norvala {

// Every fallible operation answers a value or the text the user will see.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace norvala

// The value of a Result, or a return of its error text from the enclosing function (which answers
// a Result or a Status). The operand is moved from: give it a call, not a variable still in use.
#define NORVALA_TRY(...)                                                                    \
  __extension__({                                                                           \
    auto&& norvala_try_result = (__VA_ARGS__);                                              \
    if (!norvala_try_result) return ::norvala::fail(std::move(norvala_try_result).error()); \
    std::move(*norvala_try_result);                                                         \
  })

// The same for a Status, which has no value.
#define NORVALA_TRY_VOID(...)                                                               \
  do {                                                                                      \
    auto&& norvala_try_status = (__VA_ARGS__);                                              \
    if (!norvala_try_status) return ::norvala::fail(std::move(norvala_try_status).error()); \
  } while (false)
