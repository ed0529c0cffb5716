/*
 * Checks how chat messages are stored, listed, deleted and gathered into the context of a turn.
 * add_message writes a message and updates its chat's time as one unit, which also nests inside a
 * caller's Savepoint; several tests break one part and look at what is left in the tables. Other
 * tests insert rows with plain SQL, to reach stored values that add_message would not produce from
 * its typed arguments, and then read them back as records or as JSON text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/chat_context.hpp"
#include "db/chats.hpp"
#include "db/memory.hpp"
#include "db/messages.hpp"
#include "build_paths.hpp"
#include "db_fixture.hpp"

namespace norvala::db {
namespace {

class MessagesTest : public testing::DbTest {
 protected:
  void SetUp() override {
    // The base set-up has to come first, since the chat is created through its connection.
    DbTest::SetUp();
    auto id = create_chat(db(), "chat", std::nullopt, std::nullopt);
    ASSERT_TRUE(id) << id.error();
    m_chat = *id;
    // An updated_at of 1 lies far below any real clock value, so a later touch of the chat, or its
    // undoing, can be told from the stored number.
    exec("UPDATE chats SET updated_at=1");
  }

  std::int64_t m_chat = 0;
};

TEST_F(MessagesTest, StoresCompactJsonTextsAndTouchesTheChat) {
  const nlohmann::json meta = {{"tps", 50.0}, {"model", "m"}, {"files", {1, 2}}};
  auto id = add_message(db(), m_chat, "assistant", "ответ", "hmm", {"/a/1.png", "/a/\"2\".png"}, meta);
  ASSERT_TRUE(id) << id.error();
  auto user = add_message(db(), m_chat, "user", "q", "", {}, nullptr);
  ASSERT_TRUE(user) << user.error();
  EXPECT_EQ(*user, *id + 1);
  // In SQLite joining with || gives NULL if any part is NULL, so these lines also prove that no
  // column was left NULL: no images are stored as [] and a null meta as the text null. Meta keys
  // come out sorted, and 50.0 keeps its decimal point.
  EXPECT_EQ(
      column("SELECT role||'|'||content||'|'||thinking||'|'||images||'|'||meta FROM messages ORDER BY id"),
      (std::vector<std::string>{
          R"(assistant|ответ|hmm|["/a/1.png","/a/\"2\".png"]|{"files":[1,2],"model":"m","tps":50.0})",
          "user|q||[]|null"}));
  // The fixture has one chat, so a count of 1 means its time moved from 1 to at least that of the
  // newest message.
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats WHERE updated_at>=(SELECT MAX(created_at) FROM messages)"), 1);
}

// The foreign key on the chat refuses the message, and the database's own wording is passed on.
TEST_F(MessagesTest, AnUnknownChatStoresNothing) {
  EXPECT_EQ(add_message(db(), 999, "user", "x", "", {}, nullptr).error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(MessagesTest, AFailedChatTouchTakesTheMessageBackWithIt) {
  // The trigger lets the message insert through and fails only the update of the chat's time, so
  // an empty table afterwards shows that both belong to one unit.
  exec(
      "CREATE TRIGGER no_touch BEFORE UPDATE OF updated_at ON chats BEGIN SELECT RAISE(ABORT,'touch "
      "refused'); END");
  EXPECT_EQ(add_message(db(), m_chat, "user", "x", "", {}, nullptr).error(), "touch refused");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  // The connection is left outside any transaction: the next write commits on its own.
  exec("DROP TRIGGER no_touch");
  ASSERT_TRUE(add_message(db(), m_chat, "user", "y", "", {}, nullptr));
  EXPECT_EQ(column("SELECT content FROM messages"), std::vector<std::string>{"y"});
}

TEST_F(MessagesTest, NestsInsideACallersOwnSequence) {
  {
    // The Savepoint lives until the end of this block. Inside it the message is visible to the
    // same connection, which the count of 1 confirms.
    auto outer = Savepoint::begin(db());
    ASSERT_TRUE(outer) << outer.error();
    ASSERT_TRUE(add_message(db(), m_chat, "user", "undone", "", {}, nullptr));
    EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
    // Leaving without release undoes the caller's whole sequence, the message included.
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
  // The touch of the chat was rolled back with the message, so the time is the fixture's 1 again.
  EXPECT_EQ(count("SELECT updated_at FROM chats"), 1);

  auto outer = Savepoint::begin(db());
  ASSERT_TRUE(outer) << outer.error();
  ASSERT_TRUE(add_message(db(), m_chat, "user", "kept", "", {}, nullptr));
  // The refused message undoes only its own work: the outer sequence stays open, and "kept"
  // survives once it is released.
  EXPECT_FALSE(add_message(db(), 999, "user", "refused", "", {}, nullptr));
  ASSERT_TRUE(outer->release());
  EXPECT_EQ(column("SELECT content FROM messages"), std::vector<std::string>{"kept"});
}

TEST_F(MessagesTest, UnreadableJsonTextsReadAsEmptyOrNullAndStayStored) {
  struct Case {
    std::string images;
    std::string meta;
    std::string written;  // the images and meta members as the pages get them
  };
  // Images must be an array of strings only; one number in it, as in ["a",1], empties the whole
  // list. Meta may be any valid JSON value, so 42 and "text" pass, while text that does not parse,
  // the empty string included, reads as null. Object keys are written sorted: {"b":1,"a":[true]}
  // comes back with a first.
  const std::vector<Case> cases{
      {R"(["a","b"])", R"({"b":1,"a":[true]})", R"("images":["a","b"],"meta":{"a":[true],"b":1})"},
      {"not json", "not json", R"("images":[],"meta":null)"},
      {R"(["a",1])", "", R"("images":[],"meta":null)"},
      {R"({"a":"b"})", "42", R"("images":[],"meta":42)"},
      {"[]", R"("text")", R"("images":[],"meta":"text")"},
      {"[]", "null", R"("images":[],"meta":null)"},
      // Too deep to copy or write safely: stored once by a model's tool call, it ended every start.
      {std::string(70'000, '[') + std::string(70'000, ']'), std::string(70'000, '[') + std::string(70'000, ']'),
       R"("images":[],"meta":null)"},
  };
  for (const auto& c : cases) {
    // The texts are cut to 40 characters because the last case holds 140,000 brackets in each
    // column.
    SCOPED_TRACE(c.images.substr(0, 40) + " " + c.meta.substr(0, 40));
    // Each case inserts a row with the fixed id 5, which would clash with the previous case's row
    // if that were still there.
    exec("DELETE FROM messages");
    auto insert = db().prepare(
        "INSERT INTO messages(id,chat_id,role,content,images,meta,created_at) VALUES(5,?,'r','c',?,?,9)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(insert->bind_all(m_chat, c.images, c.meta));
    ASSERT_TRUE(insert->run());
    EXPECT_EQ(load_messages_json(db(), m_chat).value(),
              R"([{"id":5,"role":"r","content":"c","thinking":"",)" + c.written + R"(,"created_at":9}])");
    // Reading must not rewrite the row: the stored texts are still the original ones, even where
    // the reply shows [] or null.
    EXPECT_EQ(column("SELECT images||meta FROM messages"), std::vector<std::string>{c.images + c.meta});
  }
}


// A chat of every kind of stored row, written as the pages have always received it.
TEST_F(MessagesTest, TheRepliedListIsTheRecordedOne) {
  struct Row {
    std::string role;
    std::string content;
    std::string thinking;
    std::string images;
    std::string meta;
  };
  // The rows mix code blocks, control characters, cut-off UTF-8, loosely spaced JSON and a number
  // above the signed 64-bit range. The NUL byte is joined on as a std::string of length 1, because
  // a literal converted from a char pointer would end there.
  const std::vector<Row> rows{
      {"user", "Привет! Как дела?", "", "[]", "null"},
      {"assistant", "Ответ с кодом `x = 1`\n\n```cpp\nint main() { return \"q\"[0]; }\n```\n", "думаю\tещё",
       "[]", R"({"tps":41.7,"model":"qwen2.5:7b","tokens":412,"tools":[],"stopped":false,"pipeline":null})"},
      {"user", "ctl\x01\x1f del\x7f nul" + std::string(1, '\0') + "end \\ slash/ emoji 😀", "",
       R"(["/img/a.png","/img/\"b\".png"])", R"({"b":{"z":1,"a":[1.5,-2,1e300]},"a":"é"})"},
      {"assistant", "bad\xff\xfe utf\xe2\x82", "also\xc3", R"(["x\u00e9"])", R"({ "spaced" : [ 1 , 2 ] })"},
      {"system", "", "", "not json", "not json"},
      {"user", std::string(300, 'L') + "\r\n\b\f", "", R"(["a",1])", "12345678901234567890"},
  };
  // Fixed times, one millisecond apart, keep the reply the same on every run so that it can be
  // compared with a recorded file.
  std::int64_t at = 1'700'000'000'000;
  for (const auto& row : rows) {
    auto insert = db().prepare(
        "INSERT INTO messages(chat_id,role,content,thinking,images,meta,created_at) VALUES(?,?,?,?,?,?,?)");
    ASSERT_TRUE(insert) << insert.error();
    ASSERT_TRUE(insert->bind_all(m_chat, row.role, row.content, row.thinking, row.images, row.meta, at++));
    ASSERT_TRUE(insert->run());
  }
  const auto replied = load_messages_json(db(), m_chat);
  ASSERT_TRUE(replied) << replied.error();
  // The path starts at the source tree, so the working directory does not matter, and binary mode
  // keeps line endings from being translated. If the file cannot be opened the text read is empty
  // and the comparison fails.
  std::ifstream recorded(std::filesystem::path(NORVALA_SOURCE_DIR) / "tests/unit/db/golden/messages.json",
                         std::ios::binary);
  EXPECT_EQ(*replied, std::string(std::istreambuf_iterator<char>(recorded), {}));
  EXPECT_EQ(load_messages_json(db(), 999).value(), "[]");
}

TEST_F(MessagesTest, AColumnOfTheWrongTypeFailsTheWholeList) {
  ASSERT_TRUE(add_message(db(), m_chat, "user", "fine", "", {}, nullptr));
  exec("INSERT INTO messages(chat_id,role,content,created_at) VALUES(" + std::to_string(m_chat) +
       ",'user',X'00','x')");
  auto messages = load_messages(db(), m_chat);
  ASSERT_FALSE(messages);
  // Two columns of the bad row have the wrong type, so only the common part of the message is
  // checked, not which column was reported.
  EXPECT_NE(messages.error().find("Invalid column type"), std::string::npos) << messages.error();
  EXPECT_EQ(load_messages_json(db(), m_chat).error(), messages.error());
}

TEST_F(MessagesTest, ListsOneChatOldestFirstAndDeletesById) {
  auto other = create_chat(db(), "other", std::nullopt, std::nullopt);
  ASSERT_TRUE(other) << other.error();
  for (const char* text : {"1", "2", "3"})
    ASSERT_TRUE(add_message(db(), m_chat, "user", text, "", {}, nullptr));
  ASSERT_TRUE(add_message(db(), *other, "user", "elsewhere", "", {}, nullptr));
  // The table was empty, so the three messages have ids 1 to 3 and id 2 is the text "2". Deleting
  // the unknown id 999 still succeeds.
  ASSERT_TRUE(delete_message(db(), 2));
  ASSERT_TRUE(delete_message(db(), 999));
  auto messages = load_messages(db(), m_chat);
  ASSERT_TRUE(messages) << messages.error();
  ASSERT_EQ(messages->size(), 2u);
  EXPECT_EQ((*messages)[0].content, "1");
  EXPECT_EQ((*messages)[1].content, "3");
  auto none = load_messages(db(), 999);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(MessagesTest, TurnContextGathersAgentProjectHistoryAndFacts) {
  exec("INSERT INTO projects(id,name,system_prompt,created_at) VALUES(3,'p','Проектные правила',1)");
  // Project 3 and agent 2 are different numbers, so mixing up the two arguments would show in the
  // context.
  ASSERT_TRUE(update_chat(db(), m_chat, "chat", 3, 2));
  ASSERT_TRUE(insert_memory(db(), "older fact"));
  ASSERT_TRUE(insert_memory(db(), "newer fact"));
  ASSERT_TRUE(add_message(db(), m_chat, "user", "hi", "", {"/img.png"}, nullptr));

  auto context = read_turn_context(db(), m_chat);
  ASSERT_TRUE(context) << context.error();
  ASSERT_TRUE(context->agent);
  EXPECT_EQ(context->agent->name, "Программист");
  EXPECT_EQ(context->project_prompt, "Проектные правила");
  ASSERT_EQ(context->history.size(), 1u);
  EXPECT_EQ(context->history[0].images, std::vector<std::string>{"/img.png"});
  EXPECT_EQ(context->memory_facts, (std::vector<std::string>{"older fact", "newer fact"}));

  // The chat row itself is required: without it the whole read fails, unlike a missing or
  // unreadable agent, project or fact.
  EXPECT_EQ(read_turn_context(db(), 999).error(), "Query returned no rows");
}

// Agent 9 has text in tools, and the project prompt and one fact are blobs. None of these fails
// the read: the agent is absent, the prompt empty and the fact skipped. The rows are inserted
// before the chat points at them, as its foreign keys need.
TEST_F(MessagesTest, TurnContextLeavesOutWhatCannotBeRead) {
  exec("INSERT INTO agents(id,name,tools) VALUES(9,'broken','yes')");
  exec("INSERT INTO projects(id,name,system_prompt,created_at) VALUES(8,'p',X'01',1)");
  exec("UPDATE chats SET agent_id=9, project_id=8");
  exec("INSERT INTO memory(content,created_at) VALUES(X'01',1), ('readable',2)");
  auto context = read_turn_context(db(), m_chat);
  ASSERT_TRUE(context) << context.error();
  EXPECT_FALSE(context->agent);
  EXPECT_EQ(context->project_prompt, "");
  EXPECT_TRUE(context->history.empty());
  EXPECT_EQ(context->memory_facts, std::vector<std::string>{"readable"});

  EXPECT_FALSE(load_agent(db(), 404));
  EXPECT_FALSE(project_system_prompt(db(), std::nullopt));
  exec("DROP TABLE memory");
  EXPECT_TRUE(load_memory_facts(db()).empty());
}

// Messages of two chats alternate, so the ids of this chat have gaps and a range of the last ids
// would return too few. Of 45 messages, a count of 40 starts at 45 - 40 + 1 = 6, and 46 returns
// all 45 starting at 1.
TEST_F(MessagesTest, NewestMessagesAreTheLastOnesInOrder) {
  const auto other = create_chat(db(), "other", std::nullopt, std::nullopt).value();
  for (int i = 1; i <= 45; ++i) {
    ASSERT_TRUE(add_message(db(), m_chat, "user", std::to_string(i), "", {}, nullptr));
    ASSERT_TRUE(add_message(db(), other, "user", "other", "", {}, nullptr));
  }
  for (const std::size_t count : {0u, 1u, 40u, 45u, 46u}) {
    SCOPED_TRACE(count);
    auto newest = load_newest_messages(db(), m_chat, count);
    ASSERT_TRUE(newest) << newest.error();
    ASSERT_EQ(newest->size(), std::min<std::size_t>(count, 45));
    // With a count of 0 there is no first or last message to look at.
    if (newest->empty()) continue;
    EXPECT_EQ(newest->back().content, "45");
    EXPECT_EQ(newest->front().content, std::to_string(45 - newest->size() + 1));
  }
}

}  // namespace
}  // namespace norvala::db
