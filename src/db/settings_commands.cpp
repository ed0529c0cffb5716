/*
 * Turns two commands into calls on the settings storage: one replies with the stored value, the
 * other takes the argument named value, saves it and replies null, with failures passed on through
 * the result types.
 */
#include "db/settings_commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "db/app_settings.hpp"

namespace norvala::db {
namespace {

Result<std::string> get_settings_body(command::Call& call) {
  return command::reply_value(stored_settings(call.state()));
}

Result<std::string> save_settings_body(command::Call& call) {
  auto [value] = NORVALA_TRY(call.read(command::arg::value("value")));
  return command::reply_null(save_settings(call.state(), value));
}

}  // namespace

std::vector<command::CommandSpec> settings_commands() {
  return {
      {"get_settings", command::Runs::main, get_settings_body},
      {"save_settings", command::Runs::main, save_settings_body},
  };
}

}  // namespace norvala::db
