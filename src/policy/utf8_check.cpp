/*
 * Walks a byte string one character at a time and describes the first place where it stops being
 * UTF-8. The lead byte selects a rule with the sequence length and the range of the second byte;
 * later bytes need only be continuation bytes. The reported index is that of the lead byte, not of
 * the byte that failed.
 */
#include "policy/utf8_check.hpp"

#include <fmt/format.h>

namespace norvala::policy {
namespace {

struct SequenceRule {
  std::size_t length;
  unsigned char second_low;  // the second byte's range, narrower after some lead bytes
  unsigned char second_high;
};

// Lead bytes per RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<SequenceRule> rule_for(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return SequenceRule{2, 0x80, 0xBF};
  if (lead == 0xE0) return SequenceRule{3, 0xA0, 0xBF};
  if (lead == 0xED) return SequenceRule{3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return SequenceRule{3, 0x80, 0xBF};
  if (lead == 0xF0) return SequenceRule{4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return SequenceRule{4, 0x80, 0xBF};
  if (lead == 0xF4) return SequenceRule{4, 0x80, 0x8F};
  return std::nullopt;
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) {
      ++at;
      continue;
    }
    const std::optional<SequenceRule> rule = rule_for(lead);
    if (!rule) return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", at);
    for (std::size_t i = 1; i < rule->length; ++i) {
      if (at + i >= bytes.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", at);
      const auto next = static_cast<unsigned char>(bytes[at + i]);
      const unsigned char low = i == 1 ? rule->second_low : 0x80;
      const unsigned char high = i == 1 ? rule->second_high : 0xBF;
      // `i` is also the number of bytes that fitted: for E2 82 41 starting at index 5, 41 fails at
      // i = 2, which reports 2 bytes from index 5.
      if (next < low || next > high) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", i, at);
    }
    at += rule->length;
  }
  return std::nullopt;
}

}  // namespace norvala::policy
