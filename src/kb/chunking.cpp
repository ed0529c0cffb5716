/*
 * Cuts a text into overlapping windows counted in characters rather than bytes. A table of byte
 * offsets is built first, and the loop moves start and end through it by character position, so a
 * cut falls between the characters of a UTF-8 text.
 */
#include "kb/chunking.hpp"

#include <algorithm>
#include <cstddef>

#include "util/text.hpp"

namespace norvala::kb {
namespace {

constexpr std::size_t kWindow = 1000;
constexpr std::size_t kEarliestCut = 500;
constexpr std::size_t kOverlap = 150;

// The byte offset of every character, and the text's size after the last.
std::vector<std::size_t> character_offsets(std::string_view text) {
  std::vector<std::size_t> offsets;
  offsets.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character; any other byte starts one.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) offsets.push_back(i);
  }
  offsets.push_back(text.size());
  return offsets;
}

}  // namespace

std::vector<std::string> chunk_text(std::string_view text) {
  const auto offsets = character_offsets(text);
  const std::size_t n = offsets.size() - 1;
  const auto is_cut = [&](std::size_t position) {
    const char c = text[offsets[position]];
    return c == '\n' || c == '.';
  };

  std::vector<std::string> chunks;
  std::size_t start = 0;
  while (start < n) {
    std::size_t end = std::min(start + kWindow, n);
    if (start + kWindow < n) {
      // From start 0 this looks at positions 999 down to 500. A "." at 700 gives end 701, which
      // keeps the "." in the piece, and the next start is 551.
      for (std::size_t position = start + kWindow - 1; position >= start + kEarliestCut; --position) {
        if (is_cut(position)) {
          end = position + 1;
          break;
        }
      }
    }
    const auto piece = util::trim_whitespace(text.substr(offsets[start], offsets[end] - offsets[start]));
    if (!piece.empty()) chunks.emplace_back(piece);
    // Without this stop the overlap would keep opening windows over the last 150 characters.
    if (end >= n) break;
    start = std::max(end > kOverlap ? end - kOverlap : 0, start + 1);
  }
  return chunks;
}

}  // namespace norvala::kb
