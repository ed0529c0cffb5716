#include "code/unified_diff.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvala::code {
namespace {

std::string numbered(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += "l" + std::to_string(i) + "\n";
  return text;
}

TEST(UnifiedDiff, Goldens) {
  struct Case {
    const char* what;
    std::string old_text;
    std::string new_text;
    std::string diff;
  };
  const Case cases[] = {
      {"equal texts", "a\nb\n", "a\nb\n", ""},
      {"both empty", "", "", ""},
      {"new file", "", "a\nb\nc\n", "--- a/f.txt\n+++ b/f.txt\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"},
      {"new one-line file", "", "a\n", "--- a/f.txt\n+++ b/f.txt\n@@ -0,0 +1 @@\n+a\n"},
      {"all removed", "a\n", "", "--- a/f.txt\n+++ b/f.txt\n@@ -1 +0,0 @@\n-a\n"},
      {"second line changed", "a\nb\n", "a\nc\n", "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+c\n"},
      {"no line break on the old side", "a\nb", "a\nb\n",
       "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"no line break on the new side", "a\nb\n", "a\nb",
       "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\n-b\n+b\n\\ No newline at end of file\n"},
      {"LF to CRLF", "a\nb\n", "a\r\nb\n", "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n-a\n+a\r\n b\n"},
      {"a lone CR ends a line", "a\rb\n", "a\rc\n", "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\r-b\n+c\n"},
      {"replaced lines: removed first", "x\ny\n", "p\nq\n",
       "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n-x\n-y\n+p\n+q\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unified_diff(c.old_text, c.new_text, "f.txt"), c.diff) << c.what;
}

TEST(UnifiedDiff, SevenUnchangedLinesSplitTheHunksAndSixDoNot) {
  // l1 and l9 change: seven lines between them.
  const std::string old_seven = numbered(1, 12);
  std::string new_seven = old_seven;
  new_seven.replace(new_seven.find("l1\n"), 3, "X\n");
  new_seven.replace(new_seven.find("l9\n"), 3, "Y\n");
  EXPECT_EQ(unified_diff(old_seven, new_seven, "n"),
            "--- a/n\n+++ b/n\n"
            "@@ -1,4 +1,4 @@\n-l1\n+X\n l2\n l3\n l4\n"
            "@@ -6,7 +6,7 @@\n l6\n l7\n l8\n-l9\n+Y\n l10\n l11\n l12\n");

  // l2 and l9 change: six lines between them.
  std::string new_six = old_seven;
  new_six.replace(new_six.find("l2\n"), 3, "X\n");
  new_six.replace(new_six.find("l9\n"), 3, "Y\n");
  EXPECT_EQ(unified_diff(old_seven, new_six, "n"),
            "--- a/n\n+++ b/n\n"
            "@@ -1,12 +1,12 @@\n l1\n-l2\n+X\n l3\n l4\n l5\n l6\n l7\n l8\n-l9\n+Y\n l10\n l11\n l12\n");
}

TEST(UnifiedDiff, InsertionInTheMiddleNamesTheLineBefore) {
  EXPECT_EQ(unified_diff(numbered(1, 10), numbered(1, 5) + "new\n" + numbered(6, 10), "m"),
            "--- a/m\n+++ b/m\n@@ -3,6 +3,7 @@\n l3\n l4\n l5\n+new\n l6\n l7\n l8\n");
  EXPECT_EQ(unified_diff(numbered(1, 10), numbered(1, 4) + numbered(6, 10), "m"),
            "--- a/m\n+++ b/m\n@@ -2,7 +2,6 @@\n l2\n l3\n l4\n-l5\n l6\n l7\n l8\n");
}

}  // namespace
}  // namespace norvala::code
