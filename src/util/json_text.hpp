#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace norvala::util {

// A value as JSON text, compact unless an indent is given. Stored texts may hold invalid UTF-8,
// which comes out as U+FFFD instead of failing the whole text. Held values write their object
// members in byte order of the keys; ordered ones in the order they were added.
std::string json_text(const nlohmann::json& value, int indent = -1);
std::string json_text(const nlohmann::ordered_json& value);

// A text as a JSON string, for replies and payloads written by hand.
std::string json_string(std::string_view text);

}  // namespace norvala::util
