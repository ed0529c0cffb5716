/*
 * Finds a needle in text regardless of ASCII letter case, testing 16 positions at a time with
 * SSE2. The constructor lowers the needle, keeps a fold mask for each byte and picks two offsets
 * whose bytes are likely to be rare. find compares only those two bytes across a block and calls
 * matches_at where both agree, then checks the remaining positions one by one. has_non_ascii is a
 * separate block scan for bytes from 0x80 up.
 */
#include "code/folded_find.hpp"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace norvala::code {
namespace {

constexpr std::size_t kLanes = 16;

// Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61), so one range covers both cases. The
// neighbours '@' and '[' become 0x60 and 0x7B, just outside it.
bool is_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// How common a byte is in source code and prose, most common first; a byte not listed is rare.
constexpr std::string_view kCommonBytes = " etaoinsrlcdu\n(;)hpm.f,_=g\"b{}y\tw/vk-:0>x1*<2[]#j'q&z";

std::size_t commonness(unsigned char c) {
  const std::size_t at = kCommonBytes.find(static_cast<char>(c));
  // A space scores the full length of the list, the final 'z' scores 1 and an unlisted byte 0, so
  // a lower score means rarer.
  return at == std::string_view::npos ? 0 : kCommonBytes.size() - at;
}

}  // namespace

FoldedNeedle::FoldedNeedle(std::string_view needle) {
  m_lowered.reserve(needle.size());
  m_fold.reserve(needle.size());
  for (const char c : needle) {
    const auto byte = static_cast<unsigned char>(c);
    m_lowered += static_cast<char>(is_letter(byte) ? (byte | 0x20) : byte);
    // Only letters get the mask. With 0x20 applied to every byte, '[' (0x5B) in the text would
    // match '{' (0x7B) in the needle.
    m_fold += static_cast<char>(is_letter(byte) ? 0x20 : 0);
  }
  std::array<std::size_t, 256> seen{};
  auto rarer = [&](std::size_t a, std::size_t b) {
    return commonness(static_cast<unsigned char>(m_lowered[a])) < commonness(static_cast<unsigned char>(m_lowered[b]));
  };
  std::array<std::size_t, 2> picked{0, 0};
  std::size_t count = 0;
  std::vector<std::size_t> order(m_lowered.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // For "Set_x" the order starts with 'x' and then '_', giving offsets 4 and 3. Being stable, the
  // sort leaves equally common bytes in needle order.
  std::ranges::stable_sort(order, rarer);
  // Two different bytes if the needle has them: the same byte twice filters no better than once.
  for (const std::size_t i : order) {
    const auto byte = static_cast<unsigned char>(m_lowered[i]);
    if (seen[byte]++ > 0 && count > 0) continue;
    picked[count++] = i;
    if (count == 2) break;
  }
  m_first = picked[0];
  // A needle such as "aaa" has one distinct byte, so both tests use the same offset.
  m_second = count == 2 ? picked[1] : picked[0];
}

// Checks no bounds: the caller must make sure that a full needle's length can be read from `at`.
bool FoldedNeedle::matches_at(const char* at) const {
  for (std::size_t i = 0; i < m_lowered.size(); ++i) {
    if ((at[i] | m_fold[i]) != m_lowered[i]) return false;
  }
  return true;
}

std::size_t FoldedNeedle::find(std::string_view hay, std::size_t from) const {
  const std::size_t n = m_lowered.size();
  // The length test has to come first, since the unsigned subtraction would wrap for a text
  // shorter than the needle.
  if (hay.size() < n || from > hay.size() - n) return std::string_view::npos;
  const std::size_t last = hay.size() - n;
  const char* base = hay.data();
  // The number of bytes from `at` that the two loads may touch. Offsets 4 and 3 give 20, so a
  // 19-byte text is left entirely to the loop at the end.
  const std::size_t reach = std::max(m_first, m_second) + kLanes;
  const __m128i first_fold = _mm_set1_epi8(m_fold[m_first]);
  const __m128i first_byte = _mm_set1_epi8(m_lowered[m_first]);
  const __m128i second_fold = _mm_set1_epi8(m_fold[m_second]);
  const __m128i second_byte = _mm_set1_epi8(m_lowered[m_second]);
  std::size_t at = from;
  for (; at + reach <= hay.size(); at += kLanes) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + m_first));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at + m_second));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(first, first_fold), first_byte),
                                       _mm_cmpeq_epi8(_mm_or_si128(second, second_fold), second_byte));
    // Bit i is set when position at + i passes both byte tests.
    auto candidates = static_cast<std::uint32_t>(_mm_movemask_epi8(both));
    while (candidates != 0) {
      const std::size_t start = at + static_cast<std::size_t>(__builtin_ctz(candidates));
      // Taking the lowest bit first yields the leftmost match. A candidate can lie beyond `last`
      // when the picked bytes sit early in the needle, and matches_at would then read past the
      // text.
      if (start <= last && matches_at(base + start)) return start;
      // Clears the lowest set bit: 0110 becomes 0100.
      candidates &= candidates - 1;
    }
  }
  for (; at <= last; ++at) {
    if (matches_at(base + at)) return at;
  }
  return std::string_view::npos;
}

bool has_non_ascii(std::string_view bytes) {
  const char* base = bytes.data();
  std::size_t at = 0;
  for (; at + kLanes <= bytes.size(); at += kLanes) {
    // The mask gathers the top bit of each byte, which is set exactly for values from 0x80 up.
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at))) != 0) return true;
  }
  for (; at < bytes.size(); ++at) {
    if (static_cast<unsigned char>(base[at]) >= 0x80) return true;
  }
  return false;
}

}  // namespace norvala::code
