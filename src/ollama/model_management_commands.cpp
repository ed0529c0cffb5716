#include "ollama/model_management_commands.hpp"

#include <nlohmann/json.hpp>

#include "ollama/gguf_import.hpp"
#include "ollama/model_benchmark.hpp"
#include "ollama/model_create.hpp"
#include "ollama/model_pull.hpp"
#include "ollama/model_removal.hpp"
#include "ollama/server_status.hpp"

namespace norvala::ollama {
namespace {

constexpr std::string_view kNull = "null";

Result<std::string> null_or_error(const Status& status) {
  if (!status) return fail(status.error());
  return std::string(kNull);
}

Result<std::string> status_command(app::Call& call) { return ollama_status_json(call.state()); }

Result<std::string> start_command(app::Call& call) {
  const auto started = ollama_start(call.state());
  if (!started) return fail(started.error());
  return std::string("true");
}

Result<std::string> pull_command(app::Call& call) {
  const auto name = call.text("name");
  if (!name) return fail(name.error());
  return null_or_error(ollama_pull(call.state(), *name));
}

Result<std::string> delete_command(app::Call& call) {
  const auto name = call.text("name");
  if (!name) return fail(name.error());
  return null_or_error(ollama_delete(call.state(), *name));
}

Result<std::string> unload_command(app::Call& call) {
  const auto name = call.text("name");
  if (!name) return fail(name.error());
  return null_or_error(ollama_unload(call.state(), *name));
}

Result<std::string> import_command(app::Call& call) {
  const auto path = call.text("path");
  if (!path) return fail(path.error());
  const auto name = call.text("name");
  if (!name) return fail(name.error());
  return null_or_error(ollama_import_gguf(call.state(), *path, *name));
}

Result<std::string> create_command(app::Call& call) {
  const auto name = call.text("name");
  if (!name) return fail(name.error());
  const auto from = call.text("from");
  if (!from) return fail(from.error());
  const auto system = call.text("system");
  if (!system) return fail(system.error());
  const auto parameters = call.value("parameters");
  if (!parameters) return fail(parameters.error());
  return null_or_error(model_create(call.state(), *name, *from, *system, *parameters));
}

Result<std::string> benchmark_command(app::Call& call) {
  const auto model = call.text("model");
  if (!model) return fail(model.error());
  const auto result = model_benchmark(call.state(), *model);
  if (!result) return fail(result.error());
  return result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::vector<app::CommandSpec> model_management_commands() {
  return {
      {"model_benchmark", app::Runs::task, benchmark_command},
      {"model_create", app::Runs::task, create_command},
      {"ollama_delete", app::Runs::task, delete_command},
      {"ollama_import_gguf", app::Runs::task, import_command},
      {"ollama_pull", app::Runs::task, pull_command},
      {"ollama_start", app::Runs::task, start_command},
      {"ollama_status", app::Runs::task, status_command},
      {"ollama_unload", app::Runs::task, unload_command},
  };
}

}  // namespace norvala::ollama
