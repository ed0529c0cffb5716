#pragma once

#include <cstdint>

namespace norvala::util {

// The current time as UTC Unix milliseconds, the form of every time in the database.
std::int64_t now_ms();

}  // namespace norvala::util
