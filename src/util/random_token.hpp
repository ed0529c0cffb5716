#pragma once

#include <cstddef>
#include <string>

namespace norvala::util {

// `bytes` bytes from the system's source of randomness as lower-case hex: for secrets that pages
// or local peers must present and never guess.
std::string random_hex_token(std::size_t bytes);

}  // namespace norvala::util
