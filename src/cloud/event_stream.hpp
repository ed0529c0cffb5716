#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace norvala::cloud {

// The payload of one line of a server-sent event stream when it is a `data:` line, blanks trimmed;
// nothing for any other line. A line that is not UTF-8 is repaired into `repaired` first, so the
// answer may point into it and lives as long as both.
std::optional<std::string_view> event_data(std::string_view line, std::string& repaired);

}  // namespace norvala::cloud
