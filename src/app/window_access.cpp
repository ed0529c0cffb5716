#include "app/window_access.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace norvala::app {
namespace {

using namespace std::string_view_literals;

// The main window's pages hold the whole command facade.
constexpr std::array main_commands{
    "admin_import_key"sv,
    "admin_remove_key"sv,
    "admin_status"sv,
    "get_settings"sv,
    "island_reset_position"sv,
    "policy_apply"sv,
    "policy_current"sv,
    "policy_export"sv,
    "policy_fetch"sv,
    "policy_publish"sv,
    "save_settings"sv,
    "add_feedback"sv,
    "add_memory"sv,
    "create_chat"sv,
    "delete_agent"sv,
    "delete_chat"sv,
    "delete_memory"sv,
    "delete_message"sv,
    "delete_project"sv,
    "delete_prompt"sv,
    "delete_scenario"sv,
    "export_dataset"sv,
    "feedback_clear"sv,
    "feedback_mark_used"sv,
    "get_messages"sv,
    "list_agents"sv,
    "list_chats"sv,
    "list_feedback"sv,
    "list_memory"sv,
    "list_projects"sv,
    "list_prompts"sv,
    "list_scenarios"sv,
    "quick_chat_id"sv,
    "run_scenario"sv,
    "save_agent"sv,
    "save_project"sv,
    "save_prompt"sv,
    "save_scenario"sv,
    "update_chat"sv,
    "ai_complete"sv,
    "ai_json"sv,
    "cancel_task"sv,
    "model_benchmark"sv,
    "model_create"sv,
    "ollama_capabilities"sv,
    "ollama_delete"sv,
    "ollama_import_gguf"sv,
    "ollama_list"sv,
    "ollama_ps"sv,
    "ollama_pull"sv,
    "ollama_start"sv,
    "ollama_status"sv,
    "ollama_unload"sv,
    "read_image_file"sv,
    "run_code"sv,
    "chat_add_message"sv,
    "chat_send"sv,
    "chat_stop"sv,
    "read_image_b64"sv,
    "cloud_models"sv,
    "cloud_test"sv,
    "cmd_grab_selection"sv,
    "cmd_launch"sv,
    "cmd_media"sv,
    "cmd_save_b64"sv,
    "cmd_save_text"sv,
    "cmd_screen_ocr"sv,
    "cmd_screenshot"sv,
    "cmd_system_errors"sv,
    "cmd_volume"sv,
    "code_diff"sv,
    "code_history"sv,
    "code_history_read"sv,
    "code_list"sv,
    "code_read"sv,
    "code_restore"sv,
    "code_run"sv,
    "code_search"sv,
    "code_write"sv,
    "extract_document"sv,
    "kb_add_files"sv,
    "kb_remove"sv,
    "kb_search"sv,
    "kb_sources"sv,
    "output_dir"sv,
    "tool_confirm"sv,
    "overlay_hide"sv,
    "vision_ask"sv,
    "vision_highlight"sv,
    "vision_ocr_file"sv,
    "vision_shot"sv,
    "vision_translate_overlay"sv,
    "op_focus"sv,
    "op_windows"sv,
    "operator_clear_history"sv,
    "operator_run"sv,
    "operator_runs"sv,
    "operator_steps"sv,
    "operator_stop"sv,
    "hw_info"sv,
    "sys_stats"sv,
    "render_generate"sv,
    "render_install"sv,
    "render_status"sv,
    "setup_install_ollama"sv,
    "stt_install"sv,
    "stt_status"sv,
    "stt_transcribe"sv,
    "tts_speak"sv,
    "tts_stop"sv,
    "tts_voices"sv,
    "upscale"sv,
    "upscale_install"sv,
};

// The island bar: its settings store, the quick question, translation of the selection, the
// emergency stop and the media keys.
constexpr std::array island_commands{
    "get_settings"sv,       "save_settings"sv, "quick_chat_id"sv, "chat_send"sv,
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

constexpr std::array<WindowAccess, 3> table{{
    {"main", main_commands, main_operations},
    {"island", island_commands, island_operations},
    {"overlay", {}, overlay_operations},
}};

bool contains(std::span<const std::string_view> list, std::string_view name) {
  return std::ranges::find(list, name) != list.end();
}

}  // namespace

std::optional<WindowAccess> window_access(std::string_view label) {
  const auto row = std::ranges::find(table, label, &WindowAccess::label);
  if (row == table.end()) return std::nullopt;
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
