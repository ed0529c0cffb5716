/*
 * Gives each database test its own SQLite file, opened through the program's own function, with
 * helpers to run SQL and read back results.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "support/temp_dir.hpp"

namespace norvala::db::testing {

// A freshly opened database file in its own temporary folder.
class DbTest : public ::testing::Test {
 protected:
  // A derived fixture that overrides this must call it first, since the connection is null until
  // then.
  void SetUp() override {
    auto opened = open_database(file());
    ASSERT_TRUE(opened) << opened.error();
    m_db = std::move(*opened);
  }

  std::filesystem::path file() const { return m_dir.path() / "norvala.db"; }
  Connection& db() { return *m_db; }

  // Runs statements that must succeed.
  void exec(const std::string& sql) {
    auto ok = m_db->execute_batch(sql);
    ASSERT_TRUE(ok) << ok.error();
  }

  std::int64_t count(std::string_view sql) {
    auto statement = m_db->prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    EXPECT_TRUE(statement->step_to_row());
    // Gives -1 when the value is not an integer, which no row count can equal.
    return statement->integer(0).value_or(-1);
  }

  // The first column of every row, as text.
  std::vector<std::string> column(std::string_view sql) {
    auto statement = m_db->prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    std::vector<std::string> values;
    while (statement->step().value_or(false)) values.push_back(statement->text(0).value_or("<not text>"));
    return values;
  }

  // Declared before the connection, so it is destroyed after it and the folder outlives the
  // fixture's hold on the database.
  norvala::testing::TempDir m_dir;
  std::shared_ptr<Connection> m_db;
};

}  // namespace norvala::db::testing
