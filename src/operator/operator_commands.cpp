#include "operator/operator_commands.hpp"

#include <nlohmann/json.hpp>

#include "operator/open_windows.hpp"
#include "platform/windows.hpp"
#include "util/json_text.hpp"

namespace norvala::op {
namespace {

Result<std::string> op_windows_body(command::Call&) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& window : list_open_windows()) {
    list.push_back(nlohmann::ordered_json{{"hwnd", window.hwnd}, {"title", window.title}, {"process", window.process}});
  }
  return util::json_text(list);
}

// Asks the window manager and answers at once: the main thread never waits for the window.
Result<std::string> op_focus_body(command::Call& call) {
  auto [hwnd] = NORVALA_TRY(call.read(command::arg::integer("hwnd")));
  return command::reply_bool(platform::activate_window(hwnd));
}

}  // namespace

std::vector<command::CommandSpec> operator_commands() {
  using command::Runs;
  return {
      {"op_windows", Runs::main, op_windows_body},
      {"op_focus", Runs::main, op_focus_body},
  };
}

}  // namespace norvala::op
