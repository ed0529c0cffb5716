/*
 * Adapts the administrator and policy functions to the dispatcher. A body reads the arguments it
 * needs from the Call by name, passes them on with the call's state, and turns the outcome into a
 * reply string. Arguments that cannot be read end the body through NORVALA_TRY before anything is
 * changed. The rules themselves stay in the functions called.
 */
#include "policy/policy_commands.hpp"

#include "policy/admin_key.hpp"
#include "policy/policy_store.hpp"
#include "policy/signed_policy.hpp"

namespace norvala::policy {
namespace {

using command::Call;
using command::Runs;
using command::arg::text;
using command::arg::value;

Result<std::string> admin_status_body(Call& call) { return command::reply_bool(admin_status(call.state())); }

Result<std::string> admin_import_key_body(Call& call) {
  auto [path] = NORVALA_TRY(call.read(text("path")));
  return command::reply_null(admin_import_key(call.state(), path));
}

Result<std::string> admin_remove_key_body(Call& call) {
  admin_remove_key(call.state());
  return command::reply_null();
}

Result<std::string> policy_current_body(Call& call) {
  return command::reply_value(policy_status(call.state()));
}

Result<std::string> policy_publish_body(Call& call) {
  // The bindings follow the order of the arguments given to read, not their names, so both lists
  // must change together.
  auto [published, policy_url] = NORVALA_TRY(call.read(value("published"), text("policyUrl")));
  return command::reply_value(policy_publish(call.state(), published, policy_url));
}

Result<std::string> policy_apply_body(Call& call) {
  // Taken as plain JSON here; apply_signed_policy verifies it before storing.
  auto [signed_policy] = NORVALA_TRY(call.read(value("signed")));
  return command::reply_value(apply_signed_policy(call.state(), signed_policy));
}

Result<std::string> policy_fetch_body(Call& call) {
  const std::optional<nlohmann::json> fetched = NORVALA_TRY(policy_fetch(call.state()));
  // Nothing to fetch is a success with a JSON null, which the caller can tell from a failed fetch.
  return command::reply_value(fetched.value_or(nullptr));
}

Result<std::string> policy_export_body(Call& call) {
  auto [path] = NORVALA_TRY(call.read(text("path")));
  return command::reply_null(policy_export(call.state(), path));
}

}  // namespace

// Runs states where a body is run. policy_fetch can wait on the network for its whole time limit,
// so it must not be moved to Runs::main.
std::vector<command::CommandSpec> policy_commands() {
  return {
      {"admin_status", Runs::main, admin_status_body},
      {"admin_import_key", Runs::task, admin_import_key_body},
      {"admin_remove_key", Runs::main, admin_remove_key_body},
      {"policy_current", Runs::main, policy_current_body},
      {"policy_publish", Runs::main, policy_publish_body},
      {"policy_apply", Runs::main, policy_apply_body},
      {"policy_fetch", Runs::task, policy_fetch_body},
      {"policy_export", Runs::task, policy_export_body},
  };
}

}  // namespace norvala::policy
