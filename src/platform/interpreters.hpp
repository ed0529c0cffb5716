#pragma once

#include <string>

namespace norvala::platform {

enum class Interpreter { python, node };

// The command that runs a language's code here, as texts name it: the first of its commands
// found on PATH ("python3", then "python"; "node"), else the first of them, whose start then
// fails with the system's own text.
std::string interpreter_program(Interpreter interpreter);

}  // namespace norvala::platform
