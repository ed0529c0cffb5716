#include "operator/operator_commands.hpp"

#include <mutex>

#include <nlohmann/json.hpp>

#include "operator/open_windows.hpp"
#include "operator/operator_events.hpp"
#include "operator/operator_run.hpp"
#include "operator/run_history.hpp"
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

// Answers once the run has ended; the pages follow it through operator-event meanwhile.
Result<std::string> operator_run_body(command::Call& call) {
  auto [task, model] = NORVALA_TRY(call.read(command::arg::text("task"), command::arg::text("model")));
  return command::reply_number(operator_run(call.state(), task, model));
}

Result<std::string> operator_stop_body(command::Call& call) {
  operator_emergency_stop(call.state());
  return command::reply_null();
}

Result<std::string> operator_runs_body(command::Call& call) {
  return util::json_text(NORVALA_TRY(call.with_db([](db::Connection& db) { return list_operator_runs(db); })));
}

Result<std::string> operator_steps_body(command::Call& call) {
  auto [run_id] = NORVALA_TRY(call.read(command::arg::integer("runId")));
  return command::reply_value(call.with_db([&](db::Connection& db) { return list_operator_steps(db, run_id); }));
}

// A run that is going loses its row and steps too; it is not stopped.
Result<std::string> operator_clear_history_body(command::Call& call) {
  return command::reply_null(call.with_db([](db::Connection& db) { return clear_operator_history(db); }));
}

}  // namespace

std::vector<command::CommandSpec> operator_commands() {
  using command::Runs;
  return {
      {"operator_run", Runs::task, operator_run_body},
      {"operator_stop", Runs::main, operator_stop_body},
      {"operator_runs", Runs::main, operator_runs_body},
      {"operator_steps", Runs::main, operator_steps_body},
      {"operator_clear_history", Runs::main, operator_clear_history_body},
      {"op_windows", Runs::task, op_windows_body},
      {"op_focus", Runs::task, op_focus_body},
  };
}

}  // namespace norvala::op
