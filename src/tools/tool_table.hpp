#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvala::tools {

// One entry of a tool list offered to a model:
// {type "function", function {name, description, parameters {type "object", properties, required}}}.
using ToolSpec = nlohmann::json;

ToolSpec tool_schema(std::string_view name, std::string_view description, nlohmann::json properties,
                     const std::vector<std::string>& required);

// The general tools: `remember` always, the PC tools when `allow_control`, the file tools last
// when `allow_files`. A fresh array on every call.
nlohmann::json tool_definitions(bool allow_files, bool allow_control);

}  // namespace norvala::tools
