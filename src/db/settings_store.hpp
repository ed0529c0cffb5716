#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// The stored text of the settings object, or nothing when none has been saved.
Result<std::optional<std::string>> load_settings_text(Connection& connection);

// Replaces the stored text of the settings object.
Status store_settings_text(Connection& connection, std::string_view text);

}  // namespace norvala::db
