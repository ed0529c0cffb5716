/*
 * Finds progress figures in the engine's raw output and builds the message for a failed run. Each
 * added piece is repaired, appended to the kept text and followed by a search from the end
 * backwards, so a figure split between two pieces is still found once its rest arrives. The same
 * kept text can later supply the last lines for the failure message.
 */
#include "render/render_progress.hpp"

#include <charconv>
#include <deque>
#include <limits>

#include "util/text.hpp"

namespace norvala::render {

namespace {

constexpr std::size_t kKeptOutputLimit = 200'000;
constexpr std::size_t kKeptOutputTail = 20'000;
constexpr std::size_t kFailureLines = 6;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint32_t> figure_number(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Digits too large for 32 bits, such as 4294967296, set an error here and so give no figure.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::optional<ProgressFigure> figure_in(std::string_view piece) {
  const std::size_t slash = piece.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  // Both ends grow outwards from the slash over digits only: "| 3/20 - 1.5s/it" gives 3 and 20,
  // and the later slash is never looked at.
  std::size_t begin = slash;
  while (begin > 0 && is_digit(piece[begin - 1])) --begin;
  std::size_t end = slash + 1;
  while (end < piece.size() && is_digit(piece[end])) ++end;
  const auto step = figure_number(piece.substr(begin, slash - begin));
  const auto total = figure_number(piece.substr(slash + 1, end - slash - 1));
  if (!step || !total) return std::nullopt;
  return ProgressFigure{*step, *total};
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::optional<ProgressFigure> newest_progress(std::string_view text) {
  std::size_t end = text.size();
  while (true) {
    // For "1/20\r2/20\r" the first piece, after the last return, is empty; the next lies between
    // the two returns and gives 2 of 20. The check for end 0 keeps end - 1 from wrapping round.
    const std::size_t cut = end == 0 ? std::string_view::npos : text.find_last_of("\r\n", end - 1);
    const std::size_t begin = cut == std::string_view::npos ? 0 : cut + 1;
    if (auto figure = figure_in(text.substr(begin, end - begin))) return figure;
    if (cut == std::string_view::npos) return std::nullopt;
    end = cut;
  }
}

std::optional<ProgressFigure> RenderProgressReader::add(std::string_view bytes) {
  m_text += util::repair_utf8(bytes);
  auto figure = newest_progress(m_text);
  if (m_text.size() > kKeptOutputLimit) {
    // At 200,001 bytes the cut starts at 180,001 and moves forward past continuation bytes, so
    // slightly fewer than 20,000 bytes may stay.
    std::size_t cut = m_text.size() - kKeptOutputTail;
    while (cut < m_text.size() && is_continuation_byte(m_text[cut])) ++cut;
    m_text.erase(0, cut);
  }
  return figure;
}

std::string failure_text(std::string_view output) {
  const bool ends_with_line_feed = output.ends_with('\n');
  // Otherwise the final line feed would add an empty line and push a useful one out of the six.
  if (ends_with_line_feed) output.remove_suffix(1);
  std::deque<std::string_view> lines;
  if (!output.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = output.find('\n', start);
      std::string_view line = output.substr(start, end == std::string_view::npos ? end : end - start);
      if ((end != std::string_view::npos || ends_with_line_feed) && line.ends_with('\r')) line.remove_suffix(1);
      lines.push_back(line);
      if (lines.size() > kFailureLines) lines.pop_front();
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  std::string text = "Генерация не удалась:\n";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

}  // namespace norvala::render
