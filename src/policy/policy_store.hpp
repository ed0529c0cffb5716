#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::db {
class Connection;
}

namespace norvala::policy {

// The value of one row of the settings table; none when there is no row or the query fails.
// The caller holds the database mutex.
std::optional<std::string> get_setting(db::Connection& connection, std::string_view key);

// The stored policy document as it was stored, not checked; none when absent or not JSON.
std::optional<nlohmann::json> stored_policy(state::AppState& state);

// The payload of the applied policy, or the default status when none is stored or it fails the check.
nlohmann::json policy_status(state::AppState& state);

// Checks the document and stores it unless the applied policy is newer; gives the new payload.
Result<nlohmann::json> apply_signed_policy(state::AppState& state, const nlohmann::json& signed_policy);

// Signs and stores the next version with the administrator key read afresh; gives the document.
Result<nlohmann::json> policy_publish(state::AppState& state, const nlohmann::json& published,
                                      const std::string& policy_url);

// Writes the stored document, as it is, in its indented file form.
Status policy_export(state::AppState& state, const std::filesystem::path& path);

// Any thread; blocks on the network. Fetches and applies the policy from the applied policy's
// address; none when there is no address or internet access is off, with nothing sent.
Result<std::optional<nlohmann::json>> policy_fetch(state::AppState& state);

}  // namespace norvala::policy
