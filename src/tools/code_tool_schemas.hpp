#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/tool_table.hpp"

namespace norvala::tools {

ToolSpec code_tool_schema(std::string_view name, std::string_view description, nlohmann::json properties,
                          const std::vector<std::string>& required);

// The five project tools, in the order offered after the general tools:
// code_tree, code_read_file, code_write_file, code_search, code_run.
std::vector<ToolSpec> code_tool_schemas();

}  // namespace norvala::tools
