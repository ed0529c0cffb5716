/*
 * Calls the chat commands with JSON arguments, as a page would send them, and checks both the
 * reply text and what reached the database and the images folder. The fixture opens a fresh
 * database with one chat in it. Its helpers fold success and failure into one string, with errors
 * marked by a leading "err ".
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "chat/chat_commands.hpp"
#include "command/command_spec.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    std::filesystem::create_directory(m_dir.path() / "images");
    ASSERT_TRUE(testing::open_state_parts(m_state, {.database = m_dir.path() / "norvala.db"}));
    // The first chat of a new database gets id 1, which the arguments in the tests and stored()
    // count on.
    ASSERT_TRUE(db::create_chat(*m_state.db, "chat", std::nullopt, std::nullopt));
  }

  // Also checks that the command is declared to run on main, then returns the reply, which on
  // success is the new message's id.
  std::string add(Json args) {
    const auto commands = chat_commands();
    if (const auto* entry = testing::find_command(commands, "chat_add_message")) {
      EXPECT_EQ(entry->runs, command::Runs::main);
    }
    auto reply = testing::run_command(chat_commands(), m_state, "chat_add_message", std::move(args));
    return reply ? *reply : "err " + reply.error();
  }

  // The reply of any chat command, or "err " and the error text.
  std::string run(std::string_view command, Json args) {
    auto reply = testing::run_command(chat_commands(), m_state, command, std::move(args));
    return reply ? *reply : "err " + reply.error();
  }

  std::size_t stored() { return db::load_messages(*m_state.db, 1).value().size(); }

  testing::TempDir m_dir;
  state::AppState m_state;
};

TEST_F(ChatCommandsTest, AddsTheMessageWithItsImagesAndMetaAsGiven) {
  // A braced list with a single string becomes a JSON array, so files is ["a.txt"].
  const Json meta = {{"model", "m"}, {"files", {"a.txt"}}};
  EXPECT_EQ(
      add({{"chatId", 1}, {"role", "assistant"}, {"content", "c"}, {"images", {"YQ=="}}, {"meta", meta}}),
      "1");
  EXPECT_EQ(
      add({{"chatId", 1}, {"role", "user"}, {"content", "d"}, {"images", Json::array()}, {"meta", nullptr}}),
      "2");
  const auto rows = db::load_messages(*m_state.db, 1).value();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].meta, meta);
  EXPECT_EQ(rows[0].images.size(), 1u);
  // A null meta must come back as null and not as an empty object.
  EXPECT_TRUE(rows[1].meta.is_null());
}

TEST_F(ChatCommandsTest, ArgumentErrorsStoreNothing) {
  for (const Json& args : {
           // In order: images missing, images null, meta missing, chatId sent as text. So images
           // must be an array and meta must be present, even when it is null.
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"meta", nullptr}},
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"images", nullptr}, {"meta", nullptr}},
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"images", {"YQ=="}}},
           Json{{"chatId", "1"}, {"role", "user"}, {"content", "c"}, {"images", {"YQ=="}}, {"meta", nullptr}},
       }) {
    SCOPED_TRACE(args.dump());
    // rfind with position 0 tests whether the reply starts with "err ".
    EXPECT_EQ(add(args).rfind("err ", 0), 0u);
  }
  EXPECT_EQ(stored(), 0u);
  // The last two cases carry a picture that decodes, so an empty folder shows that bad arguments
  // leave no file behind.
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path() / "images"));
}

TEST_F(ChatCommandsTest, AnImageThatDoesNotDecodeIsTheReply) {
  // The prefix of a data URL is not stripped: the colon after "data" is byte 58 at offset 4.
  EXPECT_EQ(add({{"chatId", 1},
                 {"role", "user"},
                 {"content", "c"},
                 {"images", {"data:image/png;base64,YQ=="}},
                 {"meta", nullptr}}),
            "err Invalid symbol 58, offset 4.");
  EXPECT_EQ(stored(), 0u);
}

TEST_F(ChatCommandsTest, ChatStopSetsTheChatsFlag) {
  // Chats 5 and 6 have registered flags and chat 7 has none. Stopping 7 still answers null, and
  // stopping 5 must leave 6 alone.
  auto chat5 = m_state.cancel_flags.register_key(state::cancel_key::chat(5));
  auto chat6 = m_state.cancel_flags.register_key(state::cancel_key::chat(6));
  EXPECT_EQ(run("chat_stop", {{"chatId", 5}}), "null");
  EXPECT_EQ(run("chat_stop", {{"chatId", 7}}), "null");
  EXPECT_TRUE(chat5.cancelled());
  EXPECT_FALSE(chat6.cancelled());
  // The text "6" is not converted to a number, so the running chat 6 keeps going.
  EXPECT_EQ(run("chat_stop", {{"chatId", "6"}}),
            R"(err invalid args `chatId` for command `chat_stop`: invalid type: string "6", expected i64)");
  EXPECT_FALSE(chat6.cancelled());
}

}  // namespace
}  // namespace norvala::chat
