/*
 * Writes numbered screen lines into model prompts and reads numbers and translations back from
 * free-form answers. A line is known by its position from 0 in the list that was sent:
 * highlight_prompt pairs with answer_line_numbers, and numbered_translation_list with
 * read_translations. The readers report no failure and skip what they cannot parse. They do not
 * compare a number with the length of the list, so a caller must do that before indexing.
 */
#include "vision/screen_answers.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>

#include <glib.h>

#include "util/text.hpp"

namespace norvala::vision {
namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Empty input and overflow both give nothing: 18446744073709551615 is read, one more is not.
std::optional<std::uint64_t> read_u64(std::string_view digits) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Digits only, one leading "+" allowed.
std::optional<std::uint64_t> read_index(std::string_view text) {
  // from_chars accepts no "+", so it is taken off first; "++5" then fails the digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, is_ascii_digit)) return std::nullopt;
  return read_u64(text);
}

// Where the index ends and the translation begins: the first TAB, else ". ", else a space.
std::optional<std::pair<std::size_t, std::size_t>> find_separator(std::string_view line) {
  // The pair holds the end of the index and the start of the rest: "2. Open" gives 1 and 3.
  if (const auto tab = line.find('\t'); tab != std::string_view::npos) return std::pair{tab, tab + 1};
  if (const auto stop = line.find(". "); stop != std::string_view::npos) return std::pair{stop, stop + 2};
  if (const auto space = line.find(' '); space != std::string_view::npos) return std::pair{space, space + 1};
  return std::nullopt;
}

void read_translation_line(std::string_view line, std::map<std::uint64_t, std::string>& table) {
  const auto separator = find_separator(line);
  if (!separator) return;
  // Models often write "3." before the TAB; trimming and dropping the dots still leaves 3.
  std::string_view index_text = util::trim_whitespace(line.substr(0, separator->first));
  while (index_text.ends_with('.')) index_text.remove_suffix(1);
  const auto index = read_index(index_text);
  if (!index) return;
  // An index with nothing after it, such as "5" and a TAB, stores an empty translation.
  table[*index] = std::string(util::trim_whitespace(line.substr(separator->second)));
}

}  // namespace

std::string numbered_screen_lines(const std::vector<OcrLine>& lines, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < lines.size() && i < limit; ++i) {
    text += std::to_string(i) + ": " + lines[i].t + '\n';
  }
  return text;
}

std::string highlight_prompt(const std::vector<OcrLine>& lines, std::string_view query) {
  return "Элементы интерфейса на экране (номер: текст):\n" +
         numbered_screen_lines(lines, kHighlightPromptLines) +
         "\nКакие номера лучше всего соответствуют запросу пользователя: «" + std::string(query) +
         "»? Ответь только номерами через запятую (не больше 3) или словом NONE.";
}

std::vector<std::uint64_t> answer_line_numbers(std::string_view answer) {
  constexpr std::size_t kTaken = 3;
  std::vector<std::uint64_t> numbers;
  std::size_t at = 0;
  while (at < answer.size() && numbers.size() < kTaken) {
    if (!is_ascii_digit(answer[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < answer.size() && is_ascii_digit(answer[at])) ++at;
    // A run of digits is read whole and any other character ends it: "12abc7" gives 12 and 7,
    // "1.5" gives 1 and 5.
    if (const auto number = read_u64(answer.substr(start, at - start))) numbers.push_back(*number);
  }
  return numbers;
}

bool has_two_letters(std::string_view text) {
  int letters = 0;
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while (at < end && letters < 2) {
    // ASCII needs no decoding, and a NUL byte is passed over here like any other non-letter.
    if (static_cast<unsigned char>(*at) < 0x80) {
      if (is_ascii_letter(*at)) ++letters;
      ++at;
      continue;
    }
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    // GLib returns -1 for an invalid sequence and -2 for one cut short; stepping a single byte
    // finds the next good character.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      ++at;
      continue;
    }
    if (c >= 0xAA && g_unichar_isalpha(c)) ++letters;
    at = g_utf8_next_char(at);
  }
  return letters >= 2;
}

// The result is numbered anew from 0, so translations must be looked up in this list and not in
// the one passed in. Lines left out do not use up the limit.
std::vector<OcrLine> translation_lines(const std::vector<OcrLine>& lines) {
  std::vector<OcrLine> selected;
  for (const auto& line : lines) {
    if (selected.size() == kTranslateLines) break;
    if (has_two_letters(line.t)) selected.push_back(line);
  }
  return selected;
}

std::string numbered_translation_list(const std::vector<OcrLine>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += std::to_string(i) + '\t' + lines[i].t + '\n';
  return text;
}

std::string translation_instruction(std::string_view target) {
  return "Translate each line into " + std::string(target) +
         ". Input lines are formatted as `index<TAB>text`. Output exactly one line per input line in the "
         "same "
         "format `index<TAB>translation`, nothing else. Keep it short.";
}

std::map<std::uint64_t, std::string> read_translations(std::string_view answer) {
  std::map<std::uint64_t, std::string> table;
  while (!answer.empty()) {
    const auto feed = answer.find('\n');
    std::string_view line = answer.substr(0, feed);
    // Without a line feed the rest was the last line, and the empty view ends the loop.
    answer = feed == std::string_view::npos ? std::string_view() : answer.substr(feed + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    read_translation_line(line, table);
  }
  return table;
}

}  // namespace norvala::vision
