// Finding text among recognised lines, and the listings handed to models.
#include "vision/screen_text.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

using namespace norvala::vision;

namespace {

OcrBox word(std::string t, int x, int y, int w = 40, int h = 20) { return {std::move(t), x, y, w, h}; }

// A line whose box is the union of its words'.
OcrLine line_of(std::vector<OcrBox> words) {
  OcrLine line;
  int right = 0, bottom = 0;
  for (const auto& w : words) {
    if (line.t.empty()) {
      line.x = w.x;
      line.y = w.y;
    } else {
      line.t += ' ';
    }
    line.t += w.t;
    line.x = std::min(line.x, w.x);
    line.y = std::min(line.y, w.y);
    right = std::max(right, w.x + w.w);
    bottom = std::max(bottom, w.y + w.h);
  }
  line.w = right - line.x;
  line.h = bottom - line.y;
  line.words = std::move(words);
  return line;
}

}  // namespace

TEST(NormalizeScreenText, KeepsLettersDigitsAndSingleSpaces) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Файл, Правка!  ", "файл правка"},
      {"E-Mail", "email"},
      {"Save As\xE2\x80\xA6", "save as"},
      {"Save  As…", "save as"},
      {"ΟΔΟΣ", "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82"},             // final sigma
      {"Глава 42 ² ⅻ", "глава 42 ² ⅻ"},  // digits, other and letter numbers are numeric
      {"a\xC2\xA0\xE2\x80\x83" "b", "a b"},  // no-break and em spaces are white space
      {"—", ""},
      {"!?.,", ""},
      {"tab\tand\nline", "tab and line"},
      {"bad\xFF" "byte", "badbyte"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_screen_text(text), expected) << text;
}

TEST(FindTextOnScreen, ScoresWholeLinesRunsAndSubstrings) {
  // A line equal to the query wins with the line's own text.
  auto matches = find_text_on_screen({line_of({word("Сохранить", 10, 10)})}, " СОХРАНИТЬ! ");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0], (OcrBox{"Сохранить", 10, 10, 40, 20}));

  // A run of words: the query's text and the union of its first and last word; no 60 on the
  // same y.
  matches = find_text_on_screen({line_of({word("Save", 100, 50, 40, 20), word("File", 150, 48, 30, 24),
                                          word("As", 190, 50, 20, 20)})},
                                "save file");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0], (OcrBox{"save file", 100, 48, 80, 24}));

  // When the run's y is not the line's y, the substring test adds the line too.
  matches = find_text_on_screen({line_of({word("Save", 100, 50), word("File", 150, 50), word("As", 200, 44)})},
                                "save file");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].t, "save file");
  EXPECT_EQ(matches[1], (OcrBox{"Save File As", 100, 44, 140, 26}));

  // The query twice on one line: two runs.
  matches = find_text_on_screen({line_of({word("ok", 0, 5), word("cancel", 50, 5), word("ok", 100, 5)})}, "OK");
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].x, 0);
  EXPECT_EQ(matches[1].x, 100);

  // "&" normalises to nothing: the line equals the query though the words form no run.
  matches = find_text_on_screen({line_of({word("Save", 0, 0), word("&", 50, 0), word("Exit", 70, 0)})}, "save exit");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].t, "Save & Exit");

  // Inside a word: only the substring test holds.
  matches = find_text_on_screen({line_of({word("Unsaved", 0, 30), word("changes", 60, 30)})}, "save");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].t, "Unsaved changes");
}

TEST(FindTextOnScreen, WordsLoseTheirPunctuationAndPunctuationFindsNothing) {
  auto matches = find_text_on_screen({line_of({word("Файл,", 0, 0), word("Правка", 60, 0)})}, "файл");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].t, "файл");
  EXPECT_TRUE(find_text_on_screen({line_of({word("Save", 0, 0)})}, "?!…").empty());
}

TEST(FindTextOnScreen, OneSubstringMatchPerRowAndEightBestInLineOrder) {
  auto matches = find_text_on_screen({line_of({word("Unsaved", 0, 30)}), line_of({word("Saved", 300, 30)})}, "save");
  ASSERT_EQ(matches.size(), 1u);
  EXPECT_EQ(matches[0].x, 0);

  // Twelve lines: six containing the query (60), six equal to it (100), alternating.
  std::vector<OcrLine> lines;
  for (int i = 0; i < 12; ++i) lines.push_back(line_of({word(i % 2 ? "open" : "reopen", 0, i * 30)}));
  matches = find_text_on_screen(lines, "open");
  ASSERT_EQ(matches.size(), 8u);
  std::vector<int> ys;
  for (const auto& m : matches) ys.push_back(m.y);
  EXPECT_EQ(ys, (std::vector<int>{30, 90, 150, 210, 270, 330, 0, 60}));
}

TEST(MatchHighlightItems, FramesThreePixelsOutside) {
  EXPECT_EQ(match_highlight_items({{"Файл", 100, 200, 50, 20}}),
            (std::vector<OverlayItem>{{97, 197, 56, 26, "Файл", ""}}));
  EXPECT_EQ(overlay_items_json(match_highlight_items({{"a\"b", 0, 0, 1, 1}})),
            R"([{"x":-3,"y":-3,"w":7,"h":7,"label":"a\"b","text":""}])");
  EXPECT_EQ(overlay_items_json({}), "[]");
}

TEST(DescribeScreenElements, NumbersLinesWithScreenshotCentres) {
  EXPECT_EQ(describe_screen_elements({}, 1920, 1600), "");
  // f = 1 ÷ (2560 ÷ 1366): a line at x 100, w 200 has its centre at round(106.71875) = 107.
  OcrLine wide{"Say \"hi\"", 100, 10, 200, 20, {}};
  EXPECT_EQ(describe_screen_elements({wide}, 2560, 1366), "0. \"Say \"hi\"\" @ (107,11)\n");
  // Halves go away from zero: (2 × 0.5 + 0) × 0.5 = 0.5 gives 1.
  EXPECT_EQ(describe_screen_elements({{"a", 0, 0, 2, 2, {}}}, 2, 1), "0. \"a\" @ (1,1)\n");

  std::vector<OcrLine> lines;
  for (int i = 0; i < 161; ++i) lines.push_back({fmt::format("l{}", i), 0, i, 10, 10, {}});
  const auto text = describe_screen_elements(lines, 1000, 1000);
  EXPECT_TRUE(text.starts_with("0. \"l0\" @ (5,5)\n1. \"l1\" @ (5,6)\n"));
  EXPECT_TRUE(text.ends_with("159. \"l159\" @ (5,164)\n… и ещё 1 элементов\n")) << text;
  EXPECT_EQ(describe_screen_elements({{"x", 0, 0, 10, 10, {}}}, 1000, 0), "0. \"x\" @ (0,0)\n");
}

TEST(DescribeMatches, PutsASpaceAfterTheComma) {
  EXPECT_EQ(describe_matches({{"Файл", 100, 10, 200, 20}, {"b", 0, 0, 3, 3}}, screenshot_factor(2560, 1366)),
            (std::vector<std::string>{"\"Файл\" @ (107, 11)", "\"b\" @ (1, 1)"}));
}
