/*
 * Text helpers over UTF-8 bytes that may be malformed: checking, repairing, trimming, shortening,
 * lower-casing, splitting into lines and wording byte sizes. decode_at() is the base of the
 * character-aware ones; its steps cover at least one byte, so loops that advance by the step
 * length always finish. Malformed bytes are kept as content by trimming and lower-casing, replaced
 * by repair_utf8() and refused by is_utf8(). Functions returning string_view point into the
 * caller's text, which must outlive the result.
 */
#include "util/text.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace norvala::util {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// One step through a byte text: a well-formed scalar value, or the maximal ill-formed subpart
// that starts here (at least one byte).
struct Step {
  char32_t value = 0;
  std::size_t length = 1;
  bool valid = false;
};

// The bounds of the second byte depend on the lead byte (no overlong forms, no surrogates,
// nothing above U+10FFFF); every later byte is 80..BF.
Step decode_at(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t need = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    // A stray continuation byte, C0, C1 or F5 and above: the default step marks one byte invalid,
    // so decoding resumes at the very next one.
    return {};
  }

  // On failure the length covers just the bytes accepted so far, leaving the offending byte to
  // start the next step: E2 82 41 gives an invalid step of two bytes, then a plain "A".
  std::size_t length = 1;
  for (; length <= need; ++length) {
    if (at + length >= text.size()) return {0, length, false};
    unsigned char next = byte(at + length);
    if (next < low || next > high) return {0, length, false};
    value = (value << 6) | (next & 0x3F);
    low = 0x80;
    high = 0xBF;
  }
  return {value, length, true};
}


bool is_cased(char32_t c) { return g_unichar_isupper(c) || g_unichar_islower(c) || g_unichar_istitle(c); }

// Characters ends_word() looks through when it searches for a neighbouring letter: marks, format
// characters, modifiers and the few punctuation signs listed below.
bool is_case_ignorable(char32_t c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_NON_SPACING_MARK:
    case G_UNICODE_ENCLOSING_MARK:
    case G_UNICODE_FORMAT:
    case G_UNICODE_MODIFIER_LETTER:
    case G_UNICODE_MODIFIER_SYMBOL:
      return true;
    default:
      break;
  }
  static constexpr std::array<char32_t, 8> inside_word{0x27,   0x2E,   0x3A,   0xB7,
                                                       0x2018, 0x2019, 0x2024, 0x2027};
  return std::ranges::find(inside_word, c) != inside_word.end();
}

// The steps follow one another without gaps, so adding up their lengths gives back byte offsets;
// to_lower() relies on this.
std::vector<Step> decode_all(std::string_view text) {
  std::vector<Step> steps;
  for (std::size_t at = 0; at < text.size();) {
    steps.push_back(decode_at(text, at));
    at += steps.back().length;
  }
  return steps;
}

// A capital sigma at the end of a word: after a cased letter and not before one, marks and
// apostrophes in between not counting.
bool ends_word(const std::vector<Step>& steps, std::size_t index) {
  // The first character that is not ignorable decides. Malformed bytes or the edge of the text
  // count as no cased letter.
  auto cased_past = [&](auto first, auto last) {
    for (auto it = first; it != last; ++it) {
      if (!it->valid) return false;
      if (is_case_ignorable(it->value)) continue;
      return is_cased(it->value);
    }
    return false;
  };
  auto position = steps.begin() + static_cast<std::ptrdiff_t>(index);
  // A reverse iterator made from a position starts at the element before it, so the sigma itself
  // is not examined on either side.
  bool cased_before = cased_past(std::make_reverse_iterator(position), steps.rend());
  bool cased_after = cased_past(position + 1, steps.end());
  return cased_before && !cased_after;
}

}  // namespace

// The value is not checked, so callers must pass a valid scalar value. Example: U+03C3 takes the
// two-byte branch and becomes CF 83.
void append_utf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out += static_cast<char>(value);
  } else if (value < 0x800) {
    out += static_cast<char>(0xC0 | (value >> 6));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else if (value < 0x10000) {
    out += static_cast<char>(0xE0 | (value >> 12));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (value >> 18));
    out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (value & 0x3F));
  }
}

bool is_white_space(char32_t c) {
  static constexpr std::array<std::pair<char32_t, char32_t>, 10> ranges{{
      {0x0009, 0x000D},
      {0x0020, 0x0020},
      {0x0085, 0x0085},
      {0x00A0, 0x00A0},
      {0x1680, 0x1680},
      {0x2000, 0x200A},
      {0x2028, 0x2029},
      {0x202F, 0x202F},
      {0x205F, 0x205F},
      {0x3000, 0x3000},
  }};
  return std::ranges::any_of(ranges,
                             [c](const auto& range) { return c >= range.first && c <= range.second; });
}

