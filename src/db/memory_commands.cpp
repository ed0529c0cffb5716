#include "db/memory_commands.hpp"

#include <mutex>
#include <string>

#include "db/memory.hpp"

namespace norvala::db {

namespace {

using command::Call;
using command::arg::integer;
using command::arg::text;

Result<std::string> list_memory_body(Call& call) {
  std::lock_guard lock(call.state().db_mutex);
  return memory_to_json(NORVALA_TRY(list_memory(*call.state().db)));
}

// The pages trim and refuse an empty text themselves; what arrives is stored as it is.
Result<std::string> add_memory_body(Call& call) {
  auto [content] = NORVALA_TRY(call.read(text("content")));
  std::lock_guard lock(call.state().db_mutex);
  return command::reply_number(insert_memory(*call.state().db, content));
}

Result<std::string> delete_memory_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  std::lock_guard lock(call.state().db_mutex);
  return command::reply_null(delete_memory(*call.state().db, id));
}

}  // namespace

std::vector<command::CommandSpec> memory_commands() {
  using command::Runs;
  return {
      {"list_memory", Runs::main, list_memory_body},
      {"add_memory", Runs::main, add_memory_body},
      {"delete_memory", Runs::main, delete_memory_body},
  };
}

}  // namespace norvala::db
