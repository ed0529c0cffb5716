#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ocr.hpp"

namespace norvala::vision {

using platform::OcrLine;

// The model is shown this many lines at most when it picks lines for a highlight.
inline constexpr std::size_t kHighlightPromptLines = 250;
// A translation sends at most this many lines.
inline constexpr std::size_t kTranslateLines = 120;

// "{i}: {text}\n" for the first `limit` lines, counted from 0.
std::string numbered_screen_lines(const std::vector<OcrLine>& lines, std::size_t limit);

// The prompt that asks the model which lines fit the query.
std::string highlight_prompt(const std::vector<OcrLine>& lines, std::string_view query);

// The first three numbers of an answer ("2, 5", "12abc7", "NONE"); a run of digits too long
// for 64 bits is passed over and does not count.
std::vector<std::uint64_t> answer_line_numbers(std::string_view answer);

// At least two letters: ASCII letters, or from U+00AA up any alphabetic character.
bool has_two_letters(std::string_view text);

// The lines worth translating, in order, at most kTranslateLines.
std::vector<OcrLine> translation_lines(const std::vector<OcrLine>& lines);

// "{i}\t{text}\n" per line, counted from 0.
std::string numbered_translation_list(const std::vector<OcrLine>& lines);

// The system text of a translation into `target`.
std::string translation_instruction(std::string_view target);

// Index → translation from the model's answer; a later line of an index replaces an earlier one,
// a line without a usable index is passed over.
std::map<std::uint64_t, std::string> read_translations(std::string_view answer);

}  // namespace norvala::vision