// A malformed piece counts as one character, and the cut falls between steps, never inside a
// well-formed character.
std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < n && at < text.size(); ++count) at += decode_at(text, at).length;
  return std::string(text.substr(0, at));
}

std::string_view trim_whitespace(std::string_view text) {
  // Starting values are crossed on purpose: text that is empty or all white space leaves them so
  // and yields an empty view. For "  a b " they end as 2 and 5, giving "a b".
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t at = 0; at < text.size();) {
    Step step = decode_at(text, at);
    if (!step.valid || !is_white_space(step.value)) {
      begin = std::min(begin, at);
      end = at + step.length;
    }
    at += step.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

// Only A to Z are folded; bytes of other letters must match exactly.
bool equals_ascii_ignoring_case(std::string_view a, std::string_view b) {
  auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() && std::ranges::equal(a, b, [&](char x, char y) { return fold(x) == fold(y); });
}

std::string to_lower(std::string_view text) {
  constexpr char32_t capital_i_with_dot = 0x0130;
  constexpr char32_t capital_sigma = 0x03A3;
  // Decoded in full beforehand, because the form of a sigma depends on characters on both sides of
  // it.
  std::vector<Step> steps = decode_all(text);
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (!step.valid) {
      out.append(text.substr(at, step.length));
    } else if (step.value == capital_i_with_dot) {
      // The lower-case form is two code points, "i" and a combining dot above, which
      // g_unichar_tolower() cannot return as one value.
      out += "i\xCC\x87";
    } else if (step.value == capital_sigma) {
      append_utf8(out, ends_word(steps, i) ? 0x03C2 : 0x03C3);
    } else {
      append_utf8(out, g_unichar_tolower(step.value));
    }
    at += step.length;
  }
  return out;
}

std::string shown_value(std::string_view text) {
  std::string shown = truncate_chars(text, kShownValueChars);
  // The ellipsis comes on top of the character limit, and only when something was cut.
  if (shown.size() < text.size()) shown += "…";
  return shown;
}

std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kKib = 1024;
  constexpr std::uint64_t kMib = kKib * 1024;
  constexpr std::uint64_t kGib = kMib * 1024;
  if (bytes < kKib) return fmt::format("{} Б", bytes);
  if (bytes < kMib) return fmt::format("{} КБ", bytes / kKib);
  if (bytes < kGib) return fmt::format("{} МБ", bytes / kMib);
  // Rounded down, so it stays within 0 to 9: 1610612736 bytes leave half a GiB, five tenths, shown
  // as "1,5 ГБ".
  const std::uint64_t tenths = bytes % kGib * 10 / kGib;
  if (tenths == 0) return fmt::format("{} ГБ", bytes / kGib);
  return fmt::format("{},{} ГБ", bytes / kGib, tenths);
}

bool is_utf8(std::string_view bytes) {
  // The top bit of each of eight bytes. It is clear only in ASCII, so the test holds in either
  // byte order.
  constexpr std::uint64_t high_bits = 0x8080808080808080ull;
  for (std::size_t at = 0; at < bytes.size();) {
    // Long texts are mostly ASCII: eight bytes are passed over at once while none is above it.
    if (std::uint64_t word = 0; at + 8 <= bytes.size() && (std::memcpy(&word, bytes.data() + at, 8), (word & high_bits) == 0)) {
      at += 8;
      continue;
    }
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    // Words of two-byte letters (Cyrillic, most of Europe's) need no more than a look at each
    // letter's second byte.
    const auto two_byte_letter = [&] {
      const auto first = static_cast<unsigned char>(bytes[at]);
      return first >= 0xC2 && first <= 0xDF && at + 1 < bytes.size() &&
             (static_cast<unsigned char>(bytes[at + 1]) & 0xC0) == 0x80;
    };
    if (two_byte_letter()) {
      do at += 2;
      while (at < bytes.size() && two_byte_letter());
      continue;
    }
    // Reached by longer sequences and by whatever the shortcuts above did not accept; this is the
    // one place that rejects.
    const Step step = decode_at(bytes, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

// Each malformed piece, even of several bytes, becomes a single replacement character. A lone bad
// byte grows to three, so the result can be longer than the input.
std::string repair_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    Step step = decode_at(bytes, at);
    if (step.valid) {
      out.append(bytes.substr(at, step.length));
    } else {
      out.append(replacement_character);
    }
    at += step.length;
  }
  return out;
}

// A final line feed adds no empty line, but blank lines inside are kept: "a\n\nb\n" gives "a", ""
// and "b". Empty text gives no lines.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace norvala::util
