/*
 * Runs the text helpers over a table of inputs and expected results, then checks line splitting on
 * its own. Each row names an operation, one function turns that into the call, and a single loop
 * compares, so a new case needs only a new row.
 */
#include "util/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>


using namespace std::string_view_literals;

namespace {

enum class Op { truncate, trim, lower, repair };

struct Case {
  Op op;
  std::string_view input;
  std::string_view expected;
  // Read by truncate alone, as a count of code points and not of bytes: "привет" cut at 3 keeps
  // three letters, six bytes.
  std::size_t n = 0;
};

std::string apply(const Case& c) {
  switch (c.op) {
    case Op::truncate:
      return norvala::util::truncate_chars(c.input, c.n);
    case Op::trim:
      return std::string(norvala::util::trim_whitespace(c.input));
    case Op::lower:
      return norvala::util::to_lower(c.input);
    case Op::repair:
      return norvala::util::repair_utf8(c.input);
  }
  return {};
}

constexpr std::string_view fffd = "\xEF\xBF\xBD";

TEST(Text, Helpers) {
  // The table holds only views, so this string needs a name and must outlive the cases.
  const std::string three_fffd = std::string(fffd) + std::string(fffd) + std::string(fffd);
  // A hex escape swallows every hex digit after it, so bytes before an a or b stand in a literal
  // of their own. A cut-off sequence such as F0 9F 98 is repaired to one U+FFFD, while E0 80 80
  // gives three, because 80 may not follow E0 and each byte then fails alone.
  const Case cases[] = {
      {Op::truncate, "привет", "при", 3},
      {Op::truncate, "abc", "abc", 5},
      {Op::truncate, "abc", "", 0},
      {Op::truncate, "", "", 3},
      {Op::truncate, "a😀b", "a😀", 2},
      {Op::truncate, "e\xCC\x81x", "e\xCC\x81", 2},  // a combining mark is a character of its own
      {Op::truncate,
       "\xFF\xF0\x9F"
       "ab",
       "\xFF\xF0\x9F"
       "a",
       3},

      {Op::trim, "  ok \r\n", "ok"},
      {Op::trim, "\u00A0\u3000слово\u2003\t", "слово"},
      {Op::trim, "\v\u0085\u2028x y\u205F\u202F\u1680", "x y"},
      {Op::trim, " \t\n", ""},
      {Op::trim, "", ""},
      {Op::trim, "\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is no white space
      {Op::trim, " \xFF ", "\xFF"},

      {Op::lower, "ПРИВЕТ World Ёж", "привет world ёж"},
      {Op::lower, "İ", "i\xCC\x87"},
      {Op::lower, "ΟΔΟΣ ΣΟΦΟΣ.", "οδο\u03C2 \u03C3οφο\u03C2."},
      {Op::lower, "Σ", "\u03C3"},
      {Op::lower, "ΣΑ", "\u03C3α"},
      {Op::lower, "ÀÉǄ", "àéǆ"},
      {Op::lower,
       "A\xFF"
       "B",
       "a\xFF"
       "b"},
      {Op::lower, "TOOLS", "tools"},

      {Op::repair, "ok 😀", "ok 😀"},
      {Op::repair, "a\0b"sv, "a\0b"sv},
      {Op::repair,
       "a\xFF"
       "b",
       "a\uFFFDb"},
      {Op::repair,
       "\xF0\x9F\x98"
       "x",
       "\uFFFDx"},
      {Op::repair, "\xE2\x82", "\uFFFD"},
      {Op::repair, "\xE0\x80\x80", three_fffd},
      {Op::repair, "\xED\xA0\x80", three_fffd},
      {Op::repair, "\xC0\xAF", "\uFFFD\uFFFD"},
      {Op::repair, "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {Op::repair, "\x80\xBF", "\uFFFD\uFFFD"},
      {Op::repair, "\xF1\x80\x80\xE1\x80\xC2", "\uFFFD\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apply(c), c.expected) << "case " << static_cast<int>(c.op) << " on \"" << c.input << "\"";
  }
}

TEST(Text, SplitLinesDropsLineEndsAndNoEmptyLastLine) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(norvala::util::split_lines(""), Lines{});
  EXPECT_EQ(norvala::util::split_lines("a\r\nb\n"), (Lines{"a", "b"}));
  EXPECT_EQ(norvala::util::split_lines("a\n\nb"), (Lines{"a", "", "b"}));
  // A line end closes a line and opens none, so a lone one gives a single empty line while empty
  // text gives no line.
  EXPECT_EQ(norvala::util::split_lines("\n"), Lines{""});
}

}  // namespace
