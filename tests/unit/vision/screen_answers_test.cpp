// Reading the model's answers about the screen's lines, and the lists it is shown.
#include "vision/screen_answers.hpp"
#include "vision/screen_vision.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvala::vision {
namespace {

std::vector<OcrLine> lines_named(const std::vector<std::string>& texts) {
  std::vector<OcrLine> lines;
  int y = 0;
  for (const auto& text : texts) lines.push_back({.t = text, .x = 10, .y = y += 20, .w = 100, .h = 14});
  return lines;
}

TEST(ScreenAnswers, AnswerNumbersAreTheFirstThreeRunsThatFit) {
  struct Case {
    std::string answer;
    std::vector<std::uint64_t> numbers;
  };
  // A run of digits too big for 64 bits is skipped and uses up none of the three places:
  // 18446744073709551615 is the largest that fits, and the next number up is dropped. Repeats are
  // kept, and Arabic-Indic digits are not read.
  const Case cases[] = {
      {"2, 5", {2, 5}},
      {"1, 999, 2, 4", {1, 999, 2}},
      {"3,3", {3, 3}},
      {"12abc7", {12, 7}},
      {"NONE", {}},
      {"", {}},
      {"1234567890123456789012345, 4, 5, 6, 7", {4, 5, 6}},
      {"18446744073709551615 18446744073709551616 1", {18446744073709551615u, 1}},
      {"Строки: ٣ и 8", {8}},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_line_numbers(c.answer), c.numbers) << c.answer;
}

TEST(ScreenAnswers, HighlightPromptListsAtMostTwoHundredFiftyLines) {
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back("Строка " + std::to_string(i));
  const auto lines = lines_named(texts);
  EXPECT_EQ(numbered_screen_lines(lines_named({"Файл", "Правка"}), 250), "0: Файл\n1: Правка\n");
  const auto prompt = highlight_prompt(lines, "кнопка  Сохранить ");
  EXPECT_TRUE(
      prompt.starts_with("Элементы интерфейса на экране (номер: текст):\n0: Строка 0\n1: Строка 1\n"));
  // Of the 300 lines the last one listed is 249, and a blank line parts the list from the
  // question.
  EXPECT_NE(prompt.find("\n249: Строка 249\n\nКакие номера"), std::string::npos);
  EXPECT_EQ(prompt.find("250: "), std::string::npos);
  // The query goes in exactly as typed, its double and trailing spaces included.
  EXPECT_TRUE(
      prompt.ends_with("\nКакие номера лучше всего соответствуют запросу пользователя: «кнопка  Сохранить »? "
                       "Ответь только номерами через запятую (не больше 3) или словом NONE."));
}

TEST(ScreenAnswers, TranslationTakesLinesWithTwoLettersUpToOneHundredTwenty) {
  // Letters are counted by character and need not adjoin: "Я" is two bytes but one letter and is
  // left out, "x1y" has two and stays. Digits and number signs such as "½²" do not count.
  const auto picked =
      translation_lines(lines_named({"12345", "a", "ab", "Я", "Юг", "— ! 7", "x1y", "ºª", "½²", "日本"}));
  std::vector<std::string> texts;
  for (const auto& line : picked) texts.push_back(line.t);
  EXPECT_EQ(texts, (std::vector<std::string>{"ab", "Юг", "x1y", "ºª", "日本"}));
  EXPECT_FALSE(has_two_letters("©®µ")) << "symbols and a letter below U+00AA";
  // The two bad bytes count for nothing, which leaves one letter.
  EXPECT_FALSE(has_two_letters(std::string("\xff\xfe") + "a"));

  std::vector<std::string> many;
  for (int i = 0; i < 130; ++i) many.push_back("Line " + std::to_string(i));
  const auto selected = translation_lines(lines_named(many));
  ASSERT_EQ(selected.size(), 120u);
  EXPECT_EQ(selected.back().t, "Line 119");
  EXPECT_EQ(numbered_translation_list(lines_named({"Файл", "Open"})), "0\tФайл\n1\tOpen\n");
  EXPECT_EQ(
      translation_instruction("Ukrainian"),
      "Translate each line into Ukrainian. Input lines are formatted as `index<TAB>text`. Output exactly one "
      "line per input line in the same format `index<TAB>translation`, nothing else. Keep it short.");
}

TEST(ScreenAnswers, TranslationAnswerIsReadLineByLine) {
  using Table = std::map<std::uint64_t, std::string>;
  struct Case {
    std::string answer;
    Table table;
  };
  // The number may be followed by dots, a tab or spaces, and may carry a plus but no minus. A
  // second tab stays in the text. A later answer for the same number replaces the earlier one, an
  // empty text after a tab is stored, and a number too big for 64 bits loses its line.
  const Case cases[] = {
      {"0\tФайл\n1\tПравка", {{0, "Файл"}, {1, "Правка"}}},
      {"3. Word\r\n4 Other word\r\n", {{3, "Word"}, {4, "Other word"}}},
      {"+3\tA\n 5 \tB\n6..\tC", {{3, "A"}, {5, "B"}, {6, "C"}}},
      {"-3\tA\n3a\tB\n\tC\nnothing\n\n", {}},
      {"2\t\n", {{2, ""}}},
      {"2\tfirst\n2\tsecond", {{2, "second"}}},
      {"1\tA\tB", {{1, "A\tB"}}},
      {"7.  spaced  ", {{7, "spaced"}}},
      {"99999999999999999999\tbig", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_translations(c.answer), c.table) << c.answer;
}

TEST(ScreenAnswers, HighlightReplyKeepsItsKeyOrder) {
  EXPECT_EQ(highlight_reply_json({}), "[]");
  // Key order is t, x, y, w, h, which an alphabetically sorted object would not give; fields left
  // out of the line appear as 0.
  EXPECT_EQ(highlight_reply_json({{.t = "файл", .x = -2, .y = 3, .w = 40, .h = 12}, {.t = "a\"b", .x = 1}}),
            R"([{"t":"файл","x":-2,"y":3,"w":40,"h":12},{"t":"a\"b","x":1,"y":0,"w":0,"h":0}])");
}

}  // namespace
}  // namespace norvala::vision
