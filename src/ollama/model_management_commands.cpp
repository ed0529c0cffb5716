/*
 * Adapts command calls to the model functions. Each handler reads its named arguments from the
 * call, hands them on with the application state and turns the outcome into the reply text. A
 * failed read leaves the handler through NORVALA_TRY, so no model function runs with partial
 * arguments. The table at the end ties the command names to the handlers.
 */
#include "ollama/model_management_commands.hpp"

#include <nlohmann/json.hpp>

#include "ollama/gguf_import.hpp"
#include "ollama/model_benchmark.hpp"
#include "ollama/model_create.hpp"
#include "ollama/model_pull.hpp"
#include "ollama/model_removal.hpp"
#include "ollama/server_status.hpp"
#include "util/json_text.hpp"

namespace norvala::ollama {
namespace {

using command::Call;
using command::reply_null;
using command::arg::text;
using command::arg::value;

Result<std::string> ollama_status_body(Call& call) { return ollama_status_json(call.state()); }

// The bool inside the result is dropped because ollama_start either gives true or fails; a
// constant true after the check loses nothing.
Result<std::string> ollama_start_body(Call& call) {
  NORVALA_TRY_VOID(ollama_start(call.state()));
  return command::reply_bool(true);
}

Result<std::string> ollama_pull_body(Call& call) {
  auto [name] = NORVALA_TRY(call.read(text("name")));
  return reply_null(ollama_pull(call.state(), name));
}

Result<std::string> ollama_delete_body(Call& call) {
  auto [name] = NORVALA_TRY(call.read(text("name")));
  return reply_null(ollama_delete(call.state(), name));
}

Result<std::string> ollama_unload_body(Call& call) {
  auto [name] = NORVALA_TRY(call.read(text("name")));
  return reply_null(ollama_unload(call.state(), name));
}

Result<std::string> ollama_import_gguf_body(Call& call) {
  auto [path, name] = NORVALA_TRY(call.read(text("path"), text("name")));
  return reply_null(ollama_import_gguf(call.state(), path, name));
}

// The parameters argument is read with value() and passed on as a value, while the other three are
// read as text.
Result<std::string> model_create_body(Call& call) {
  auto [name, from, system, parameters] =
      NORVALA_TRY(call.read(text("name"), text("from"), text("system"), value("parameters")));
  return reply_null(model_create(call.state(), name, from, system, parameters));
}

// Unlike the handlers that reply null, this one has a result to deliver and serialises it here; a
// failed benchmark returns before that.
Result<std::string> model_benchmark_body(Call& call) {
  auto [model] = NORVALA_TRY(call.read(text("model")));
  return util::json_text(NORVALA_TRY(model_benchmark(call.state(), model)));
}

}  // namespace

std::vector<command::CommandSpec> model_management_commands() {
  return {
      {"model_benchmark", command::Runs::task, model_benchmark_body},
      {"model_create", command::Runs::task, model_create_body},
      {"ollama_delete", command::Runs::task, ollama_delete_body},
      {"ollama_import_gguf", command::Runs::task, ollama_import_gguf_body},
      {"ollama_pull", command::Runs::task, ollama_pull_body},
      {"ollama_start", command::Runs::task, ollama_start_body},
      {"ollama_status", command::Runs::task, ollama_status_body},
      {"ollama_unload", command::Runs::task, ollama_unload_body},
  };
}

}  // namespace norvala::ollama
