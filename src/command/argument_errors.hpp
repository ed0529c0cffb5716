#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvala::command {

// The texts of a call that cannot be read. The reasons keep the forms the pages have always
// received, so a value is named the same way whichever command refuses it.

// How a refused value is named: string "5", integer `-1`, floating point `5.5`, boolean `true`,
// null, sequence, map.
std::string unexpected_text(const nlohmann::json& value);

// "invalid type: <value>, expected <kind>"; the kind is i64, u32, f64, a string, a boolean,
// a sequence, or "struct X" for a record.
std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// "invalid value: <value>, expected <kind>": the right type, out of the kind's range.
std::string invalid_value(const nlohmann::json& value, std::string_view expected);

std::string missing_key(std::string_view command, std::string_view key);
std::string bytes_payload(std::string_view command, std::string_view key);

// The whole answer of an argument that does not read.
std::string invalid_args(std::string_view key, std::string_view command, std::string_view reason);

std::string command_not_found(std::string_view command);

}  // namespace norvala::command
