#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "db/connection.hpp"
#include "state/app_state.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"

namespace norvala::policy::testing {

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << bytes;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A state over a data folder of its own with a real database, and a protection key of its own
// (XDG_CONFIG_HOME points into the test's folder; each test runs in its own process).
class PolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_CONFIG_HOME", (m_root.path() / "config").c_str(), 1);
    m_state = make_state("data");
  }

  std::shared_ptr<state::AppState> make_state(const std::string& name) {
    auto made = std::make_shared<state::AppState>();
    made->data_dir = m_root.path() / name;
    std::filesystem::create_directories(made->data_dir);
    EXPECT_TRUE(
        norvala::testing::open_state_parts(*made, {.database = made->data_dir / "norvala.db", .http = true}));
    return made;
  }

  state::AppState& state() { return *m_state; }
  std::filesystem::path file(const std::string& name) const { return m_root.path() / name; }
  std::filesystem::path admin_key_path() const { return m_state->data_dir / "admin.key"; }

 private:
  norvala::testing::TempDir m_root;
  std::shared_ptr<state::AppState> m_state;
};

}  // namespace norvala::policy::testing
