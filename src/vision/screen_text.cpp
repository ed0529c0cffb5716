/*
 * Finds a phrase among recognized lines and describes lines and matches with coordinates. Query,
 * lines and words all go through normalize_screen_text, so case and punctuation do not affect a
 * match. Matches and highlight items stay in the pixels of the recognized image, while the
 * describing functions multiply centres by a factor, which describe_screen_elements works out from
 * two widths and describe_matches takes from its caller.
 */
#include "vision/screen_text.hpp"

#include <glib.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "util/text.hpp"

namespace norvala::vision {
namespace {

constexpr std::size_t max_matches = 8;
constexpr std::size_t max_elements = 160;

// Unicode Alphabetic or Numeric: letters of every kind, and decimal, letter and other numbers.
bool is_alphanumeric(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return g_unichar_isalpha(c);
  }
}

std::vector<std::string> split_at_spaces(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // An empty text gives one empty word. "open file" gives "open" from 0 to 4 and "file" from 5 to
  // 9, and start 10 ends the loop.
  while (start <= text.size()) {
    const auto end = std::min(text.find(' ', start), text.size());
    words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

struct Candidate {
  int score;
  OcrBox box;
};

// Nearest whole number, halves away from zero.
long long centre(int position, int size, double factor) {
  // Position 10 and size 5 at factor 1 give 12.5, so 13.
  return std::llround((size * 0.5 + position) * factor);
}

}  // namespace

std::string normalize_screen_text(std::string_view text) {
  // Lower-casing comes first because it can add marks: "İ" becomes "i" and a combining dot, which
  // the filter below drops.
  const std::string lower = util::to_lower(text);
  std::string out;
  bool space_pending = false;
  for (const char* at = lower.data(); at < lower.data() + lower.size();) {
    const auto left = static_cast<gssize>(lower.data() + lower.size() - at);
    const gunichar c = g_utf8_get_char_validated(at, left);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++at;  // a byte that is no character is no letter either
      continue;
    }
    const char* next = g_utf8_next_char(at);
    if (util::is_white_space(c)) {
      // The space is only remembered here and written before the next letter or digit, so none
      // leads, trails or doubles: " Save,  As " becomes "save as". Punctuation alone leaves no
      // gap: "e-mail" becomes "email".
      space_pending = !out.empty();
    } else if (is_alphanumeric(c)) {
      if (space_pending) out += ' ';
      space_pending = false;
      out.append(at, next);
    }
    at = next;
  }
  return out;
}

std::vector<OcrBox> find_text_on_screen(const std::vector<OcrLine>& lines, std::string_view query) {
  const std::string q = normalize_screen_text(query);
  // An empty query is found in every string, so one of pure punctuation would otherwise match each
  // line.
  if (q.empty()) return {};
  const auto query_words = split_at_spaces(q);
  std::vector<Candidate> candidates;
  for (const auto& line : lines) {
    const std::string n = normalize_screen_text(line.t);
    if (n == q) {
      candidates.push_back({100, {line.t, line.x, line.y, line.w, line.h}});
      // The whole line is already a match; going on could report it a second time by its words.
      continue;
    }
    std::vector<std::string> words;
    // A word of pure punctuation stays as an empty entry, so that positions here still fit
    // line.words.
    for (const auto& word : line.words) words.push_back(normalize_screen_text(word.t));
    // The sum on the left avoids an unsigned subtraction that would wrap when the line has fewer
    // words than the query.
    for (std::size_t i = 0; i + query_words.size() <= words.size(); ++i) {
      if (!std::equal(query_words.begin(), query_words.end(), words.begin() + static_cast<std::ptrdiff_t>(i))) continue;
      const auto& first = line.words[i];
      const auto& last = line.words[i + query_words.size() - 1];
      // The box runs from the first word's left edge to the last one's right: x 10 to x 50 plus
      // width 30 makes 70.
      candidates.push_back({90,
                            {q, first.x, std::min(first.y, last.y), last.x + last.w - first.x,
                             std::max(first.h, last.h)}});
    }
    const bool row_taken = std::ranges::any_of(candidates, [&](const Candidate& c) { return c.box.y == line.y; });
    // A query inside a word, as "save" in "Autosave on", scores lowest, and counts only when no
    // candidate's box so far has this line's top.
    if (n.find(q) != std::string::npos && !row_taken) {
      candidates.push_back({60, {line.t, line.x, line.y, line.w, line.h}});
    }
  }
  // Stable, so equal scores keep the order of the lines; the cut below then drops the weakest.
  std::ranges::stable_sort(candidates, [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  std::vector<OcrBox> matches;
  for (std::size_t i = 0; i < candidates.size() && i < max_matches; ++i) matches.push_back(candidates[i].box);
  return matches;
}

std::vector<OverlayItem> match_highlight_items(const std::vector<OcrBox>& matches) {
  std::vector<OverlayItem> items;
  // A margin of 3 pixels on each side: x 10 and width 100 become 7 and 106. At the screen's edge x
  // or y can turn negative.
  for (const auto& match : matches) items.push_back({match.x - 3, match.y - 3, match.w + 6, match.h + 6, match.t, ""});
  return items;
}

double screenshot_factor(int width, int scaled_width) {
  // A capture always has a width; an empty one maps nothing rather than dividing by zero.
  if (width <= 0) return 1.0;
  // A width of 3840 scaled to 1280 gives a third, so 1920 maps to 640.
  return 1.0 / (static_cast<double>(width) / std::max(scaled_width, 1));
}

std::string describe_screen_elements(const std::vector<OcrLine>& lines, int width, int scaled_width) {
  const double factor = screenshot_factor(width, scaled_width);
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < max_elements; ++i) {
    const auto& line = lines[i];
    text += fmt::format("{}. \"{}\" @ ({},{})\n", i, line.t, centre(line.x, line.w, factor),
                        centre(line.y, line.h, factor));
  }
  // With 200 lines, 160 are listed and this one reports the other 40.
  if (lines.size() > max_elements) text += fmt::format("… и ещё {} элементов\n", lines.size() - max_elements);
  return text;
}

std::vector<std::string> describe_matches(const std::vector<OcrBox>& matches, double factor) {
  std::vector<std::string> texts;
  for (const auto& match : matches) {
    texts.push_back(
        fmt::format("\"{}\" @ ({}, {})", match.t, centre(match.x, match.w, factor), centre(match.y, match.h, factor)));
  }
  return texts;
}

}  // namespace norvala::vision
