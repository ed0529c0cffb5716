#include "app/window_access.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include <fmt/format.h>

#include "app/command_table.hpp"

namespace norvala::app {
namespace {

using namespace std::string_view_literals;

// The main window's pages hold the whole command facade: every command of the table.
std::span<const std::string_view> main_commands() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const auto& command : command_table().specs()) all.push_back(command.name);
    return all;
  }();
  return names;
}

// The island bar: its settings store, the installed models (its model when none is set), the
// quick question, translation of the selection, the emergency stop and the media keys.
constexpr std::array island_commands{
    "get_settings"sv,       "save_settings"sv, "ollama_list"sv,   "quick_chat_id"sv, "chat_send"sv,
    "cmd_grab_selection"sv, "ai_complete"sv,   "operator_stop"sv, "cmd_media"sv,
};

constexpr std::array main_operations{
    "event.emit"sv,        "window.minimize"sv,    "window.toggleMaximize"sv, "window.isMaximized"sv,
    "window.unmaximize"sv, "window.close"sv,       "window.setAlwaysOnTop"sv, "window.setSize"sv,
    "window.innerSize"sv,  "window.scaleFactor"sv, "window.startDragging"sv,  "windows.show"sv,
    "windows.hide"sv,      "dialog.open"sv,        "dialog.save"sv,           "opener.openUrl"sv,
    "opener.reveal"sv,
};

constexpr std::array island_operations{
    "event.emit"sv,         "window.innerSize"sv,     "window.scaleFactor"sv,         "window.setSize"sv,
    "window.hide"sv,        "window.startDragging"sv, "window.startResizeDragging"sv, "windows.show"sv,
    "windows.unminimize"sv, "windows.setFocus"sv,
};

// The drawing layer only listens; when its time runs out it hides its own window.
constexpr std::array overlay_operations{"window.hide"sv};

const std::array<WindowAccess, 3>& table() {
  static const std::array<WindowAccess, 3> rows{{
      {"main", main_commands(), main_operations},
      {"island", island_commands, island_operations},
      {"overlay", {}, overlay_operations},
  }};
  return rows;
}

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

}  // namespace

std::optional<WindowAccess> window_access(std::string_view label) {
  const auto& rows = table();
  const auto row = std::ranges::find(rows, label, &WindowAccess::label);
  if (row == rows.end()) return std::nullopt;
  return *row;
}

bool command_allowed(std::string_view window, std::string_view command) {
  const auto row = window_access(window);
  return row && contains(row->commands, command);
}

bool operation_allowed(std::string_view window, std::string_view operation) {
  const auto row = window_access(window);
  return row && contains(row->operations, operation);
}

std::string refusal_text(std::string_view name) {
  return fmt::format("Команда {} недоступна в этом окне", name);
}

Status check_command(std::string_view window, std::string_view command) {
  if (command_allowed(window, command)) return {};
  return fail(refusal_text(command));
}

Status check_operation(std::string_view window, std::string_view operation) {
  if (operation_allowed(window, operation)) return {};
  return fail(refusal_text(operation));
}

}  // namespace norvala::app
