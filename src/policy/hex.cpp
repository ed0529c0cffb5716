#include "policy/hex.hpp"

#include <fmt/format.h>

namespace norvala::policy {
namespace {

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character starting at `at` as a quoted literal: 'g', '\n', '\'', '\u{1b}', 'я'.
std::string character_literal(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (lead >= 0xC0 && lead < 0xE0) length = 2;
  else if (lead >= 0xE0 && lead < 0xF0) length = 3;
  else if (lead >= 0xF0 && lead < 0xF8) length = 4;
  if (length > 1) {
    if (at + length > text.size()) return "'\uFFFD'";
    for (std::size_t i = 1; i < length; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return "'\uFFFD'";
    }
    return fmt::format("'{}'", text.substr(at, length));
  }
  switch (lead) {
    case '\0': return "'\\0'";
    case '\t': return "'\\t'";
    case '\n': return "'\\n'";
    case '\r': return "'\\r'";
    case '\'': return "'\\''";
    case '\\': return "'\\\\'";
    default: break;
  }
  if (lead < 0x20 || lead == 0x7F) return fmt::format("'\\u{{{:x}}}'", lead);
  if (lead >= 0x80) return "'\uFFFD'";
  return fmt::format("'{}'", static_cast<char>(lead));
}

}  // namespace

bool is_hex_digit(char c) { return digit_value(c) >= 0; }

Result<std::vector<unsigned char>> decode_hex(std::string_view digits) {
  if (digits.size() % 2 != 0) return fail("Odd number of digits");
  std::vector<unsigned char> bytes;
  bytes.reserve(digits.size() / 2);
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int high = digit_value(digits[i]);
    if (high < 0) return fail(fmt::format("Invalid character {} at position {}", character_literal(digits, i), i));
    const int low = digit_value(digits[i + 1]);
    if (low < 0) {
      return fail(fmt::format("Invalid character {} at position {}", character_literal(digits, i + 1), i + 1));
    }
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
