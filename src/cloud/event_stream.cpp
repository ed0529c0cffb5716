/*
 * Extracts the payload from a single event-stream line.
 */
#include "cloud/event_stream.hpp"

#include "util/text.hpp"

namespace norvala::cloud {

std::optional<std::string_view> event_data(std::string_view line, std::string& repaired) {
  if (!util::is_utf8(line)) {
    repaired = util::repair_utf8(line);
    line = repaired;
  }
  // Trimming first also removes the carriage return left by CRLF line ends.
  line = util::trim_whitespace(line);
  if (!line.starts_with("data:")) return std::nullopt;
  return util::trim_whitespace(line.substr(5));
}

}  // namespace norvala::cloud
