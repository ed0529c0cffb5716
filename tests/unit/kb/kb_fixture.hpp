#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/connection.hpp"
#include "state/app_state.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"

namespace norvala::kb::test {

// A state over a real database file in a private folder.
class KbStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    m_state.data_dir = m_dir.path();
  }

  testing::TempDir m_dir;
  state::AppState m_state;
};

}  // namespace norvala::kb::test
