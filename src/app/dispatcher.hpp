#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command_table.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::app {

// A call from a page (or the windowless host), as the shell hands it over.
struct Invocation {
  std::string command;
  std::string window = "main";
  nlohmann::json args = nlohmann::json::object();
  std::optional<std::string> raw;  // bytes payload sent in place of the arguments
};

// Consumed exactly once: the reply's JSON text, or one error text. Called on any thread.
using ReplyFn = std::function<void(Result<std::string>)>;

// Main thread. Main-thread commands have answered before it returns; task commands answer later,
// from the runtime. An unknown name is answered "Command {} not found" at once.
void invoke_handler(state::AppState& state, Invocation invocation, ReplyFn reply);

// The same over a given table, which must outlive every task it starts.
void dispatch(const CommandTable& table, state::AppState& state, Invocation invocation, ReplyFn reply);

}  // namespace norvala::app
