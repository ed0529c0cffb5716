/*
 * Checks the chat queries against a real SQLite file that each test gets afresh from the shared
 * fixture. Tests create chats and messages through the program's own functions, then read the
 * result back either through those functions or with plain SQL, so a fault in a reader cannot hide
 * one in a writer. Raw SQL also sets up what the functions give no control over, such as fixed ids
 * and times or a damaged schema. Expected errors are compared word for word.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/chats.hpp"
#include "db/messages.hpp"
#include "db_fixture.hpp"
#include "util/text.hpp"

namespace norvala::db {
namespace {

// Helpers for rows whose links or other fields do not matter to a test. The error text in their
// checks is evaluated only when the check fails, so a successful result is never asked for its
// error.
class ChatsTest : public testing::DbTest {
 protected:
  // Returns 0 after reporting a failed creation, so the test goes on and its later checks may fail
  // as well.
  std::int64_t chat(const std::string& title) {
    auto id = create_chat(db(), title, std::nullopt, std::nullopt);
    EXPECT_TRUE(id) << id.error();
    return id.value_or(0);
  }

  // A failed ASSERT leaves only this helper, not the test that called it.
  void message(std::int64_t chat_id, const std::string& content) {
    auto id = add_message(db(), chat_id, "user", content, "", {}, nullptr);
    ASSERT_TRUE(id) << id.error();
  }

  // Sorts by bytes, so callers compare which chats were found and not their order. The empty title
  // comes first, then capitals, then small Latin letters, and Cyrillic last, because its UTF-8
  // bytes are the highest.
  std::vector<std::string> titles(std::string_view query) {
    auto chats = list_chats(db(), query);
    EXPECT_TRUE(chats) << chats.error();
    std::vector<std::string> found;
    for (const auto& chat : chats.value_or(std::vector<ChatRow>{})) found.push_back(chat.title);
    std::sort(found.begin(), found.end());
    return found;
  }
};

// The query goes into the LIKE pattern unescaped and is looked for anywhere in a title or a
// message. One matching message is enough to list its chat, even when the title does not match.
TEST_F(ChatsTest, SearchMatchesTitlesAndMessagesWithTheEnginesLike) {
  const auto latin = chat("Weekly REPORT");
  message(latin, "nothing here");
  const auto cyrillic = chat("Отчёт");
  message(cyrillic, "Привет мир");
  const auto spaced = chat("plain");
  message(spaced, "body with_underscore");
  // This chat has neither a title nor a message, so only the empty query finds it; "_" needs at
  // least one character to match.
  chat("");

  struct Case {
    std::string query;
    std::vector<std::string> titles;
  };
  // Expected titles stand in the byte order that the helper sorts them into, not in the order of
  // the list.
  const std::vector<Case> cases{
      {"", {"", "Weekly REPORT", "plain", "Отчёт"}},
      {"report", {"Weekly REPORT"}},   // ASCII letters in either case
      {"NOTHING", {"Weekly REPORT"}},  // a message's text
      {"привет", {}},                  // Cyrillic only in the same case
      {"Привет", {"Отчёт"}},
      {"_", {"Weekly REPORT", "plain", "Отчёт"}},  // the unescaped wildcard: any non-empty text
      {"with_under", {"plain"}},
      {"h%s", {"plain"}},                          // "%" is a wildcard too: "with" ... "s"
      {" ", {"Weekly REPORT", "plain", "Отчёт"}},  // a title or a message with a space
      {"absent", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(titles(c.query), c.titles);
  }
}

// Both times are set by hand, because two chats created one after the other could carry the same
// time. Adding a message must write the current time, far above 200, which puts the older chat
// first.
TEST_F(ChatsTest, ListIsMostRecentlyUpdatedFirstAndAMessageMovesAChatToTheTop) {
  const auto first = chat("first");
  const auto second = chat("second");
  exec("UPDATE chats SET updated_at=100 WHERE id=" + std::to_string(first));
  exec("UPDATE chats SET updated_at=200 WHERE id=" + std::to_string(second));
  auto chats = list_chats(db(), "");
  ASSERT_TRUE(chats) << chats.error();
  ASSERT_EQ(chats->size(), 2u);
  EXPECT_EQ((*chats)[0].id, second);

  message(first, "hello");
  chats = list_chats(db(), "");
  ASSERT_TRUE(chats) << chats.error();
  EXPECT_EQ((*chats)[0].id, first);
  EXPECT_GT((*chats)[0].updated_at, 200);
}

// The text is compared whole because the key order is part of the result: id, project_id,
// agent_id, title, kind, updated_at. Chat 7 precedes chat 8 because 6 is later than 2. Missing
// links are written as null, and created_at is left out.
TEST_F(ChatsTest, RowsAreWrittenWithTheirKeysInRecordOrder) {
  exec("INSERT INTO projects(name,created_at) VALUES('p',1)");
  exec(
      "INSERT INTO chats(id,project_id,agent_id,title,kind,created_at,updated_at) "
      "VALUES(7,1,2,'Заметки \"x\"','chat',5,6)");
  exec("INSERT INTO chats(id,title,kind,created_at,updated_at) VALUES(8,'q','quick',1,2)");
  auto chats = list_chats(db(), "");
  ASSERT_TRUE(chats) << chats.error();
  EXPECT_EQ(chats_to_json(*chats),
            R"([{"id":7,"project_id":1,"agent_id":2,"title":"Заметки \"x\"","kind":"chat","updated_at":6},)"
            R"({"id":8,"project_id":null,"agent_id":null,"title":"q","kind":"quick","updated_at":2}])");
  EXPECT_EQ(chats_to_json({}), "[]");
}

// The project comes before the agent in the arguments, so 4 is the project and 1 the agent. The
// project is inserted first because its foreign key is enforced; agents 1 and 2 are already in a
// new database.
TEST_F(ChatsTest, CreateAndUpdateStoreTheLinksAsGiven) {
  exec("INSERT INTO projects(id,name,created_at) VALUES(4,'p',1)");
  auto id = create_chat(db(), "", 4, 1);
  ASSERT_TRUE(id) << id.error();
  auto links = chat_agent_project(db(), *id);
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ(links->agent_id, 1);
  EXPECT_EQ(links->project_id, 4);
  EXPECT_EQ(column("SELECT kind||'|'||title FROM chats"), std::vector<std::string>{"chat|"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats WHERE created_at<=updated_at AND created_at>0"), 1);

  const auto updated_before = count("SELECT updated_at FROM chats");
  // An absent project here clears the link instead of keeping the old one, so a caller must pass
  // both links on each update. The update time is expected to stay, so renaming does not move a
  // chat up the list.
  ASSERT_TRUE(update_chat(db(), *id, "renamed", std::nullopt, 2));
  links = chat_agent_project(db(), *id);
  ASSERT_TRUE(links) << links.error();
  EXPECT_EQ(links->agent_id, 2);
  EXPECT_EQ(links->project_id, std::nullopt);
  EXPECT_EQ(column("SELECT title FROM chats"), std::vector<std::string>{"renamed"});
  EXPECT_EQ(count("SELECT updated_at FROM chats"), updated_before);

  // An id that matches no row is no error for an update or a deletion.
  EXPECT_TRUE(update_chat(db(), 999, "nobody", std::nullopt, std::nullopt));
  EXPECT_TRUE(delete_chat(db(), 999));
}

// The first 42 is a project and the second an agent, so both links are covered. The refused insert
// must leave no row behind. Reading the links of a missing chat is an error, unlike updating or
// deleting one.
TEST_F(ChatsTest, LinksToMissingRowsFailOnTheirForeignKey) {
  EXPECT_EQ(create_chat(db(), "t", 42, std::nullopt).error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats"), 0);
  const auto id = chat("t");
  EXPECT_EQ(update_chat(db(), id, "t", std::nullopt, 42).error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(chat_agent_project(db(), 999).error(), "Query returned no rows");
}

// Message ids start at 1 in a new database, so the feedback row points at the first message of the
// deleted chat. It must survive although both its message and its chat are gone.
TEST_F(ChatsTest, DeletingAChatTakesItsMessagesButNotItsFeedback) {
  const auto doomed = chat("doomed");
  const auto kept = chat("kept");
  message(doomed, "a");
  message(doomed, "b");
  message(kept, "c");
  exec("INSERT INTO feedback(message_id,chat_id,rating,created_at) VALUES(1," + std::to_string(doomed) +
       ",1,1)");
  ASSERT_TRUE(delete_chat(db(), doomed));
  EXPECT_EQ(column("SELECT content FROM messages"), std::vector<std::string>{"c"});
  EXPECT_EQ(count("SELECT COUNT(*) FROM feedback"), 1);
  EXPECT_EQ(titles(""), std::vector<std::string>{"kept"});
}

// The second call must find the row that the first one made, by its kind. Once that row is
// deleted, the next call has to create exactly one again, with the same title.
TEST_F(ChatsTest, QuickChatIsCreatedOnceAndAgainAfterItsDeletion) {
  chat("ordinary");
  auto first = quick_chat_id(db());
  ASSERT_TRUE(first) << first.error();
  auto again = quick_chat_id(db());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(column("SELECT title||'|'||kind FROM chats WHERE kind='quick'"),
            std::vector<std::string>{"Быстрые ответы|quick"});

  ASSERT_TRUE(delete_chat(db(), *first));
  auto fresh = quick_chat_id(db());
  ASSERT_TRUE(fresh) << fresh.error();
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats WHERE kind='quick'"), 1);
  EXPECT_EQ(column("SELECT title FROM chats WHERE id=" + std::to_string(*fresh)),
            std::vector<std::string>{"Быстрые ответы"});
}

// The table is rebuilt without the kind column, so the lookup itself fails. That error has to be
// returned as it is; taking it for "no quick chat yet" would lead to an insert.
TEST_F(ChatsTest, AFailedQuickChatLookupNeverInserts) {
  exec(
      "DROP TABLE messages; DROP TABLE chats;"
      "CREATE TABLE chats(id INTEGER PRIMARY KEY, title TEXT, created_at INTEGER, updated_at INTEGER)");
  EXPECT_EQ(quick_chat_id(db()).error(), "no such column: kind");
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats"), 0);
}

// The default title is recognised in three languages and only in its exact spelling: "new chat"
// with a small letter counts as the user's own title and stays.
TEST_F(ChatsTest, OnlyADefaultTitleTakesTheFirstMessage) {
  struct Case {
    std::string title;
    std::string expected;
  };
  const std::string long_text = "Сорок восемь символов и ещё немного текста после них, чтобы обрезать";
  const std::vector<Case> cases{
      {"Новый чат", util::truncate_chars(long_text, 48)},
      {"New chat", util::truncate_chars(long_text, 48)},
      {"Новий чат", util::truncate_chars(long_text, 48)},
      {"new chat", "new chat"},
      {"Мой чат", "Мой чат"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title);
    const auto id = chat(c.title);
    ASSERT_TRUE(title_from_first_message(db(), id, long_text));
    EXPECT_EQ(column("SELECT title FROM chats WHERE id=" + std::to_string(id)),
              std::vector<std::string>{c.expected});
  }
  // The cut counts characters, not bytes. It ends after "после": 41 letters of two bytes and 7
  // spaces of one make 89 bytes.
  EXPECT_EQ(util::truncate_chars(long_text, 48).size(), 48u + 41u);  // 41 of them Cyrillic, two bytes each
}

// A line break becomes one space, and "\r\n" counts as a single break. Two breaks in a row give
// two spaces, since runs are not joined.
TEST_F(ChatsTest, ATitleIsOneLine) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"первая\nвторая", "первая вторая"},
      {"windows\r\nline", "windows line"},
      {"old\rmac", "old mac"},
      {"two\n\nbreaks", "two  breaks"},
  };
  for (const auto& [message, expected] : cases) {
    SCOPED_TRACE(message);
    // Each case needs a new chat with a default title, because the first message replaces that
    // title and a second one would then be ignored.
    const auto id = chat("Новый чат");
    ASSERT_TRUE(title_from_first_message(db(), id, message));
    EXPECT_EQ(column("SELECT title FROM chats WHERE id=" + std::to_string(id)), std::vector<std::string>{expected});
  }
}

}  // namespace
}  // namespace norvala::db
