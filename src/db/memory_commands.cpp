#include "db/memory_commands.hpp"

#include <mutex>
#include <string>

#include "db/command_replies.hpp"
#include "db/memory.hpp"

namespace norvala::db {

namespace {

Result<std::string> list_memory_body(app::Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  auto facts = list_memory(*call.state().db);
  if (!facts) return fail(std::move(facts.error()));
  return memory_to_json(*facts);
}

// The pages trim and refuse an empty text themselves; what arrives is stored as it is.
Result<std::string> add_memory_body(app::Call& call) {
  auto content = call.text("content");
  if (!content) return fail(std::move(content.error()));
  std::lock_guard lock(call.state().db_mutex);
  return number_or_error(insert_memory(*call.state().db, *content));
}

Result<std::string> delete_memory_body(app::Call& call) {
  auto id = call.integer("id");
  if (!id) return fail(std::move(id.error()));
  std::lock_guard lock(call.state().db_mutex);
  return null_or_error(delete_memory(*call.state().db, *id));
}

}  // namespace

std::vector<app::CommandSpec> memory_commands() {
  using app::Runs;
  return {
      {"list_memory", Runs::main, list_memory_body},
      {"add_memory", Runs::main, add_memory_body},
      {"delete_memory", Runs::main, delete_memory_body},
  };
}

}  // namespace norvala::db
