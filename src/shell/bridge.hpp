#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.hpp"
#include "util/result.hpp"

namespace norvala::shell {

// Consumed once, on the main thread: the reply's JSON text or one error text.
using OperationReply = std::function<void(Result<std::string>)>;

// Gives the view its key, its top-frame script and the handler its calls arrive at.
void install_bridge(Shell& shell, ShellWindow& window);

// Runs one shell operation that the window's list allows.
void run_operation(Shell& shell, ShellWindow& caller, std::string_view name, const nlohmann::json& args,
                   OperationReply reply);

}  // namespace norvala::shell
