// TEMPORARY STAND-IN, shell branch only: lets the desktop program link and start until the
// real dispatcher and set-up land on main. Delete this file when merging them.
#include <sqlite3.h>

#include <system_error>

#include <fmt/format.h>

#include "app/dispatcher.hpp"
#include "app/window_access.hpp"

namespace norvala::app {

// Replies exactly once on every path. Whether the command exists is tested before the window's
// rights, so an unknown name gets "not found" and not the window's refusal.
void invoke_handler(state::AppState& state, Invocation invocation, ReplyFn reply) {
  // The main window's list holds the whole command table, so it serves as the test for existence.
  const bool known = command_allowed("main", invocation.command) || invocation.command == "code_search";
  if (!known) {
    reply(fail(fmt::format("Command {} not found", invocation.command)));
    return;
  }
  if (auto allowed = check_command(invocation.window, invocation.command); !allowed) {
    reply(fail(allowed.error()));
    return;
  }
  if (invocation.command == "get_settings") {
    reply(std::string("null"));
  } else if (invocation.command == "overlay_hide") {
    // Without a host there is nothing to hide, and the answer is still null.
    if (auto* host = state.app_handle.load()) {
      host->emit("overlay-draw", "overlay", R"({"items":[],"mode":"clear","ttl":0})");
      host->hide_window("overlay");
    }
    reply(std::string("null"));
  } else {
    reply(fail("not in the stand-in"));
  }
}

// Prepares the folders and the database file, then returns a state in which only the data folder
// and the host have been set. The connection opened here is closed again before the state is made.
Result<std::shared_ptr<state::AppState>> setup_core(const std::filesystem::path& data_dir, state::AppHost* host) {
  std::error_code error;
  // Creates data_dir as well, being the parent; folders that already exist are no error.
  std::filesystem::create_directories(data_dir / "images", error);
  if (error) return fail(fmt::format("{}: {}", data_dir.string(), error.message()));
  sqlite3* db = nullptr;
  const int status = sqlite3_open((data_dir / "norvala.db").c_str(), &db);
  // The message is copied before the close because its text belongs to the connection.
  std::string message = status == SQLITE_OK ? "" : sqlite3_errmsg(db);
  if (status == SQLITE_OK) sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT)", nullptr, nullptr, nullptr);
  // Closed on both paths: a failed sqlite3_open usually still yields a handle that must be
  // released, and closing null does nothing.
  sqlite3_close(db);
  if (status != SQLITE_OK) return fail(message);
  auto state = std::make_shared<state::AppState>();
  state->data_dir = data_dir;
  state->app_handle = host;
  return state;
}

}  // namespace norvala::app
