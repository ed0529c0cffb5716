#pragma once

#include <expected>
#include <string>

namespace norvala {

// Every fallible operation answers a value or the text the user will see.
template <typename T>
using Result = std::expected<T, std::string>;

using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace norvala
