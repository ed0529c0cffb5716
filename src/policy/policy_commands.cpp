#include "policy/policy_commands.hpp"

#include "policy/admin_key.hpp"
#include "policy/policy_store.hpp"
#include "policy/signed_policy.hpp"

namespace norvala::policy {
namespace {

using app::Call;
using app::Runs;

constexpr const char* null_reply = "null";

Result<std::string> value_reply(Result<nlohmann::json> value) {
  if (!value) return fail(std::move(value.error()));
  return compact_json(*value);
}

Result<std::string> status_reply(Status status) {
  if (!status) return fail(std::move(status.error()));
  return null_reply;
}

Result<std::string> admin_status_body(Call& call) { return admin_status(call.state()) ? "true" : "false"; }

Result<std::string> admin_import_key_body(Call& call) {
  Result<std::string> path = call.text("path");
  if (!path) return fail(std::move(path.error()));
  return status_reply(admin_import_key(call.state(), *path));
}

Result<std::string> admin_remove_key_body(Call& call) {
  admin_remove_key(call.state());
  return null_reply;
}

Result<std::string> policy_current_body(Call& call) { return compact_json(policy_status(call.state())); }

Result<std::string> policy_publish_body(Call& call) {
  Result<nlohmann::json> published = call.value("published");
  if (!published) return fail(std::move(published.error()));
  Result<std::string> policy_url = call.text("policyUrl");
  if (!policy_url) return fail(std::move(policy_url.error()));
  return value_reply(policy_publish(call.state(), *published, *policy_url));
}

Result<std::string> policy_apply_body(Call& call) {
  Result<nlohmann::json> signed_policy = call.value("signed");
  if (!signed_policy) return fail(std::move(signed_policy.error()));
  return value_reply(apply_signed_policy(call.state(), *signed_policy));
}

Result<std::string> policy_fetch_body(Call& call) {
  Result<std::optional<nlohmann::json>> fetched = policy_fetch(call.state());
  if (!fetched) return fail(std::move(fetched.error()));
  return *fetched ? compact_json(**fetched) : null_reply;
}

Result<std::string> policy_export_body(Call& call) {
  Result<std::string> path = call.text("path");
  if (!path) return fail(std::move(path.error()));
  return status_reply(policy_export(call.state(), *path));
}

}  // namespace

std::vector<app::CommandSpec> policy_commands() {
  return {
      {"admin_status", Runs::main, admin_status_body},
      {"admin_import_key", Runs::main, admin_import_key_body},
      {"admin_remove_key", Runs::main, admin_remove_key_body},
      {"policy_current", Runs::main, policy_current_body},
      {"policy_publish", Runs::main, policy_publish_body},
      {"policy_apply", Runs::main, policy_apply_body},
      {"policy_fetch", Runs::task, policy_fetch_body},
      {"policy_export", Runs::main, policy_export_body},
  };
}

}  // namespace norvala::policy
