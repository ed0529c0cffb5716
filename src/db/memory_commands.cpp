/*
 * Binds the memory functions to command names. A body reads its arguments first, so a bad one is
 * answered before `with_db` is called, and then runs a single database function inside `with_db`.
 * The reply is built from that function's result, with an error taking the same way back.
 */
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
  // The lambda returns whole rows, so the JSON is built after `with_db` has returned.
  return memory_to_json(NORVALA_TRY(call.with_db([&](Connection& db) { return list_memory(db); })));
}

// The pages trim and refuse an empty text themselves; what arrives is stored as it is.
Result<std::string> add_memory_body(Call& call) {
  auto [content] = NORVALA_TRY(call.read(text("content")));
  return command::reply_number(call.with_db([&](Connection& db) { return insert_memory(db, content); }));
}

Result<std::string> delete_memory_body(Call& call) {
  auto [id] = NORVALA_TRY(call.read(integer("id")));
  return command::reply_null(call.with_db([&](Connection& db) { return delete_memory(db, id); }));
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
