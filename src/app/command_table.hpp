#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "command/command_spec.hpp"

namespace norvala::app {

using command::CommandSpec;

// Commands by exact name: case-sensitive, whole name, no trimming.
class CommandTable {
 public:
  explicit CommandTable(std::vector<CommandSpec> specs);

  // No allocation; null for a name that is no command.
  const CommandSpec* find(std::string_view name) const;
  const std::vector<CommandSpec>& specs() const { return m_specs; }

 private:
  std::vector<CommandSpec> m_specs;
  std::unordered_map<std::string_view, std::size_t> m_index;
};

// Every command the pages can call, gathered from each subsystem's own list.
std::vector<CommandSpec> all_commands();

// Built once from all_commands().
const CommandTable& command_table();

}  // namespace norvala::app
