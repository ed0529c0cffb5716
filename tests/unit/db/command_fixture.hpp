#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "db/library_commands.hpp"
#include "db/settings_commands.hpp"
#include "db_fixture.hpp"
#include "state/app_state.hpp"

namespace norvala::db::testing {

// The database commands over a fresh file, called the way the dispatcher calls
// them.
class CommandTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    m_state.db = m_db;
    m_state.data_dir = m_dir.path();
  }

  Result<std::string> call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto commands = db_library_commands();
    auto settings = settings_commands();
    commands.insert(commands.end(), settings.begin(), settings.end());
    for (const auto& entry : commands) {
      if (entry.name != name) continue;
      EXPECT_EQ(entry.runs, app::Runs::main) << name;
      app::Call invocation(m_state, std::string(name), "main", std::move(args), std::nullopt);
      return entry.body(invocation);
    }
    ADD_FAILURE() << "no command " << name;
    return fail("no command");
  }

  // The reply text, or the error text.
  std::string answer(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    auto reply = call(name, std::move(args));
    return reply ? *reply : "error: " + reply.error();
  }

  struct CallCase {
    std::string command;
    std::string args;
    std::string answer;  // the reply's JSON text, or "error: " and the error text
  };

  void run_calls(const std::vector<CallCase>& cases) {
    for (const auto& c : cases) {
      EXPECT_EQ(answer(c.command, nlohmann::json::parse(c.args)), c.answer) << c.command << " " << c.args;
    }
  }

  state::AppState m_state;
};

}  // namespace norvala::db::testing
