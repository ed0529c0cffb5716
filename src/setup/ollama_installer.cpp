/*
 * Installs the model server by downloading its archive into a staging folder and handing that
 * folder on to be unpacked, test-run and moved into place. One cancel registration spans the
 * download and the unpacking. A failing step returns at once, and the staging folder's destructor
 * clears what was written.
 */
#include "setup/ollama_installer.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <optional>

#include "command/call.hpp"
#include "setup/download.hpp"
#include "setup/staged_install.hpp"
#include "util/json_text.hpp"

namespace norvala::setup {

namespace {

namespace fs = std::filesystem;

Result<std::string> setup_install_ollama_body(command::Call& call) {
  return command::reply_null(install_ollama(call.state(), active_sources()));
}

}  // namespace

fs::path ollama_folder(const fs::path& data_dir) { return data_dir / "ollama"; }

Status install_ollama(state::AppState& state, const EngineSources& sources) {
  // The download checks this too, but checking here avoids creating a staging folder first.
  if (!state::settings_snapshot(state).allow_internet) return fail(std::string(kInternetOff));
  constexpr std::string_view what = "ollama";
  // Must live until the return, as both steps hold its flag's address. Given that flag, the
  // download doesn't register the same key again.
  const auto registration = state::register_cancel(state, state::cancel_key::download(what));
  const fs::path installed = ollama_folder(state.data_dir);
  const auto staging = NORVALA_TRY(Staging::beside(installed));
  NORVALA_TRY_VOID(download_with_progress(state, sources.ollama_url, staging.archive(), what,
                                          {.sha256 = sources.ollama_sha256,
                                           .ceiling = sources.ollama_max_bytes,
                                           .cancel = registration.flag().get()}));
  state::emit_event(state, "download-progress",
                    util::json_text(nlohmann::ordered_json{{"what", what}, {"installing", true}}));
  // `find` names a fixed path without looking at the disk; if the archive lacks it, making it
  // executable fails before the old install is moved.
  const ProgramProof proof{
      .find = [](const fs::path& unpacked) -> std::optional<fs::path> { return unpacked / "bin" / "ollama"; },
      .missing = std::string(kOllamaInstallFailed),
      .args = {"--version"},
      .must_succeed = true,
      .failed = std::string(kOllamaInstallFailed)};
  return unpack_prove_place(
      staging,
      {.max_total = sources.unpacked_max_bytes, .max_ratio = sources.unpacked_max_ratio, .cancel = registration.flag().get()},
      proof, installed);
}

std::vector<command::CommandSpec> setup_commands() {
  return {{"setup_install_ollama", command::Runs::task, setup_install_ollama_body}};
}

}  // namespace norvala::setup
