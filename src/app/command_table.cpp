/*
 * Gathers the command lists of the subsystems into one table and looks commands up by name.
 * all_commands calls the list functions in turn and joins the results, command_table wraps them in
 * a single shared CommandTable, and the dispatcher asks find for the entry to run. The table is
 * not changed after construction, so lookups need no lock.
 */
#include "app/command_table.hpp"

#include "app/app_commands.hpp"
#include "chat/chat_commands.hpp"
#include "cloud/cloud_commands.hpp"
#include "code/code_commands.hpp"
#include "db/chat_history_commands.hpp"
#include "db/feedback_commands.hpp"
#include "db/library_commands.hpp"
#include "db/memory_commands.hpp"
#include "db/settings_commands.hpp"
#include "docs/docs_commands.hpp"
#include "hw/hw_commands.hpp"
#include "kb/kb_commands.hpp"
#include "ollama/commands.hpp"
#include "ollama/model_management_commands.hpp"
#include "oneshot/completions.hpp"
#include "operator/operator_commands.hpp"
#include "pc/pc_commands.hpp"
#include "policy/policy_commands.hpp"
#include "render/render_commands.hpp"
#include "script/code_check.hpp"
#include "script/scenario_run.hpp"
#include "setup/ollama_installer.hpp"
#include "tools/tool_commands.hpp"
#include "vision/vision_commands.hpp"
#include "voice/voice_commands.hpp"

namespace norvala::app {

// The index holds positions in m_specs, and its keys are views of the names, so the characters
// behind each name must outlive the table. emplace keeps the first entry of a repeated name: a
// later one stays in specs() but find does not return it.
CommandTable::CommandTable(std::vector<CommandSpec> specs) : m_specs(std::move(specs)) {
  m_index.reserve(m_specs.size());
  for (std::size_t i = 0; i < m_specs.size(); ++i) m_index.emplace(m_specs[i].name, i);
}

// The pointer leads into m_specs and lives as long as the table, which lets a task keep the entry
// after the dispatcher has returned.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto found = m_index.find(name);
  return found == m_index.end() ? nullptr : &m_specs[found->second];
}

// The one place where a subsystem's commands join the table.
std::vector<CommandSpec> all_commands() {
  std::vector<CommandSpec> all;
  // One module a line, so that modules join without touching each other's lines.
  const auto modules = {
      &app_commands,
      &db::db_library_commands,
      &db::settings_commands,
      &script::scenario_run_commands,
      &script::code_check_commands,
      &ollama::ollama_commands,
      &ollama::model_management_commands,
      &db::chat_history_commands,
      &db::memory_commands,
      &db::feedback_commands,
      &chat::chat_commands,
      &policy::policy_commands,
      &tools::tool_commands,
      &vision::vision_commands,
      &cloud::cloud_commands,
      &oneshot::completion_commands,
      &docs::docs_commands,
      &kb::kb_commands,
      &code::code_commands,
      &op::operator_commands,
      &render::render_commands,
      &pc::pc_commands,
      &hw::hw_commands,
      &setup::setup_commands,
      &voice::voice_commands,
  };
  // The order of modules becomes the order of specs() and decides which entry wins if two share a
  // name.
  for (auto* list : modules) {
    auto specs = list();
    // Each list is a local about to be dropped, so its entries, with their function objects, are
    // moved rather than copied.
    all.insert(all.end(), std::make_move_iterator(specs.begin()), std::make_move_iterator(specs.end()));
  }
  return all;
}

const CommandTable& command_table() {
  // Built on the first call; the language makes this initialization happen once even if several
  // threads arrive together.
  static const CommandTable table(all_commands());
  return table;
}

}  // namespace norvala::app
