#include "db/app_settings.hpp"

#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "db/settings_store.hpp"
#include "state/core_settings.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::db {

namespace {

using nlohmann::json;

// The settings may also come as an array of the fields in order; its cloud key is a secret too.
std::size_t cloud_key_index() { return state::settings_field_index("cloud_key"); }

bool has_array_cloud_key(const json& value) {
  return value.is_array() && value.size() > cloud_key_index() && value[cloud_key_index()].is_string();
}

Result<json> protect_stored_key(json value) {
  if (!has_array_cloud_key(value)) return state::protect_cloud_key(std::move(value));
  auto wrapped = NORVALA_TRY(state::protect_cloud_key(json{{"cloud_key", value[cloud_key_index()]}}));
  value[cloud_key_index()] = std::move((wrapped)["cloud_key"]);
  return value;
}

void reveal_stored_key(json& value) {
  json* key = nullptr;
  if (value.is_object() && value.contains("cloud_key")) key = &value["cloud_key"];
  if (has_array_cloud_key(value)) key = &value[cloud_key_index()];
  if (key && key->is_string()) *key = state::reveal_cloud_key(key->get_ref<const std::string&>());
}

}  // namespace

json stored_settings(state::AppState& state) {
  auto text = state::with_db(state, [](Connection& db) { return load_settings_text(db); });
  if (!text || !*text) return nullptr;
  auto read = util::parse_json(**text);
  if (!read) return nullptr;
  json value = std::move(*read);
  reveal_stored_key(value);
  return value;
}

Status save_settings(state::AppState& state, const json& value) {
  auto settings = state::settings_from_value(value);
  if (!settings) return fail("Настройки не сохранены: " + settings.error());
  auto protected_value = NORVALA_TRY(protect_stored_key(value));
  const auto text = util::json_text(protected_value);
  NORVALA_TRY_VOID(state::with_db(state, [&](Connection& db) { return store_settings_text(db, text); }));
  // The settings lock is only taken once the database mutex is free: the two are never held together.
  state::replace_settings(state, std::move(*settings));
  return {};
}

}  // namespace norvala::db
