#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_spec.hpp"
#include "db/library_commands.hpp"
#include "db/settings_commands.hpp"
#include "db_fixture.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"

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
    if (const auto* entry = norvala::testing::find_command(commands, name)) {
      EXPECT_EQ(entry->runs, command::Runs::main) << name;
    }
    return norvala::testing::run_command(commands, m_state, name, std::move(args));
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
