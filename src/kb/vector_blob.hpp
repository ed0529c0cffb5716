#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace norvala::kb {

// How a vector is stored: its 32-bit floats, little-endian, one after another, nothing else.
std::vector<std::uint8_t> vector_blob(std::span<const float> vector);

// The floats of a stored blob; 1 to 3 bytes left over at the end are ignored.
std::vector<float> vector_from_blob(std::span<const std::uint8_t> blob);

}  // namespace norvala::kb
