/*
 * Counts the bytes that start a character and cuts just before the one past the limit, so "añb"
 * with a count of 2 keeps three bytes.
 */
#include "db/truncate_chars.hpp"

namespace norvala::db {

std::string truncate_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (!starts_character) continue;
    if (seen == count) return std::string(text.substr(0, i));
    ++seen;
  }
  return std::string(text);
}

}  // namespace norvala::db
