#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_spec.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::script {

// How long a checked program may run; the texts the user sees name it.
inline constexpr std::chrono::seconds code_check_time_limit{20};

// What a checked program did: `ok` exactly when it exited with code 0; its outputs as UTF-8,
// each cut to its first 4000 characters.
struct CodeCheckResult {
  bool ok = false;
  std::string out;
  std::string err;

  bool operator==(const CodeCheckResult&) const = default;
};

// {"ok":…,"stdout":…,"stderr":…}
std::string code_check_result_json(const CodeCheckResult& result);

// Runs a short Python or JavaScript program once in a private throw-away folder, after the
// permission to control the computer and the user's consent. A run that passes the limit is no
// error: it answers ok false with the time-out text. Blocks (the consent may take minutes):
// a task only. The limit differs from code_check_time_limit only in tests.
Result<CodeCheckResult> check_code(state::AppState& state, std::string_view lang, std::string_view code,
                                   std::chrono::milliseconds time_limit);

// `run_code`: arguments lang and code.
std::vector<command::CommandSpec> code_check_commands();

}  // namespace norvala::script
