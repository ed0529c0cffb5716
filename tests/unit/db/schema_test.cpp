/*
 * Checks the database that open_database leaves behind: its tables, columns, indexes, foreign
 * keys, connection settings and seeded rows. The expected state is written out as plain strings,
 * and small helpers read the real state through the engine into the same form, so a difference
 * shows up as readable text. The fixture tests start from a freshly opened file; those about
 * reopening drop that connection and open the file again. The plain Schema tests prepare a file or
 * folder first and then look at how the opening deals with it.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "db/connection.hpp"
#include "db_fixture.hpp"

namespace norvala::db {
namespace {

using testing::DbTest;

// Each column as "name TYPE [NOT NULL] [DEFAULT x] [PK]", from the engine's own view of the table.
std::vector<std::string> describe_columns(Connection& db, const std::string& table) {
  auto statement =
      db.prepare("SELECT name,type,\"notnull\",dflt_value,pk FROM pragma_table_info(?) ORDER BY cid");
  // EXPECT and not ASSERT, because ASSERT macros return without a value and so cannot stand in a
  // function that returns one.
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, table));
  std::vector<std::string> columns;
  // A failing step ends the loop just as the last row does, so a failure here shows only through
  // the resulting list.
  while (statement->step().value_or(false)) {
    std::string text = *statement->text(0) + " " + *statement->text(1);
    if (*statement->integer(2)) text += " NOT NULL";
    // The default is the SQL expression as declared, quotes included: the icon column of agents
    // reads "icon TEXT NOT NULL DEFAULT 'auto'". A column without a default has NULL here and gets
    // no DEFAULT part.
    if (auto dflt = statement->text(3)) text += " DEFAULT " + *dflt;
    // The pk column is 0 outside the primary key and otherwise the position within the key, so a
    // nonzero value marks a key column. SQLite does not report a primary key as NOT NULL unless it
    // was declared so, hence "id INTEGER PK".
    if (*statement->integer(4)) text += " PK";
    columns.push_back(text);
  }
  return columns;
}

// Gives one line per foreign key, such as "chat_id -> chats(id) ON DELETE CASCADE". There is no
// ORDER BY, so the expected lists have to follow the engine's order: for chats that is agent_id
// before project_id, the reverse of the column order.
std::vector<std::string> describe_foreign_keys(Connection& db, const std::string& table) {
  auto statement = db.prepare("SELECT \"from\",\"table\",\"to\",on_delete FROM pragma_foreign_key_list(?)");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, table));
  std::vector<std::string> keys;
  while (statement->step().value_or(false)) {
    keys.push_back(fmt::format("{} -> {}({}) ON DELETE {}", *statement->text(0), *statement->text(1),
                               *statement->text(2), *statement->text(3)));
  }
  return keys;
}

// The strings must match the output of describe_columns and describe_foreign_keys character for
// character, since they are compared as whole lists.
struct TableShape {
  std::string name;
  std::vector<std::string> columns;
  std::vector<std::string> foreign_keys;
};

// The order matters: it is the order of creation, which the first test compares with
// sqlite_master. An entry added here also changes the object count in SecondOpenChangesNothing,
// and its table is expected to be empty after the first opening unless that test skips it. The
// feedback entry has no foreign keys although it holds message_id and chat_id.
const std::vector<TableShape> expected_tables = {
    {"settings", {"key TEXT PK", "value TEXT NOT NULL"}, {}},
    {"projects",
     {"id INTEGER PK", "name TEXT NOT NULL", "system_prompt TEXT NOT NULL DEFAULT ''",
      "created_at INTEGER NOT NULL"},
     {}},
    {"agents",
     {"id INTEGER PK", "name TEXT NOT NULL", "icon TEXT NOT NULL DEFAULT 'auto'",
      "description TEXT NOT NULL DEFAULT ''", "system_prompt TEXT NOT NULL DEFAULT ''",
      "model TEXT NOT NULL DEFAULT ''", "tools INTEGER NOT NULL DEFAULT 0",
      "use_kb INTEGER NOT NULL DEFAULT 0"},
     {}},
    {"chats",
     {"id INTEGER PK", "project_id INTEGER", "agent_id INTEGER", "title TEXT NOT NULL",
      "kind TEXT NOT NULL DEFAULT 'chat'", "created_at INTEGER NOT NULL", "updated_at INTEGER NOT NULL"},
     {"agent_id -> agents(id) ON DELETE SET NULL", "project_id -> projects(id) ON DELETE SET NULL"}},
    {"messages",
     {"id INTEGER PK", "chat_id INTEGER NOT NULL", "role TEXT NOT NULL", "content TEXT NOT NULL",
      "thinking TEXT NOT NULL DEFAULT ''", "images TEXT NOT NULL DEFAULT '[]'",
      "meta TEXT NOT NULL DEFAULT '{}'", "created_at INTEGER NOT NULL"},
     {"chat_id -> chats(id) ON DELETE CASCADE"}},
    {"memory", {"id INTEGER PK", "content TEXT NOT NULL", "created_at INTEGER NOT NULL"}, {}},
    {"prompts",
     {"id INTEGER PK", "title TEXT NOT NULL", "content TEXT NOT NULL", "category TEXT NOT NULL DEFAULT ''"},
     {}},
    {"scenarios",
     {"id INTEGER PK", "name TEXT NOT NULL", "description TEXT NOT NULL DEFAULT ''", "script TEXT NOT NULL"},
     {}},
    {"kb_chunks",
     {"id INTEGER PK", "source TEXT NOT NULL", "chunk TEXT NOT NULL", "embedding BLOB NOT NULL"},
     {}},
    {"feedback",
     {"id INTEGER PK", "message_id INTEGER", "chat_id INTEGER", "model TEXT NOT NULL DEFAULT ''",
      "rating INTEGER NOT NULL", "comment TEXT NOT NULL DEFAULT ''", "question TEXT NOT NULL DEFAULT ''",
      "answer TEXT NOT NULL DEFAULT ''", "used INTEGER NOT NULL DEFAULT 0", "created_at INTEGER NOT NULL"},
     {}},
    {"operator_runs",
     {"id INTEGER PK", "task TEXT NOT NULL", "model TEXT NOT NULL DEFAULT ''", "status TEXT NOT NULL",
      "summary TEXT NOT NULL DEFAULT ''", "plan TEXT NOT NULL DEFAULT '[]'", "started_at INTEGER NOT NULL",
      "finished_at INTEGER"},
     {}},
    {"operator_steps",
     {"id INTEGER PK", "run_id INTEGER NOT NULL", "name TEXT NOT NULL", "args TEXT NOT NULL",
      "result TEXT NOT NULL", "ok INTEGER NOT NULL", "created_at INTEGER NOT NULL"},
     {"run_id -> operator_runs(id) ON DELETE CASCADE"}},
};

// Values stand in the order prompt_rows selects them: id, title, content, category. The ids are
// strings because the query casts them to text. Line feeds and the space at the end of a prompt
// are part of the comparison.
const std::vector<std::vector<std::string>> seeded_prompts = {
    {"1", "Объясни код",
     "Объясни подробно, что делает этот код, строка за строкой, и укажи возможные ошибки:\n\n", "Код"},
    {"2", "Найди ошибку",
     "Найди и исправь ошибки в этом коде. Покажи исправленную версию и объясни изменения:\n\n", "Код"},
    {"3", "Кратко перескажи", "Перескажи главное из текста в 5 пунктах:\n\n", "Текст"},
    {"4", "Исправь текст", "Исправь орфографию, пунктуацию и стиль, сохранив смысл:\n\n", "Текст"},
    {"5", "Письмо", "Напиши вежливое деловое письмо на тему: ", "Текст"},
};

// Values follow the column order of agent_rows: id, name, icon, description, system_prompt, model,
// tools, use_kb. The long prompts are split into adjacent literals that the compiler joins, so the
// space at the end of a piece belongs to the text. Only the first agent has tools set to 1.
const std::vector<std::vector<std::string>> seeded_agents = {
    {"1", "Помощник ПК", "kernel",
     "Управляет компьютером: запускает программы, ищет файлы, громкость, диагностика",
     "Ты помощник по управлению Linux-компьютером. Для действий используй инструменты. Перед опасными "
     "действиями "
     "объясняй, что собираешься сделать.",
     "", "1", "0"},
    {"2", "Программист", "script", "Пишет и объясняет код",
     "Ты опытный программист. Пиши чистый, рабочий код с комментариями. Всегда указывай язык в блоках кода.",
     "", "0", "0"},
    {"3", "Переводчик", "core", "Точный перевод текстов",
     "Ты профессиональный переводчик. Переводи точно и естественно, сохраняя стиль и форматирование. Выводи "
     "только "
     "перевод.",
     "", "0", "0"},
};

// Every row of a table, each column cast to text.
std::vector<std::vector<std::string>> rows(Connection& db, const std::string& sql, int columns) {
  // The statement has to yield at least as many columns as the caller passes in, because the loop
  // below reads that many from each row.
  auto statement = db.prepare(sql);
  // The message after << is evaluated only when the check fails, so error() is not called on a
  // successful result.
  EXPECT_TRUE(statement) << statement.error();
  std::vector<std::vector<std::string>> result;
  while (statement->step().value_or(false)) {
    auto& row = result.emplace_back();
    // A column without a text value becomes a visible marker that no seeded row contains, so it
    // fails the comparison instead of passing as an empty string.
    for (int i = 0; i < columns; ++i) row.push_back(statement->text(i).value_or("<not text>"));
  }
  return result;
}

// ORDER BY id makes the result comparable with seeded_prompts as a whole, and the 4 has to stay
// equal to the number of selected columns.
std::vector<std::vector<std::string>> prompt_rows(Connection& db) {
  return rows(db, "SELECT CAST(id AS TEXT),title,content,category FROM prompts ORDER BY id", 4);
}

// The numeric columns are cast because rows() reads text only; without the cast they could not be
// compared with the strings in seeded_agents.
std::vector<std::vector<std::string>> agent_rows(Connection& db) {
  return rows(db,
              "SELECT CAST(id AS TEXT),name,icon,description,system_prompt,model,CAST(tools AS TEXT),"
              "CAST(use_kb AS TEXT) FROM agents ORDER BY id",
              8);
}

// Builds the expected list of objects from expected_tables, then compares names, columns, foreign
// keys and indexes in turn.
TEST_F(DbTest, FreshFileHasExactlyTheTablesAndIndexesInOrder) {
  std::vector<std::string> expected;
  for (const auto& table : expected_tables) {
    expected.push_back("table " + table.name);
    // An index is expected directly after its table, so the two must be created one after the
    // other: "table messages", then "index idx_msg_chat".
    if (table.name == "messages") expected.push_back("index idx_msg_chat");
    if (table.name == "kb_chunks") expected.push_back("index idx_kb_src");
  }
  // Rowid order in sqlite_master is the order of creation in a fresh file. Names beginning with
  // sqlite_ are left out because the engine makes those objects itself, for example the automatic
  // index behind the text key of settings.
  EXPECT_EQ(
      column("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"),
      expected);
  for (const auto& table : expected_tables) {
    EXPECT_EQ(describe_columns(db(), table.name), table.columns) << table.name;
    EXPECT_EQ(describe_foreign_keys(db(), table.name), table.foreign_keys) << table.name;
  }
  // The inner query is used as a single value, so it gives just one column name per index. That is
  // enough for these two, which are expected to read "messages(chat_id)" and "kb_chunks(source)".
  EXPECT_EQ(column("SELECT tbl_name || '(' || (SELECT name FROM pragma_index_info(m.name)) || ')' "
                   "FROM sqlite_master m WHERE type='index' AND name LIKE 'idx_%' ORDER BY rowid"),
            (std::vector<std::string>{"messages(chat_id)", "kb_chunks(source)"}));
  // The index behind the uniqueness rule on feedback has an automatic name, which the object list
  // above filters out, so it is counted separately here.
  EXPECT_EQ(column("SELECT name FROM pragma_index_list('feedback') WHERE \"unique\"=1").size(), 1u);
}

// Compares the two seeded tables row by row and expects zero rows in the others, so seeding a
// further table means changing the skip below as well.
TEST_F(DbTest, FreshFileHoldsOnlyTheSeededRows) {
  EXPECT_EQ(prompt_rows(db()), seeded_prompts);
  EXPECT_EQ(agent_rows(db()), seeded_agents);
  for (const auto& table : expected_tables) {
    if (table.name == "prompts" || table.name == "agents") continue;
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + table.name), 0) << table.name;
  }
}

// SQLite keeps foreign_keys and busy_timeout per connection, so they have to be set at each
// opening, while WAL mode stays with the file. The timeout is in milliseconds: 5000 is five
// seconds.
TEST_F(DbTest, ConnectionRunsInWalWithForeignKeysAndBusyTimeout) {
  EXPECT_EQ(column("PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  EXPECT_EQ(count("PRAGMA foreign_keys"), 1);
  EXPECT_EQ(count("PRAGMA busy_timeout"), 5000);
}

// The extra project row shows that a second opening keeps user data, and the seed comparisons show
// that it neither doubles nor alters the seeded rows.
TEST_F(DbTest, SecondOpenChangesNothing) {
  exec("INSERT INTO projects(name,created_at) VALUES('kept',1)");
  // Gives up the fixture's connection before the file is opened again, so the second opening does
  // not run beside the first.
  m_db.reset();
  auto again = open_database(file());
  ASSERT_TRUE(again) << again.error();
  // Puts the new connection in the fixture's place, so the helpers below read what the second
  // opening left.
  m_db = *again;
  EXPECT_EQ(prompt_rows(db()), seeded_prompts);
  EXPECT_EQ(agent_rows(db()), seeded_agents);
  EXPECT_EQ(column("SELECT name FROM projects"), std::vector<std::string>{"kept"});
  // 14 is the 12 tables of expected_tables plus the two named indexes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'"), 14);
}

// Seeding depends on emptiness at each start, each table on its own.
TEST_F(DbTest, EmptyTablesAreSeededAgainAtTheNextOpen) {
  // One change made between two openings, with the row counts expected after the second one.
  struct Case {
    std::string change;
    std::int64_t prompts_after;
    std::int64_t agents_after;
  };
  // Only a table with no rows at all is filled. Deleting every prompt brings back 5, but deleting
  // those with an id above 2 leaves 2 rows and the count stays 2. The agents behave alike: 3 after
  // a full delete, 1 when only id 2 was kept. Emptying one table leaves the other's count as it
  // was.
  const std::vector<Case> cases = {
      {"DELETE FROM prompts", 5, 3},
      {"DELETE FROM prompts WHERE id > 2", 2, 3},
      {"DELETE FROM agents", 5, 3},
      {"DELETE FROM agents WHERE id <> 2", 5, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // A folder per case keeps the deletions of one case out of the next.
    norvala::testing::TempDir dir;
    auto first = open_database(dir.path() / "norvala.db");
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE((*first)->execute_batch(c.change));
    // Resets the connection held inside the result, not the result itself, so the first connection
    // is let go before the second opening.
    first->reset();
    auto second = open_database(dir.path() / "norvala.db");
    ASSERT_TRUE(second) << second.error();
    m_db = *second;
    EXPECT_EQ(count("SELECT COUNT(*) FROM prompts"), c.prompts_after);
    EXPECT_EQ(count("SELECT COUNT(*) FROM agents"), c.agents_after);
  }
}

// Goes further than the counts above: the refilled rows must equal the original ones in full,
// including ids 1 to 5.
TEST_F(DbTest, EmptiedPromptsComeBackWhole) {
  exec("DELETE FROM prompts");
  m_db.reset();
  auto again = open_database(file());
  ASSERT_TRUE(again) << again.error();
  m_db = *again;
  EXPECT_EQ(prompt_rows(db()), seeded_prompts);
}

// Deletes parent rows one at a time and checks what happens to their children: messages and
// operator steps go with the parent, while chats stay and lose the reference.
TEST_F(DbTest, ForeignKeysCascadeAndSetNull) {
  // The chats point to agents 2 and 3, which exist through seeding, so only the project has to be
  // inserted. Chat 1 gets two messages and chat 2 gets one, which lets the counts below tell a
  // cascade from a full wipe.
  exec(
      "INSERT INTO projects(id,name,created_at) VALUES(7,'p',1);"
      "INSERT INTO chats(id,project_id,agent_id,title,created_at,updated_at) VALUES(1,7,2,'one',1,1);"
      "INSERT INTO chats(id,project_id,agent_id,title,created_at,updated_at) VALUES(2,7,3,'two',1,1);"
      "INSERT INTO messages(chat_id,role,content,created_at) VALUES(1,'user','a',1),(1,'assistant','b',1),"
      "(2,'user','c',1);"
      "INSERT INTO operator_runs(id,task,status,started_at) VALUES(4,'t','done',1);"
      "INSERT INTO operator_steps(run_id,name,args,result,ok,created_at) VALUES(4,'s','{}','',1,1);");

  // Of the three messages the two in chat 1 disappear, and the one in chat 2 must remain.
  exec("DELETE FROM chats WHERE id=1");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE chat_id=1"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);

  // Chat 2 refers to both rows deleted here. The count of 1 shows that the chat itself survived
  // and that both columns became NULL.
  exec("DELETE FROM agents WHERE id=3");
  exec("DELETE FROM projects WHERE id=7");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats WHERE id=2 AND agent_id IS NULL AND project_id IS NULL"), 1);

  exec("DELETE FROM operator_runs WHERE id=4");
  EXPECT_EQ(count("SELECT COUNT(*) FROM operator_steps"), 0);
}

// Each statement breaks exactly one reference, as no parent with id 99 exists. A reference column
// left out is NULL, which the engine accepts, so the error comes from the named column alone.
TEST_F(DbTest, MissingReferenceIsTheEnginesForeignKeyError) {
  for (const std::string sql : {
           "INSERT INTO chats(project_id,title,created_at,updated_at) VALUES(99,'x',1,1)",
           "INSERT INTO chats(agent_id,title,created_at,updated_at) VALUES(99,'x',1,1)",
           "INSERT INTO messages(chat_id,role,content,created_at) VALUES(99,'user','x',1)",
       }) {
    // Calls execute directly, because the test needs the returned error text.
    auto ok = db().execute(sql);
    ASSERT_FALSE(ok) << sql;
    EXPECT_EQ(ok.error(), "FOREIGN KEY constraint failed");
  }
}

// Feedback stores the two ids as plain numbers without foreign keys. Deleting chat 1 cascades to
// message 5, yet the feedback row stays and keeps both values.
TEST_F(DbTest, FeedbackOutlivesItsMessageAndChat) {
  exec(
      "INSERT INTO chats(id,title,created_at,updated_at) VALUES(1,'c',1,1);"
      "INSERT INTO messages(id,chat_id,role,content,created_at) VALUES(5,1,'assistant','a',1);"
      "INSERT INTO feedback(message_id,chat_id,rating,created_at) VALUES(5,1,1,1);"
      "DELETE FROM chats WHERE id=1;");
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback WHERE message_id=5 AND chat_id=1"), 1);
}

// A table that already exists is neither rebuilt nor extended, even when its columns differ from
// the expected shape, while absent tables are still created.
TEST(Schema, ExistingTableKeepsItsColumns) {
  norvala::testing::TempDir dir;
  {
    // The connection lives only inside this block, so it is released before open_database uses the
    // same file.
    auto plain = Connection::open(dir.path() / "norvala.db");
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(
        (*plain)->execute_batch("CREATE TABLE memory(id INTEGER PRIMARY KEY, content TEXT, extra TEXT)"));
  }
  auto opened = open_database(dir.path() / "norvala.db");
  ASSERT_TRUE(opened) << opened.error();
  // The first star unwraps the result and the second the connection pointer.
  EXPECT_EQ(describe_columns(**opened, "memory"),
            (std::vector<std::string>{"id INTEGER PK", "content TEXT", "extra TEXT"}));
  // scenarios was not in the prepared file, so its four columns show that the opening went on past
  // the existing table.
  EXPECT_EQ(describe_columns(**opened, "scenarios").size(), 4u);
}

TEST(Schema, UnopenableFileGivesTheEnginesMessage) {
  norvala::testing::TempDir dir;
  // A folder at the database path makes the open fail without touching permissions, since SQLite
  // cannot open a folder as a file.
  std::filesystem::create_directory(dir.path() / "norvala.db");
  auto opened = open_database(dir.path() / "norvala.db");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "unable to open database file");
}

// A table that cannot take the seed rows ends the opening with the engine's message.
TEST(Schema, FailingSeedEndsTheOpening) {
  norvala::testing::TempDir dir;
  {
    auto plain = Connection::open(dir.path() / "norvala.db");
    ASSERT_TRUE(plain) << plain.error();
    // This prompts table is empty, so seeding is attempted, and it has no content column, so the
    // insert fails. Had it held a row, the seeding would have been skipped and the opening would
    // not fail at this point.
    ASSERT_TRUE((*plain)->execute_batch("CREATE TABLE prompts(id INTEGER PRIMARY KEY, title TEXT)"));
  }
  auto opened = open_database(dir.path() / "norvala.db");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "table prompts has no column named content");
}

}  // namespace
}  // namespace norvala::db
