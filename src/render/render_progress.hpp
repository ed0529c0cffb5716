#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvala::render {

struct ProgressFigure {
  std::uint32_t step = 0;
  std::uint32_t total = 0;

  bool operator==(const ProgressFigure&) const = default;
};

// The newest "digits/digits" figure of the engine's output: the pieces between carriage returns
// and line feeds from the last back, the first "/" of each; a piece whose figure is missing or
// does not fit 32 bits is passed over.
std::optional<ProgressFigure> newest_progress(std::string_view text);

// The engine's output as it comes from both pipes, bounded: over 200,000 bytes only the last
// 20,000 are kept, cut at a character's start.
class RenderProgressReader {
 public:
  // Adds one piece (invalid or split UTF-8 replaced on its own) and answers the newest figure.
  std::optional<ProgressFigure> add(std::string_view bytes);
  const std::string& text() const { return m_text; }

 private:
  std::string m_text;
};

// "Генерация не удалась:", a line feed and the output's last six lines.
std::string failure_text(std::string_view output);

}  // namespace norvala::render
