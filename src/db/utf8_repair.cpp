/*
 * Scans bytes as UTF-8 one sequence at a time and builds a repaired copy only when something
 * ill-formed turns up. The helper measures a sequence or reports how many bytes to skip; the main
 * loop then copies the valid stretch before them and writes one replacement.
 */
#include "db/utf8_repair.hpp"

#include <cstdint>

namespace norvala::db {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `pos`, or 0 with `bad` set to the length of
// its maximal ill-formed prefix (always at least 1).
std::size_t sequence_length(std::string_view s, std::size_t pos, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return 1;
  std::size_t need = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    // Narrower limits on the second byte shut out overlong forms after E0 and F0, surrogates after
    // ED and values above U+10FFFF after F4.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    const std::size_t at = pos + i;
    const std::uint8_t first_low = i == 1 ? low : 0x80;
    const std::uint8_t first_high = i == 1 ? high : 0xBF;
    if (at >= s.size() || byte(at) < first_low || byte(at) > first_high) {
      // The failing byte is not counted, so it is examined again as a possible lead: E2 82 41
      // gives bad = 2, one replacement, then the letter A.
      bad = i;
      return 0;
    }
  }
  return need + 1;
}

}  // namespace

std::string repair_utf8(std::string_view bytes) {
  std::string out;
  std::size_t pos = 0;
  std::size_t copied = 0;
  bool repaired = false;
  while (pos < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t length = sequence_length(bytes, pos, bad);
    if (length != 0) {
      pos += length;
      continue;
    }
    if (!repaired) out.reserve(bytes.size() + 2);
    repaired = true;
    out.append(bytes.substr(copied, pos - copied));
    out.append(replacement);
    pos += bad;
    copied = pos;
  }
  if (!repaired) return std::string(bytes);
  out.append(bytes.substr(copied));
  return out;
}

}  // namespace norvala::db
