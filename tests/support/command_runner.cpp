/*
 * Looks up a command by name and calls its body directly, so a test gets the reply or the failure
 * without a dispatcher.
 */
#include "support/command_runner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace norvala::testing {

const command::CommandSpec* find_command(const std::vector<command::CommandSpec>& specs,
                                         std::string_view name) {
  const auto found = std::ranges::find(specs, name, &command::CommandSpec::name);
  // Points into `specs`, so the list must outlive the result.
  if (found != specs.end()) return &*found;
  ADD_FAILURE() << "no command " << name;
  return nullptr;
}

Result<std::string> run_command(const std::vector<command::CommandSpec>& specs, state::AppState& state,
                                std::string_view name, nlohmann::json args) {
  const command::CommandSpec* entry = find_command(specs, name);
  // find_command has already marked the test as failed; this only avoids the null pointer.
  if (entry == nullptr) return fail("no command");
  command::Call call(state, std::string(name), "main", std::move(args), std::nullopt);
  return entry->body(call);
}

}  // namespace norvala::testing
