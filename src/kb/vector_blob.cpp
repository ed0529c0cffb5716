/*
 * Converts float vectors to stored bytes and back, four bytes a component, by way of each float's
 * bit pattern.
 */
#include "kb/vector_blob.hpp"

#include <bit>
#include <cstring>

namespace norvala::kb {
namespace {

std::uint32_t little_endian(std::uint32_t bits) {
  // Swapping twice restores the value, so writing and reading share this function.
  if constexpr (std::endian::native == std::endian::big) return __builtin_bswap32(bits);
  return bits;
}

}  // namespace

std::vector<std::uint8_t> vector_blob(std::span<const float> vector) {
  std::vector<std::uint8_t> blob(vector.size() * 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    // 1.0f has the bits 0x3F800000 and is stored as 00 00 80 3F.
    const std::uint32_t bits = little_endian(std::bit_cast<std::uint32_t>(vector[i]));
    std::memcpy(blob.data() + i * 4, &bits, 4);
  }
  return blob;
}

std::vector<float> vector_from_blob(std::span<const std::uint8_t> blob) {
  // Rounds down: 10 bytes give 2 floats, and the loop reads only the first 8.
  std::vector<float> vector(blob.size() / 4);
  for (std::size_t i = 0; i < vector.size(); ++i) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, blob.data() + i * 4, 4);
    vector[i] = std::bit_cast<float>(little_endian(bits));
  }
  return vector;
}

}  // namespace norvala::kb
