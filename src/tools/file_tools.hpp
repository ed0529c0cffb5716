#pragma once

#include <cstdint>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "tools/tool_executor.hpp"
#include "util/result.hpp"

namespace norvala::tools {

// The file tools behind `execute_tool`, after its gate. Paths come from the model as written and
// go through `resolve_user_path`; consent is asked where the action reaches outside the home
// folder, replaces a file or deletes one. Blocking.
Result<ToolOutput> read_file_tool(const state::AppState& state, const nlohmann::json& args);
Result<ToolOutput> create_folder_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args);
Result<ToolOutput> create_document_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args);
Result<ToolOutput> delete_path_tool(state::AppState& state, std::int64_t chat_id, const nlohmann::json& args);

// Whether the file system reports anything at the path, a link to nowhere included.
bool path_exists(const std::filesystem::path& path);

}  // namespace norvala::tools
