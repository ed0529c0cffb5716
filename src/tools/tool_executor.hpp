#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::tools {

// What a tool tells the model, and for a screenshot the picture as base64 PNG.
struct ToolOutput {
  std::string text;
  std::optional<std::string> image;
};

inline constexpr std::string_view kControlDisabled = "Управление ПК выключено в настройках";
inline constexpr std::string_view kFilesDisabled = "Доступ к файлам выключен в настройках";

// The text of a string member; "" for anything else, also when `args` is no object.
std::string str_arg(const nlohmann::json& args, std::string_view key);

// The model's `hours` for the error log: a whole number within 1..720, else 24.
std::int64_t error_log_hours(const nlohmann::json& args);

Status require_control(bool allowed);
Status require_files(bool allowed);

// Runs one general tool a model asked for. Every failure (unknown name, a refused gate, the
// action's own error) is the error text for the model; nothing here ends the caller's turn.
// Takes one settings snapshot for the whole call. Blocks the calling task.
Result<ToolOutput> execute_tool(state::AppState& state, std::int64_t chat_id, std::string_view model,
                                std::string_view name, const nlohmann::json& args);

}  // namespace norvala::tools
