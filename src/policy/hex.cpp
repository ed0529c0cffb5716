/*
 * Converts between bytes and hexadecimal text, with digit_value as the single test of what counts
 * as a digit for both is_hex_digit and decode_hex.
 */
#include "policy/hex.hpp"

namespace norvala::policy {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_hex_digit(char c) { return digit_value(c) >= 0; }

std::optional<std::vector<unsigned char>> decode_hex(std::string_view digits) {
  // An empty string passes and gives an empty vector, not nullopt.
  if (digits.size() % 2 != 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = digit_value(digits[i]);
    const int low = digit_value(digits[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "a7" this is 10 * 16 + 7 = 167; the largest pair, "ff", gives 255 and still fits.
    bytes.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return bytes;
}

std::string encode_hex(std::span<const unsigned char> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const unsigned char b : bytes) {
    text.push_back(digits[b >> 4]);
    text.push_back(digits[b & 0x0F]);
  }
  return text;
}

}  // namespace norvala::policy
