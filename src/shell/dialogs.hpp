#pragma once

#include "shell/shell.hpp"

namespace norvala::shell {

// Shows the pages' window.alert and window.confirm as native message boxes; confirm answers
// true only for OK.
void handle_script_dialogs(WebKitWebView* view, GtkWindow* parent);

}  // namespace norvala::shell
