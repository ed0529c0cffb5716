/*
 * Checks the thin layer over SQLite: prepared statements with their typed getters, bound values,
 * error texts, savepoints and the repair of broken UTF-8. A statement is prepared, bound, stepped
 * to a row and only then read, and the tests follow that order. Most of them use the tables of a
 * newly opened database; the getter tests add a table of their own, and the repair function is
 * tested without a database.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.hpp"
#include "util/text.hpp"
#include "db_fixture.hpp"

namespace norvala::db {
namespace {

using testing::DbTest;

// Holds one statement that stands on a row with a value of each SQLite storage type. The columns
// are declared without a type, so SQLite converts nothing and each value keeps the type it was
// written with.
class StatementTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    exec(
        "CREATE TABLE sample(i, n, t, r, b);"
        "INSERT INTO sample VALUES(5, NULL, 'text', 1.5, x'00ff');");
    auto statement = db().prepare("SELECT i, n, t, r, b FROM sample");
    ASSERT_TRUE(statement) << statement.error();
    ASSERT_TRUE(statement->step_to_row());
    // The statement moves into the fixture after the step, so its current row has to survive the
    // move.
    m_row.emplace(std::move(*statement));
  }

  // Valid only after SetUp has succeeded, as the optional is empty until then.
  const Statement& row() const { return *m_row; }

  std::optional<Statement> m_row;
};

// A getter answers only for its own storage type; anything else is the row's error, never a silent 0.
TEST_F(StatementTest, GettersCheckTheStoredType) {
  // Columns count from 0, and the error names the type found, the index and the column. A real is
  // refused as an integer too, so 1.5 is not cut to 1.
  EXPECT_EQ(row().integer(0), 5);
  EXPECT_EQ(row().integer(1).error(), "Invalid column type Null at index: 1, name: n");
  EXPECT_EQ(row().integer(2).error(), "Invalid column type Text at index: 2, name: t");
  EXPECT_EQ(row().integer(3).error(), "Invalid column type Real at index: 3, name: r");
  EXPECT_EQ(row().text(2), "text");
  EXPECT_EQ(row().text(0).error(), "Invalid column type Integer at index: 0, name: i");
  EXPECT_EQ(row().text(1).error(), "Invalid column type Null at index: 1, name: n");
  EXPECT_EQ(row().text(4).error(), "Invalid column type Blob at index: 4, name: b");
  // NULL is a proper answer here and gives an empty optional, but a value of another type is still
  // an error.
  EXPECT_EQ(row().optional_integer(0).value(), std::optional<std::int64_t>(5));
  EXPECT_EQ(row().optional_integer(1).value(), std::nullopt);
  EXPECT_EQ(row().optional_integer(2).error(), "Invalid column type Text at index: 2, name: t");
  EXPECT_EQ(row().blob(4), (std::vector<std::uint8_t>{0x00, 0xff}));
  EXPECT_EQ(row().blob(2).error(), "Invalid column type Text at index: 2, name: t");
}

// The text would end the statement and drop a table if it were pasted into the SQL. The view with
// length 3 shows that a zero byte does not cut a text short, and nullopt is bound as NULL. The
// last check relies on the five prompts that a new database holds.
TEST_F(DbTest, BoundValuesStayValues) {
  const std::string hostile = "x'); DROP TABLE prompts; --";
  auto statement = db().prepare("SELECT ?, ?, ?, typeof(?)");
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->bind_all(hostile, std::int64_t{-7}, std::string_view("a\0b", 3), std::nullopt));
  ASSERT_TRUE(statement->step_to_row());
  EXPECT_EQ(statement->text(0), hostile);
  EXPECT_EQ(statement->integer(1), -7);
  EXPECT_EQ(statement->text(2), std::string("a\0b", 3));
  EXPECT_EQ(statement->text(3), "null");
  EXPECT_EQ(count("SELECT COUNT(*) FROM prompts"), 5);
}

// Both stray bytes are replaced separately: 0xff can never occur in UTF-8, and 0xc3 lacks the byte
// that should follow it.
TEST_F(DbTest, StoredInvalidUtf8ComesOutRepaired) {
  ASSERT_TRUE(
      db().execute("INSERT INTO memory(content,created_at) VALUES(?,1)", std::string_view("ok\xff\xc3", 4)));
  EXPECT_EQ(column("SELECT content FROM memory"), std::vector<std::string>{"ok\uFFFD\uFFFD"});
}

TEST_F(DbTest, ErrorsAreTheEnginesOwnMessages) {
  EXPECT_EQ(db().prepare("SELEC 1").error(), "near \"SELEC\": syntax error");
  EXPECT_EQ(db().execute("INSERT INTO prompts(title,content) VALUES(NULL,'c')").error(),
            "NOT NULL constraint failed: prompts.title");
  EXPECT_EQ(db().execute_batch("SELECT * FROM nowhere").error(), "no such table: nowhere");
  // The query is valid but yields nothing. For a caller that needs a row, that is an error with
  // its own text.
  auto statement = db().prepare("SELECT 1 WHERE 0");
  ASSERT_TRUE(statement);
  EXPECT_EQ(statement->step_to_row().error(), "Query returned no rows");
}

TEST_F(DbTest, LastInsertIdIsTheNewRow) {
  ASSERT_TRUE(db().execute("INSERT INTO memory(content,created_at) VALUES('a',1)"));
  EXPECT_EQ(db().last_insert_id(), 1);
  ASSERT_TRUE(db().execute("INSERT INTO memory(id,content,created_at) VALUES(40,'b',1)"));
  EXPECT_EQ(db().last_insert_id(), 40);
}

// A savepoint that goes out of scope without a release undoes its writes. The inner one does so
// without touching "kept", which the outer one wrote before it and then releases.
TEST_F(DbTest, SavepointKeepsWritesOnlyWhenReleased) {
  {
    auto savepoint = Savepoint::begin(db());
    ASSERT_TRUE(savepoint) << savepoint.error();
    ASSERT_TRUE(db().execute("INSERT INTO memory(content,created_at) VALUES('dropped',1)"));
  }
  {
    auto savepoint = Savepoint::begin(db());
    ASSERT_TRUE(savepoint) << savepoint.error();
    ASSERT_TRUE(db().execute("INSERT INTO memory(content,created_at) VALUES('kept',1)"));
    {
      auto inner = Savepoint::begin(db());
      ASSERT_TRUE(inner) << inner.error();
      ASSERT_TRUE(db().execute("INSERT INTO memory(content,created_at) VALUES('inner dropped',1)"));
    }
    ASSERT_TRUE(savepoint->release());
  }
  EXPECT_EQ(column("SELECT content FROM memory"), std::vector<std::string>{"kept"});
  // Nothing is left open: a plain transaction can start.
  exec("BEGIN; COMMIT;");
}

// A sequence that merely breaks off becomes one replacement mark, so E2 82 gives one. Bytes that
// can never form a character are replaced one by one: the overlong C0 AF gives two, the surrogate
// ED A0 80 three, and F4 90 80 80, beyond U+10FFFF, four.
TEST(Utf8Repair, ReplacesEachIllFormedPartOnce) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain", "plain"},
      {"Привет, 世界 😀", "Привет, 世界 😀"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
      {"a\xff"
       "b",
       "a\uFFFDb"},
      {"\xc3", "\uFFFD"},
      {"\xe2\x82", "\uFFFD"},
      {"\xe2\x82x", "\uFFFDx"},
      {"\xf0\x9f\x98", "\uFFFD"},
      {"\xc0\xaf", "\uFFFD\uFFFD"},
      {"\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80\x80", "\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) EXPECT_EQ(norvala::util::repair_utf8(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace norvala::db
