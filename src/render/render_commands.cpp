/*
 * Connects command names to the functions that install, query and run the engine and the upscaler.
 * A body reads whatever arguments its command takes, returns early with the error if that fails,
 * and passes the values on; the table at the end ties each name to its body and to the way it
 * runs.
 */
#include "render/render_commands.hpp"

#include "render/engine_install.hpp"
#include "render/engine_runs.hpp"
#include "setup/sources.hpp"

namespace norvala::render {
namespace {

Result<std::string> render_install_body(command::Call& call) {
  // The bindings are filled by position, so their order must follow the order of the arguments
  // read.
  auto [backend, model] = NORVALA_TRY(call.read(command::arg::text("backend"), command::arg::text("model")));
  return command::reply_null(render_install(call.state(), setup::active_sources(), backend, model));
}

Result<std::string> render_status_body(command::Call& call) {
  return render_status_json(call.state().data_dir);
}

Result<std::string> render_generate_body(command::Call& call) {
  auto [req] = NORVALA_TRY(call.read(command::arg::record("req", read_render_req)));
  return render_generate(call.state(), req);
}

Result<std::string> upscale_body(command::Call& call) {
  auto [b64, scale, anime] =
      NORVALA_TRY(call.read(command::arg::text("b64"), command::arg::u32("scale"), command::arg::boolean("anime")));
  return upscale(call.state(), b64, scale, anime);
}

Result<std::string> upscale_install_body(command::Call& call) {
  return command::reply_null(upscale_install(call.state(), setup::active_sources()));
}

}  // namespace

std::vector<command::CommandSpec> render_commands() {
  using command::Runs;
  return {
      {"render_generate", Runs::task, render_generate_body},
      {"render_install", Runs::task, render_install_body},
      {"render_status", Runs::main, render_status_body},
      {"upscale", Runs::task, upscale_body},
      {"upscale_install", Runs::task, upscale_install_body},
  };
}

}  // namespace norvala::render
