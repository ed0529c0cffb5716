#pragma once

#include <nlohmann/json_fwd.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::db {

// The stored settings value with its cloud key in clear text; null when nothing readable is stored.
nlohmann::json stored_settings(state::AppState& state);

// Stores the pages' settings value with its cloud key protected and makes the back end obey it
// at once. A value that does not read as settings is refused and changes nothing.
Status save_settings(state::AppState& state, const nlohmann::json& value);

}  // namespace norvala::db
