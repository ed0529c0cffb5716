#include "code/unified_diff.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "support/temp_dir.hpp"
#include "util/files.hpp"
#include "util/process.hpp"

namespace norvala::code {
namespace {

// Lines here are formatted, never built as a C string before a number's text: g++ 12 at -O3
// cannot bound that insertion and warns of an overflow that cannot happen (-Wstringop-overflow).
std::string numbered(int first, int last) {
  std::string text;
  for (int i = first; i <= last; ++i) text += fmt::format("l{}\n", i);
  return text;
}

// GNU patch, given the diff, turns a file holding `old_text` into `new_text`.
void expect_patch_makes(const std::string& old_text, const std::string& new_text, const std::string& diff) {
  const testing::TempDir dir;
  const auto old_path = dir.path() / "f.txt";
  const auto patch_path = dir.path() / "f.patch";
  ASSERT_TRUE(util::write_file(old_path, old_text));
  ASSERT_TRUE(util::write_file(patch_path, diff));
  const auto patched = util::Process{.argv = {"patch", "--binary", "-p1", "-s", "-i", patch_path.string()},
                                     .working_dir = dir.path()}
                           .run();
  ASSERT_TRUE(patched);
  ASSERT_TRUE(patched->exit.success()) << patched->out << patched->err;
  EXPECT_EQ(util::read_file(old_path, 1 << 20).value_or(""), new_text);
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
      {"a lone CR ends a line", "a\rb\n", "a\rc\n",
       "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n a\r-b\n+c\n"},
      {"replaced lines: removed first", "x\ny\n", "p\nq\n",
       "--- a/f.txt\n+++ b/f.txt\n@@ -1,2 +1,2 @@\n-x\n-y\n+p\n+q\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(unified_diff(c.old_text, c.new_text, "f.txt"), c.diff) << c.what;
}

// Diffs written before the diff was last rewritten for speed, each must still read the same:
// repeated lines with few kinds (many equally short scripts), CRLF and lone CR endings, texts
// without a last line break, empty sides and changes near each other and apart.
TEST(UnifiedDiff, ReadsAsItAlwaysHas) {
  const auto recorded = util::read_file(
      std::filesystem::path(NORVALA_SOURCE_DIR) / "tests/unit/code/golden/unified_diffs.json", 1 << 20);
  ASSERT_TRUE(recorded) << recorded.error();
  const auto cases = nlohmann::json::parse(*recorded);
  ASSERT_GT(cases.size(), 50u);
  for (const auto& c : cases) {
    const auto old_text = c["old"].get<std::string>();
    const auto new_text = c["new"].get<std::string>();
    const std::string diff = unified_diff(old_text, new_text, "f.txt");
    EXPECT_EQ(diff, c["diff"].get<std::string>()) << c["what"].get<std::string>();
    // patch reads lines up to line feeds only: a lone CR would join two of them.
    const auto lone_return = [](const std::string& text) {
      for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
      }
      return false;
    };
    if (!diff.empty() && !lone_return(old_text) && !lone_return(new_text)) {
      SCOPED_TRACE(c["what"].get<std::string>());
      expect_patch_makes(old_text, new_text, diff);
    }
  }
}

TEST(UnifiedDiff, SevenUnchangedLinesSplitTheHunksAndSixDoNot) {
  // l1 and l9 change: seven lines between them.
  const std::string old_seven = numbered(1, 12);
  const std::string new_seven = fmt::format("X\n{}Y\n{}", numbered(2, 8), numbered(10, 12));
  EXPECT_EQ(unified_diff(old_seven, new_seven, "n"),
            "--- a/n\n+++ b/n\n"
            "@@ -1,4 +1,4 @@\n-l1\n+X\n l2\n l3\n l4\n"
            "@@ -6,7 +6,7 @@\n l6\n l7\n l8\n-l9\n+Y\n l10\n l11\n l12\n");

  // l2 and l9 change: six lines between them.
  const std::string new_six = fmt::format("l1\nX\n{}Y\n{}", numbered(3, 8), numbered(10, 12));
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

// Repeated lines, lines only one side has, and moved blocks: the diff must still be a shortest
// one (as many changed lines as `diff --minimal`) and turn the old text into the new with `patch`.
TEST(UnifiedDiff, MixedEditsAreShortestAndApply) {
  std::string old_text;
  std::string new_text;
  for (int i = 0; i < 400; ++i) {
    const std::string line = i % 9 == 0 ? "}\n" : fmt::format("l{}\n", i % 37);
    old_text += line;
    if (i % 23 == 0) continue;
    if (i % 31 == 0) new_text += fmt::format("only new {}\n", i);
    new_text += i % 17 == 0 ? "}\n" : line;
    if (i % 41 == 0) new_text += fmt::format("l{}\n", (i + 5) % 37);
  }
  const testing::TempDir dir;
  const auto old_path = dir.path() / "f.txt";
  const auto new_path = dir.path() / "new.txt";
  ASSERT_TRUE(util::write_file(old_path, old_text));
  ASSERT_TRUE(util::write_file(new_path, new_text));
  const std::string diff = unified_diff(old_text, new_text, "f.txt");

  const auto changed_lines = [](const std::string& text) {
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = std::min(text.find('\n', start), text.size());
      const std::string_view line(text.data() + start, end - start);
      if ((line.starts_with('+') && !line.starts_with("+++")) ||
          (line.starts_with('-') && !line.starts_with("---"))) {
        ++count;
      }
      start = end + 1;
    }
    return count;
  };
  const auto minimal =
      util::Process{.argv = {"diff", "--minimal", "-u", old_path.string(), new_path.string()}}.run();
  ASSERT_TRUE(minimal);
  EXPECT_EQ(changed_lines(diff), changed_lines(minimal->out));
  expect_patch_makes(old_text, new_text, diff);
}

}  // namespace
}  // namespace norvala::code
