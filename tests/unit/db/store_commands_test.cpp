/*
 * Runs the chat history, memory and feedback commands by name against a real database in a
 * temporary folder. The fixture joins the three command lists into one; run() finds a command
 * there, executes it and turns the result into a single string, which the tests compare or parse
 * as JSON. Direct SQL is used beside the commands to prepare rows and to see what was really
 * stored. Ids in the expected replies depend on the order of the calls within a test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/command_spec.hpp"
#include "db/chat_history_commands.hpp"
#include "db/connection.hpp"
#include "db/feedback_commands.hpp"
#include "db/memory_commands.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"

namespace norvala::db {
namespace {

using Json = nlohmann::json;

// A new instance is made for each test, so every test starts with its own folder and database, and
// ids count from 1 again.
class StoreCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    // A failed ASSERT in SetUp keeps the test body from running, so the tests can rely on
    // m_state.db.
    ASSERT_TRUE(norvala::testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    for (auto* list : {&chat_history_commands, &memory_commands, &feedback_commands}) {
      // The entries are moved out of the temporary list, which lives until the loop ends.
      for (auto& entry : list()) m_specs.push_back(std::move(entry));
    }
  }

  // The reply text, or "err " and the error text.
  std::string run(std::string_view name, Json args = Json::object()) {
    // An unknown name skips this check and still goes on to run_command. For a known one, the
    // place where the command runs is checked at each call.
    if (const auto* entry = norvala::testing::find_command(m_specs, name)) {
      // Writing where the caller says may wait on that place; the rest stays with the database.
      EXPECT_EQ(entry->runs, name == "export_dataset" ? command::Runs::task : command::Runs::main) << name;
    }
    auto reply = norvala::testing::run_command(m_specs, m_state, name, std::move(args));
    return reply ? *reply : "err " + reply.error();
  }

  // Every row's first column as text, each followed by ";".
  std::string rows(const char* sql) {
    // Concatenated SQL values come back as text, plain ids as integers, so both kinds are read; -1
    // marks a value that is neither. Ids 2 and 3 give "2;3;".
    auto statement = m_state.db->prepare(sql);
    EXPECT_TRUE(statement) << statement.error();
    std::string all;
    while (statement->step().value_or(false)) {
      auto text = statement->text(0);
      all += (text ? *text : std::to_string(statement->integer(0).value_or(-1))) + ";";
    }
    return all;
  }

  // Declared first and therefore destroyed last: the state with its open database goes before the
  // folder that holds the file.
  norvala::testing::TempDir m_dir;
  state::AppState m_state;
  std::vector<command::CommandSpec> m_specs;
};

// Follows a few chats through creation, update, search and deletion. An argument that is left out
// and one given as null are both accepted for the optional ids.
TEST_F(StoreCommandsTest, ChatCommandsReadTheirArgumentsAndAnswer) {
  EXPECT_EQ(run("create_chat", {{"title", "Первый"}}), "1");
  EXPECT_EQ(run("create_chat", {{"title", "second"}, {"projectId", nullptr}, {"agentId", 2}}), "2");
  EXPECT_EQ(run("update_chat", {{"id", 1}, {"title", "renamed"}, {"agentId", 1}}), "null");
  // A chat without an agent would show "-" in the last place; without IFNULL the whole
  // concatenation would be NULL.
  EXPECT_EQ(rows("SELECT id||'|'||title||'|'||IFNULL(agent_id,'-') FROM chats ORDER BY id"),
            "1|renamed|1;2|second|2;");

  // A missing, a null and an empty query must all give the same reply as text, so the order of the
  // list has to be stable too.
  const std::string every = run("list_chats");
  EXPECT_EQ(run("list_chats", {{"query", nullptr}}), every);
  EXPECT_EQ(run("list_chats", {{"query", ""}}), every);
  EXPECT_EQ(Json::parse(every).size(), 2u);
  // The upper-case query finds the chat titled "second", so the search ignores case.
  const auto found = Json::parse(run("list_chats", {{"query", "SECOND"}}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["id"], 2);

  // The first call creates a chat, which takes id 3, and the second returns the same one instead
  // of adding another.
  EXPECT_EQ(run("quick_chat_id"), "3");
  EXPECT_EQ(run("quick_chat_id"), "3");
  EXPECT_EQ(run("get_messages", {{"chatId", 1}}), "[]");
  // Deleting something that does not exist is no error: message 7 was never there, and chat 1 is
  // deleted twice below.
  EXPECT_EQ(run("delete_message", {{"id", 7}}), "null");
  EXPECT_EQ(run("delete_chat", {{"id", 1}}), "null");
  EXPECT_EQ(run("delete_chat", {{"id", 1}}), "null");
  EXPECT_EQ(rows("SELECT id FROM chats ORDER BY id"), "2;3;");
  EXPECT_EQ(run("create_chat", {{"title", "t"}, {"projectId", 99}}), "err FOREIGN KEY constraint failed");
}

// Covers missing keys, wrong types, a null for required text, a fraction where a whole number is
// needed and a list with one bad element. The counts afterwards show that no chat or memory was
// written.
TEST_F(StoreCommandsTest, ArgumentErrorsComeBeforeAnyDatabaseWork) {
  for (const auto& [name, args] : std::vector<std::pair<std::string, Json>>{
           {"create_chat", Json::object()},
           {"create_chat", {{"title", 5}}},
           {"create_chat", {{"title", "t"}, {"agentId", "1"}}},
           {"add_memory", {{"content", nullptr}}},
           {"add_feedback", {{"messageId", 1}, {"rating", 1.5}, {"comment", ""}}},
           {"feedback_mark_used", {{"ids", {1, "2"}}}},
           {"export_dataset", Json::object()},
       }) {
    SCOPED_TRACE(name + " " + args.dump());
    // rfind with start position 0 can only match at the beginning, so the result 0 means that the
    // reply starts with "err ".
    EXPECT_EQ(run(name, args).rfind("err ", 0), 0u);
  }
  EXPECT_EQ(rows("SELECT COUNT(*) FROM chats"), "0;");
  EXPECT_EQ(rows("SELECT COUNT(*) FROM memory"), "0;");
}

TEST_F(StoreCommandsTest, MemoryAndFeedbackCommandsAnswer) {
  // A single space is accepted as content and comes back untrimmed.
  EXPECT_EQ(run("add_memory", {{"content", " "}}), "1");
  EXPECT_EQ(Json::parse(run("list_memory"))[0]["content"], " ");
  EXPECT_EQ(run("delete_memory", {{"id", 1}}), "null");
  EXPECT_EQ(run("list_memory"), "[]");

  // No message exists yet, so the lookup behind the feedback finds no row and its error becomes
  // the reply.
  EXPECT_EQ(run("add_feedback", {{"messageId", 1}, {"rating", 1}, {"comment", ""}}),
            "err Query returned no rows");
  // The user message gets id 1 and the assistant's answer id 2, which is the one rated below.
  ASSERT_TRUE(m_state.db->execute_batch(
      "INSERT INTO chats(title,created_at,updated_at) VALUES('c',1,1);"
      "INSERT INTO messages(chat_id,role,content,created_at) VALUES(1,'user','q',1),(1,'assistant','a',2)"));
  EXPECT_EQ(run("add_feedback", {{"messageId", 2}, {"rating", 1}, {"comment", "good"}}), "null");
  const auto listed = Json::parse(run("list_feedback"));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["used"], false);
  // The unknown id 404 is passed over, and the existing entry is still marked.
  EXPECT_EQ(run("feedback_mark_used", {{"ids", {listed[0]["id"], 404}}}), "null");
  EXPECT_EQ(Json::parse(run("list_feedback"))[0]["used"], true);
  const norvala::testing::TempDir elsewhere;
  EXPECT_EQ(run("export_dataset", {{"path", (elsewhere.path() / "out.jsonl").string()}}), "1");
  EXPECT_EQ(run("feedback_clear"), "null");
  EXPECT_EQ(run("list_feedback"), "[]");
  // The parent folder "no" does not exist. The feedback is already cleared here, so the error
  // comes from the path and not from the data.
  EXPECT_EQ(run("export_dataset", {{"path", (elsewhere.path() / "no" / "out.jsonl").string()}}),
            "err Нет такого файла или папки (os error 2)");
}

}  // namespace
}  // namespace norvala::db
