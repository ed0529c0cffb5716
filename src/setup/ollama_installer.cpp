#include "setup/ollama_installer.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <system_error>

#include "command/call.hpp"
#include "setup/archive.hpp"
#include "setup/download.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"

namespace norvala::setup {

namespace {

namespace fs = std::filesystem;

constexpr auto kVersionCheckLimit = std::chrono::seconds(30);
constexpr std::string_view kTarballName = "ollama-linux-amd64.tgz";

void remove_tree_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove_all(path, ignored);
}

// A new empty folder beside the installed one, so the old install stays whole until the new one
// has proved itself.
Result<fs::path> fresh_folder_beside(const fs::path& installed) {
  std::error_code error;
  fs::create_directories(installed.parent_path(), error);
  if (error) return fail(util::os_error_text(error));
  std::string pattern = (installed.parent_path() / ".ollama-new-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(util::os_error_text(errno));
  return fs::path(pattern);
}

// The fresh folder takes the installed one's place; the old one is removed only afterwards.
Status put_in_place(const fs::path& fresh, const fs::path& installed) {
  std::error_code error;
  const fs::path old = installed.parent_path() / ".ollama-old";
  remove_tree_quietly(old);
  const bool had_old = fs::exists(fs::symlink_status(installed, error));
  if (had_old) {
    fs::rename(installed, old, error);
    if (error) return fail(util::os_error_text(error));
  }
  fs::rename(fresh, installed, error);
  if (error) {
    if (had_old) fs::rename(old, installed, error);
    return fail(util::os_error_text(error));
  }
  remove_tree_quietly(old);
  return {};
}

Status check_and_place(const fs::path& tarball, const fs::path& fresh, const fs::path& installed) {
  NORVALA_TRY_VOID(unzip_archive(tarball, fresh));
  const fs::path program = fresh / "bin" / "ollama";
  std::error_code error;
  fs::permissions(program, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add, error);
  util::Process version;
  version.argv = {program.string(), "--version"};
  version.time_limit = kVersionCheckLimit;
  version.output_limit = 1 << 16;
  const auto ran = version.run();
  if (!ran) return fail(ran.error());
  if (!ran->exit.success()) {
    remove_tree_quietly(tarball);
    return fail(std::string(kOllamaInstallFailed));
  }
  NORVALA_TRY_VOID(put_in_place(fresh, installed));
  remove_tree_quietly(tarball);
  return {};
}

Result<std::string> setup_install_ollama_body(command::Call& call) {
  return command::reply_null(install_ollama(call.state(), active_sources()));
}

}  // namespace

fs::path ollama_folder(const fs::path& data_dir) { return data_dir / "ollama"; }

Status install_ollama(state::AppState& state, const EngineSources& sources) {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(util::os_error_text(error));
  const fs::path tarball = temp / kTarballName;
  NORVALA_TRY_VOID(
      download_with_progress(state, sources.ollama_url, tarball, "ollama", sources.ollama_sha256));
  state::emit_event(state, "download-progress",
                    util::json_text(nlohmann::ordered_json{{"what", "ollama"}, {"installing", true}}));
  const fs::path installed = ollama_folder(state.data_dir);
  const fs::path fresh = NORVALA_TRY(fresh_folder_beside(installed));
  const auto placed = check_and_place(tarball, fresh, installed);
  remove_tree_quietly(fresh);
  return placed;
}

std::vector<command::CommandSpec> setup_commands() {
  return {{"setup_install_ollama", command::Runs::task, setup_install_ollama_body}};
}

}  // namespace norvala::setup
