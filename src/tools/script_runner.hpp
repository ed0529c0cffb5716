#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::tools {

// Of each stream of a script only the last MiB is kept: a script that prints without end fills
// no memory.
inline constexpr std::size_t script_output_limit = 1024 * 1024;

// Runs one of the user's scripts with the system's shell (bash) and waits for its end however
// long it takes; nothing is written to its input. The answer is its standard output (its last
// script_output_limit bytes, from the first whole character) as UTF-8 (bad bytes as U+FFFD) with
// white space trimmed at both ends, when it exited with code 0 or printed anything there;
// otherwise the error is its standard error read the same way, possibly empty. A shell that
// cannot be started gives "bash: " and the system's text.
// Any thread; blocks, so never the main thread.
Result<std::string> run_script(std::string_view script);

// The value as one single-quoted word of the shell, read back exactly: each ' becomes '\''.
std::string shell_quote(std::string_view value);

}  // namespace norvala::tools
