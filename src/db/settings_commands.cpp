#include "db/settings_commands.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "db/app_settings.hpp"

namespace norvala::db {

std::vector<app::CommandSpec> settings_commands() {
  return {
      {"get_settings", app::Runs::main,
       [](app::Call& call) -> Result<std::string> {
         return stored_settings(call.state()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
       }},
      {"save_settings", app::Runs::main,
       [](app::Call& call) -> Result<std::string> {
         auto value = call.value("value");
         if (!value) return fail(std::move(value.error()));
         if (auto ok = save_settings(call.state(), *value); !ok) return fail(std::move(ok.error()));
         return std::string("null");
       }},
  };
}

}  // namespace norvala::db
