/*
 * Runs the tool a model names and turns its outcome into text for that model. `execute_tool` finds
 * the name in `kTools`, checks the row's gate against the settings, then picks the action in a
 * chain of name comparisons. A tool therefore needs both a row in the table and a branch in the
 * chain. Short actions are written here, while screenshots, files, commands and scenarios have
 * functions of their own. Arguments are read leniently: a missing or wrongly typed member becomes
 * an empty or default value instead of an exception.
 */
#include "tools/tool_executor.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "db/memory.hpp"
#include "hw/live_stats.hpp"
#include "platform/audio.hpp"
#include "platform/file_search.hpp"
#include "platform/launcher.hpp"
#include "platform/media_keys.hpp"
#include "platform/system_log.hpp"
#include "tools/command_tools.hpp"
#include "tools/file_tools.hpp"
#include "tools/screenshots.hpp"
#include "util/exception_text.hpp"
#include "util/text.hpp"

namespace norvala::tools {

namespace {

// The setting a tool depends on: `control` needs allow_control, `files` needs allow_files, and
// `none` runs whatever the settings say.
enum class Gate { none, control, files };

struct ToolGate {
  std::string_view name;
  Gate gate;
};

// Rows are found by name, so their order is free. The size is written out: a 17th row does not
// compile until the 16 is raised.
constexpr std::array<ToolGate, 16> kTools = {{
    {"remember", Gate::none},         {"launch_app", Gate::control},    {"set_volume", Gate::control},
    {"get_volume", Gate::control},    {"media_control", Gate::control}, {"take_screenshot", Gate::control},
    {"screen_ocr", Gate::control},    {"system_info", Gate::control},   {"system_errors", Gate::control},
    {"run_command", Gate::control},   {"run_scenario", Gate::control},  {"search_files", Gate::files},
    {"create_folder", Gate::files},   {"create_document", Gate::files}, {"read_file", Gate::files},
    {"delete_path", Gate::files},
}};

std::string unknown_tool(std::string_view name) { return fmt::format("Неизвестный инструмент {}", name); }

Result<ToolOutput> remember(state::AppState& state, const nlohmann::json& args) {
  const std::string fact = str_arg(args, "fact");
  {
    // The lock covers both the test of `state.db` and the insert. It is released before the event
    // goes out, so a listener that wants the database does not wait on this call; a failed insert
    // returns without any event.
    std::lock_guard lock(state.db_mutex);
    if (!state.db) return fail("База данных недоступна");
    NORVALA_TRY_VOID(db::insert_memory(*state.db, fact));
  }
  state::emit_event(state, "memory-changed", "null");
  return ToolOutput{fmt::format("Запомнено: {}", fact), std::nullopt};
}

Result<ToolOutput> system_info(state::AppState& state) {
  // `dump` throws when a string is not valid UTF-8; the catch makes that an error text for the
  // model like any other failure.
  try {
    return ToolOutput{hw::live_stats(state).dump(2), std::nullopt};
  } catch (const nlohmann::json::exception& error) {
    return fail(util::exception_text(error));
  }
}

Result<ToolOutput> media_control(const nlohmann::json& args) {
  NORVALA_TRY_VOID(platform::media_key(str_arg(args, "action")));
  return ToolOutput{"Готово", std::nullopt};
}

Result<ToolOutput> system_errors(const nlohmann::json& args) {
  auto text = NORVALA_TRY(platform::read_system_errors(error_log_hours(args)));
  return ToolOutput{std::move(text), std::nullopt};
}

Result<ToolOutput> search_files(const nlohmann::json& args) {
  // The query is lowered before the search. A call without `folder` passes "" in its place.
  const auto hits = platform::search_user_files(util::to_lower(str_arg(args, "query")), str_arg(args, "folder"));
  if (hits.empty()) return ToolOutput{"Ничего не найдено", std::nullopt};
  std::string text;
  for (const auto& hit : hits) {
    if (!text.empty()) text += '\n';
    text += hit;
  }
  return ToolOutput{std::move(text), std::nullopt};
}

Result<ToolOutput> volume_text() {
  const float level = NORVALA_TRY(platform::get_volume_level());
  // The level is a fraction of 1 and is rounded, not cut: 0.456 reads as 46%.
  return ToolOutput{fmt::format("Громкость: {}%", std::lround(level * 100.0F)), std::nullopt};
}

// A member of the wrong type counts as missing: {"level": "50", "mute": true} passes on only the
// mute. The answer is the volume read back after the change, not the number the model asked for.
Result<ToolOutput> set_volume(const nlohmann::json& args) {
  std::optional<float> level;
  std::optional<bool> mute;
  if (args.is_object()) {
    if (auto found = args.find("level"); found != args.end() && found->is_number())
      level = found->get<float>();
    if (auto found = args.find("mute"); found != args.end() && found->is_boolean()) mute = found->get<bool>();
  }
  NORVALA_TRY_VOID(platform::set_volume_level(level, mute));
  return volume_text();
}

}  // namespace

// Whole numbers outside the range are clamped, not replaced: 0 and -5 give 1, 1000 gives 720. The
// default of 24 is for a missing member and for other types, so 12.5 and "48" both give 24.
std::int64_t error_log_hours(const nlohmann::json& args) {
  constexpr std::int64_t kDefaultHours = 24;
  constexpr std::int64_t kMaxHours = 720;
  if (!args.is_object()) return kDefaultHours;
  auto found = args.find("hours");
  if (found == args.end()) return kDefaultHours;
  // Unsigned comes first because `is_number_integer` is true for it as well. Read as signed, a
  // value above the int64 range would turn negative and clamp to 1 instead of 720.
  if (found->is_number_unsigned()) return std::clamp<std::uint64_t>(found->get<std::uint64_t>(), 1, kMaxHours);
  if (found->is_number_integer()) return std::clamp<std::int64_t>(found->get<std::int64_t>(), 1, kMaxHours);
  return kDefaultHours;
}

std::string str_arg(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return {};
  auto found = args.find(key);
  if (found == args.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

Status require_control(bool allowed) {
  if (!allowed) return fail(std::string(kControlDisabled));
  return {};
}

Status require_files(bool allowed) {
  if (!allowed) return fail(std::string(kFilesDisabled));
  return {};
}

Result<ToolOutput> execute_tool(state::AppState& state, std::int64_t chat_id, std::string_view model,
                                std::string_view name, const nlohmann::json& args) {
  const auto settings = state::settings_snapshot(state);
  const ToolGate* tool = nullptr;
  for (const auto& entry : kTools) {
    if (entry.name == name) tool = &entry;
  }
  // An unknown name is refused before the gates, so its error is the same whatever the settings
  // are.
  if (tool == nullptr) return fail(unknown_tool(name));
  if (tool->gate == Gate::control) {
    NORVALA_TRY_VOID(require_control(settings.allow_control));
  }
  if (tool->gate == Gate::files) {
    NORVALA_TRY_VOID(require_files(settings.allow_files));
  }
  // From here on the gate has been passed. The actions that take `chat_id` use it to tie a
  // question to the user to this chat.
  if (name == "remember") return remember(state, args);
  if (name == "system_info") return system_info(state);
  if (name == "system_errors") return system_errors(args);
  if (name == "launch_app") {
    auto text = NORVALA_TRY(platform::launch_program(str_arg(args, "name")));
    return ToolOutput{std::move(text), std::nullopt};
  }
  if (name == "take_screenshot") return take_screenshot_tool(state, chat_id, model);
  if (name == "screen_ocr") return screen_ocr_tool(state, chat_id);
  if (name == "get_volume") return volume_text();
  if (name == "set_volume") return set_volume(args);
  if (name == "media_control") return media_control(args);
  if (name == "search_files") return search_files(args);
  if (name == "read_file") return read_file_tool(state, args);
  if (name == "create_folder") return create_folder_tool(state, chat_id, args);
  if (name == "create_document") return create_document_tool(state, chat_id, args);
  if (name == "delete_path") return delete_path_tool(state, chat_id, args);
  if (name == "run_command") return run_command_tool(state, chat_id, args);
  if (name == "run_scenario") return run_scenario_tool(state, chat_id, args);
  // Reached only by a name that has a row in `kTools` but no branch above.
  return fail(unknown_tool(name));
}

}  // namespace norvala::tools
