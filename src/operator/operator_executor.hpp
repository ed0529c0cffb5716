#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "operator/operator_context.hpp"
#include "util/result.hpp"

namespace norvala::op {

// The capture every operator tool takes: at most this wide for the model, the program's windows
// out of the picture.
inline constexpr int operator_capture_width = 1366;

// Lets the screen settle after an action before the model looks again.
inline constexpr std::chrono::milliseconds click_settle{400};
inline constexpr std::chrono::milliseconds keys_settle{300};
inline constexpr std::chrono::milliseconds focus_settle{400};
inline constexpr std::chrono::milliseconds launch_settle{1500};
// How long an allowed action waits for the focus to return to its window before it acts anyway.
inline constexpr std::chrono::milliseconds focus_return_limit{2000};

// A string member's text; "" for anything else, also when `args` is no object.
std::string tool_arg_string(const nlohmann::json& args, std::string_view key);
// A number member as a double; 0 for anything else.
double tool_arg_number(const nlohmann::json& args, std::string_view key);
// scroll's notches: a whole JSON integer's low 32 bits, else -3 (also for 2.0 and for a text).
std::int32_t scroll_amount(const nlohmann::json& args);
// wait's pause: the seconds within 0.2 … 15, whole milliseconds; 0.2 s for anything not a number.
std::chrono::milliseconds wait_duration(const nlohmann::json& args);
// A number as the model reads it back: shortest form, no exponent, no ".0" (512, 37.5).
std::string plain_number(double value);

// Runs one operator tool call (finish excepted, which the run loop handles) and answers the text
// the model reads, or the failure text it reads behind "Ошибка: ". Names it does not know go to
// the assistant's executor. Blocks the run's task: captures, confirmations, pauses.
Result<std::string> execute_operator_tool(std::string_view name, std::string_view model, OperatorContext& context,
                                          const nlohmann::json& args);

}  // namespace norvala::op
