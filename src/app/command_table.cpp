#include "app/command_table.hpp"

#include "app/app_commands.hpp"
#include "db/library_commands.hpp"
#include "db/settings_commands.hpp"

namespace norvala::app {

CommandTable::CommandTable(std::vector<CommandSpec> specs) : m_specs(std::move(specs)) {
  m_index.reserve(m_specs.size());
  for (std::size_t i = 0; i < m_specs.size(); ++i) m_index.emplace(m_specs[i].name, i);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = m_index.find(name);
  return found == m_index.end() ? nullptr : &m_specs[found->second];
}

// The one place where a subsystem's commands join the table.
std::vector<CommandSpec> all_commands() {
  std::vector<CommandSpec> all;
  for (auto* list : {&app_commands, &db::db_library_commands, &db::settings_commands}) {
    auto specs = list();
    all.insert(all.end(), std::make_move_iterator(specs.begin()), std::make_move_iterator(specs.end()));
  }
  return all;
}

const CommandTable& command_table() {
  static const CommandTable table(all_commands());
  return table;
}

}  // namespace norvala::app
