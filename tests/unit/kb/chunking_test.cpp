/*
 * Pins down how text is split: windows of 1000 characters, an earlier cut after a full stop or
 * newline, and an overlap of 150 characters between neighbours. Expected pieces are taken as
 * substrings of the input, so a cut that is off by one shows up.
 */
#include "kb/chunking.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvala::kb {
namespace {

// n letters cycling through the alphabet, so every piece shows where it was cut; no cut points.
std::string letters(std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

// Overwrites one character, so the length and all other positions stay as they were.
std::string with(std::string text, std::size_t position, char c) {
  text.replace(position, 1, 1, c);
  return text;
}

TEST(ChunkText, WindowsCutsAndOverlap) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<std::string> expected;
  };
  const auto t1000 = with(letters(1000), 600, '.');
  const auto t1001 = letters(1001);
  // The stop at 700 ends the first piece at 701, and the next starts at 701 - 150 = 551. That
  // window has no stop, runs to 1551, and the last piece starts at 1401.
  const auto t2000 = with(letters(2000), 700, '.');
  const auto at500 = with(letters(1500), 500, '.');
  const auto at499 = with(letters(1500), 499, '.');
  const auto both = with(with(letters(1500), 600, '\n'), 800, '.');
  const auto spaced = "  \n" + letters(20) + " \t";
  const std::vector<Case> cases{
      {"exactly a window: no cut-back", t1000, {t1000}},
      {"one past a window", t1001, {t1001.substr(0, 1000), t1001.substr(850, 151)}},
      {"a full stop at 700", t2000,
       {t2000.substr(0, 701), t2000.substr(551, 1000), t2000.substr(1401)}},
      {"a full stop at 500 is the earliest cut", at500, {at500.substr(0, 501), at500.substr(351, 1000), at500.substr(1201)}},
      {"a full stop at 499 is too early", at499, {at499.substr(0, 1000), at499.substr(850)}},
      {"the cut nearest the window's end wins", both, {both.substr(0, 801), both.substr(651)}},
      {"trimmed", spaced, {letters(20)}},
      {"blank pieces dropped", std::string(1500, ' '), {}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(chunk_text(c.text), c.expected) << c.name;
}

TEST(ChunkText, CountsCharactersNotBytes) {
  std::string text;
  // Each letter takes two bytes in UTF-8: the first 1000 make 2000 bytes, and the remaining letter
  // with its 150 of overlap makes 302.
  for (int i = 0; i < 1001; ++i) text += "ж";
  const auto chunks = chunk_text(text);
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].size(), 2000u);
  EXPECT_EQ(chunks[1].size(), 302u);
}

}  // namespace
}  // namespace norvala::kb
