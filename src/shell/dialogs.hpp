#pragma once

#include <nlohmann/json.hpp>

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

namespace norvala::shell {

// Shows the pages' window.alert and window.confirm as native message boxes; confirm answers
// true only for OK.
void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent);

// Asks for files in a native dialog; the answer is JSON: a path, a list of paths, or null. What
// the user picks may then be loaded by URL for the rest of the session.
void open_file_dialog(Shell& shell, ShellWindow& caller, const nlohmann::json& options, OperationReply reply);
void save_file_dialog(Shell& shell, ShellWindow& caller, const nlohmann::json& options, OperationReply reply);

}  // namespace norvala::shell
