#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace norvala::platform {

// Where the errors are read: the local system's journal, or (tests) the named journal files.
struct JournalSource {
  std::vector<std::filesystem::path> files;
};

// The newest (at most 25) emergency to error entries of the journal from the last `hours` hours,
// newest first, one line each: "dd.MM HH:mm | program | ID pid | message", the message on one
// line and cut to 300 characters. No entries: "За последние {hours} ч ошибок в журналах нет.".
// A journal that cannot be opened gives the system's text. Blocking.
Result<std::string> read_system_errors(std::int64_t hours, const JournalSource& source = {});

// A journal message on one line: every run of white space one blank, at most 300 characters.
std::string one_line_message(std::string_view message);

}  // namespace norvala::platform
