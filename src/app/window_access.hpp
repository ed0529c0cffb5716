#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace norvala::app {

// What each window's pages may reach: the commands of the back end and the shell's own
// operations. A page that runs script it was not built with (a model-written link, a previewed
// project page) must not reach anything its window's own pages never call.
struct WindowAccess {
  std::string_view label;
  std::span<const std::string_view> commands;
  std::span<const std::string_view> operations;
};

// The three windows' rows; nullopt for a label that is not one of them.
std::optional<WindowAccess> window_access(std::string_view label);

bool command_allowed(std::string_view window, std::string_view command);
bool operation_allowed(std::string_view window, std::string_view operation);

// The refusal of a call outside the calling window's lists.
std::string refusal_text(std::string_view name);

// Succeeds when `window` may invoke `command`, else fails with the refusal.
Status check_command(std::string_view window, std::string_view command);
Status check_operation(std::string_view window, std::string_view operation);

}  // namespace norvala::app
