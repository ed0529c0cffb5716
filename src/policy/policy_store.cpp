/*
 * Keeps one signed policy document in the settings table and decides which document may take its
 * place. The document is stored whole, with its signature, and verified again when its payload is
 * wanted, so a stored copy that no longer verifies counts as the default policy. Publishing signs
 * a document with the next version, while applying accepts one signed elsewhere if it is not
 * older; a fetch downloads a document and goes through the same apply. Functions ending in _locked
 * expect the database mutex to be held, and the public ones that take the state acquire it
 * themselves.
 */
#include "policy/policy_store.hpp"

#include <chrono>
#include <limits>
#include <mutex>

#include "db/connection.hpp"
#include "policy/admin_key.hpp"
#include "policy/files.hpp"
#include "policy/signed_policy.hpp"
#include "util/files.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::policy {
namespace {

constexpr std::string_view policy_key = "policy";
// The key spelled out here must stay equal to policy_key, or a stored policy would not be found
// again.
constexpr std::string_view store_policy_sql = "INSERT OR REPLACE INTO settings(key,value) VALUES('policy',?)";
constexpr std::chrono::seconds fetch_time_limit{10};

// The caller holds the database mutex.
std::optional<nlohmann::json> stored_policy_locked(db::Connection& connection) {
  const std::optional<std::string> text = get_setting(connection, policy_key);
  if (!text) return std::nullopt;
  Result<nlohmann::json> document = util::parse_json(*text);
  if (!document) return std::nullopt;
  return std::move(*document);
}

// The caller holds the database mutex.
nlohmann::json policy_status_locked(db::Connection& connection) {
  const std::optional<nlohmann::json> document = stored_policy_locked(connection);
  if (!document) return default_policy_status();
  Result<nlohmann::json> payload = verify_signed_policy(*document);
  return payload ? std::move(*payload) : default_policy_status();
}

// The next version to publish; a policy already at the top of the range keeps it, which every
// copy still accepts as not older.
std::int64_t next_version(std::int64_t applied) {
  // Applied version 7 gives 8. At the maximum, adding one would be signed overflow, which is
  // undefined.
  return applied == std::numeric_limits<std::int64_t>::max() ? applied : applied + 1;
}

}  // namespace

// An unset key, a failed query and an unreadable value all come back as nullopt, so callers cannot
// tell them apart. It takes no lock itself.
std::optional<std::string> get_setting(db::Connection& connection, std::string_view key) {
  Result<db::Statement> statement = connection.prepare("SELECT value FROM settings WHERE key=?");
  if (!statement || !statement->bind(1, key)) return std::nullopt;
  Result<bool> row = statement->step();
  if (!row || !*row) return std::nullopt;
  Result<std::string> value = statement->text(0);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::optional<nlohmann::json> stored_policy(state::AppState& state) {
  return state::with_db(state, [](db::Connection& db) { return stored_policy_locked(db); });
}

nlohmann::json policy_status(state::AppState& state) {
  return state::with_db(state, [](db::Connection& db) { return policy_status_locked(db); });
}

Result<nlohmann::json> apply_signed_policy(state::AppState& state, const nlohmann::json& signed_policy) {
  // Verified before the lock is taken, since this needs nothing from the database and an invalid
  // document then never holds it up.
  Result<nlohmann::json> payload = verify_signed_policy(signed_policy);
  if (!payload) return payload;

  // The applied version is read and the new document written under one hold, so a concurrent
  // apply or publish can never put an older policy over a newer one.
  const std::lock_guard lock(state.db_mutex);
  const nlohmann::json applied = policy_status_locked(*state.db);
  // An equal version passes: with 5 applied, 5 is stored again and 4 is refused. This also lets a
  // policy at the top of the range be replaced.
  if (payload_version(*payload) < payload_version(applied)) return fail("Эта политика старее уже применённой");
  // The signed document is stored rather than the payload, because policy_status_locked has to
  // verify it again.
  if (Status stored = state.db->execute(store_policy_sql, util::json_text(signed_policy)); !stored) {
    return fail(std::move(stored.error()));
  }
  return payload;
}

Result<nlohmann::json> policy_publish(state::AppState& state, const nlohmann::json& published,
                                      const std::string& policy_url) {
  std::optional<SigningKey> key = load_admin_key(state.data_dir);
  if (!key) return fail("Нужен ключ администратора");

  nlohmann::json document;
  {
    const std::lock_guard lock(state.db_mutex);
    // The version becomes part of what is signed, so reading it, signing and storing share one
    // hold; otherwise two publishers could sign different policies with the same number.
    const std::int64_t version = next_version(payload_version(policy_status_locked(*state.db)));
    document = sign_policy(published, policy_url, version, std::chrono::system_clock::now(), *key);
    if (Status stored = state.db->execute(store_policy_sql, util::json_text(document)); !stored) {
      return fail(std::move(stored.error()));
    }
  }
  key->wipe();
  return document;
}

Status policy_export(state::AppState& state, const std::filesystem::path& path) {
  // The stored document itself is exported, not the payload that policy_status returns.
  const std::optional<nlohmann::json> document = stored_policy(state);
  if (!document) return fail("Политика ещё не опубликована");
  return util::write_file_outside(path, export_text(*document), state.data_dir);
}

Result<std::optional<nlohmann::json>> policy_fetch(state::AppState& state) {
  const nlohmann::json status = policy_status(state);
  const auto url = status.find("policy_url");
  // The address comes from the payload of the applied policy or from the default status. A
  // missing, non-text or empty address means there is nothing to fetch, which is not an error.
  if (url == status.end() || !url->is_string() || url->get_ref<const std::string&>().empty()) return std::nullopt;
  // With internet access switched off the answer is the same as without an address, and no request
  // is made.
  if (!state::settings_snapshot(state).allow_internet) return std::nullopt;

  util::http::Request request;
  request.method = util::http::Method::Get;
  request.url = url->get<std::string>();
  request.timeout = fetch_time_limit;
  // No database lock is held here, so a slow server does not block other users of the database for
  // up to ten seconds.
  util::http::Response response = NORVALA_TRY(state.http->send(request));

  nlohmann::json document = NORVALA_TRY(util::parse_json(response.body));
  // The version is compared afresh inside, so a newer policy applied during the download is kept
  // and this one is refused.
  nlohmann::json applied = NORVALA_TRY(apply_signed_policy(state, document));
  return std::optional<nlohmann::json>(std::move(applied));
}

}  // namespace norvala::policy
