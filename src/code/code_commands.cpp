/*
 * Connects the code view's command names to the functions that work on a project. Each body takes
 * its named arguments from the call, passes them to the function that does the work and turns the
 * outcome into the reply text; arguments that cannot be read end it with an error before any work
 * starts. The bodies hold no state of their own: the data directory, the host and the cancel
 * registration are reached through call.state().
 */
#include "code/code_commands.hpp"

#include <nlohmann/json.hpp>

#include "code/command_runner.hpp"
#include "code/project_files.hpp"
#include "code/project_search.hpp"
#include "code/unified_diff.hpp"
#include "code/version_store.hpp"
#include "state/app_host.hpp"
#include "state/app_state.hpp"
#include "util/json_text.hpp"

namespace norvala::code {
namespace {

using command::arg::text;
using command::arg::text_view;

// The lists from list_versions and project_search both go out in this form, an empty one as [].
std::string texts_json(const std::vector<std::string>& texts) {
  return util::json_text(nlohmann::json(texts));
}

Result<std::string> code_list_body(command::Call& call) {
  auto [root, rel] = NORVALA_TRY(call.read(text("root"), text("rel")));
  // Listing comes before the grant, so a folder that cannot be listed is not granted. Without a
  // host the entries are still returned.
  const auto entries = NORVALA_TRY(list_project_dir(root, rel));
  // The pages preview the project's files by URL; the grant reaches them before this reply.
  if (state::AppHost* host = call.state().app_handle.load()) host->grant_folder(root);
  // The entries are already JSON text, so the array is joined by hand. A size above 1 means
  // something follows the bracket, which puts a comma before each entry but the first.
  std::string json = "[";
  for (const auto& entry : entries) {
    if (json.size() > 1) json += ',';
    json += project_entry_json(entry);
  }
  return json + "]";
}

// The reply stays null; a content too large for the store is replaced without a version, and
// the user is told so.
Result<std::string> written_reply(command::Call& call, Result<PreviousVersion> previous) {
  if (previous && *previous == PreviousVersion::too_large)
    state::emit_event(call.state(), "notify", util::json_text(nlohmann::json{{"text", kNoVersionKept}}));
  // too_large counts as success: the notice has gone out above and the reply is still null. Only
  // an error ends here.
  if (!previous) return fail(std::move(previous.error()));
  return command::reply_null();
}

Result<std::string> code_read_body(command::Call& call) {
  auto [root, rel] = NORVALA_TRY(call.read(text("root"), text("rel")));
  return command::reply_text(read_project_file(root, rel, call.state().data_dir));
}

Result<std::string> code_write_body(command::Call& call) {
  auto [root, rel, content] = NORVALA_TRY(call.read(text("root"), text("rel"), text("content")));
  return written_reply(call, write_project_file(root, rel, content, call.state().data_dir));
}

Result<std::string> code_history_body(command::Call& call) {
  auto [root, rel] = NORVALA_TRY(call.read(text("root"), text("rel")));
  return texts_json(list_versions(root, rel));
}

Result<std::string> code_history_read_body(command::Call& call) {
  auto [root, rel, version] = NORVALA_TRY(call.read(text("root"), text("rel"), text("version")));
  return command::reply_text(read_version(root, rel, version, call.state().data_dir));
}

Result<std::string> code_diff_body(command::Call& call) {
  // No root is read here, unlike in the other commands: both texts to compare come with the call
  // itself.
  auto [old_text, new_text, name] = NORVALA_TRY(call.read(text_view("old"), text_view("new"), text("name")));
  return command::reply_text(unified_diff(old_text, new_text, name));
}

Result<std::string> code_search_body(command::Call& call) {
  auto [root, query] = NORVALA_TRY(call.read(text("root"), text("query")));
  return texts_json(project_search(root, query, call.state().data_dir));
}

Result<std::string> code_restore_body(command::Call& call) {
  auto [root, rel, version] = NORVALA_TRY(call.read(text("root"), text("rel"), text("version")));
  // Restoring replaces the current content just as a write does, so it can meet the same too_large
  // case and shares the write's reply.
  return written_reply(call, restore_version(root, rel, version, call.state().data_dir));
}

Result<std::string> code_run_body(command::Call& call) {
  auto [root, cmd] = NORVALA_TRY(call.read(text("root"), text("cmd")));
  // The emergency stop and cancel_task reach the command through this key.
  const auto cancel = state::register_cancel(call.state(), state::cancel_key::code_run);
  // `cancel` is a named local because the runner gets a bare pointer to its flag, which must stay
  // valid until the command ends. A non-zero exit code is still an ordinary reply; a timeout or a
  // stop is an error.
  return command_result_json(NORVALA_TRY(run_project_command(root, cmd, cancel.flag().get())));
}

}  // namespace

std::vector<command::CommandSpec> code_commands() {
  using command::Runs;
  // The bodies are local to this file, so a command can be reached only through its row here.
  return {
      {"code_list", Runs::task, code_list_body},
      {"code_read", Runs::task, code_read_body},
      {"code_write", Runs::task, code_write_body},
      {"code_history", Runs::task, code_history_body},
      {"code_history_read", Runs::task, code_history_read_body},
      {"code_diff", Runs::task, code_diff_body},
      {"code_search", Runs::task, code_search_body},
      {"code_restore", Runs::task, code_restore_body},
      {"code_run", Runs::task, code_run_body},
  };
}

}  // namespace norvala::code
