#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "chat/chat_commands.hpp"
#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

class ChatCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_state.data_dir = m_dir.path();
    std::filesystem::create_directory(m_dir.path() / "images");
    auto db = db::open_database(m_dir.path() / "norvala.db");
    ASSERT_TRUE(db) << db.error();
    m_state.db = *db;
    ASSERT_TRUE(db::create_chat(*m_state.db, "chat", std::nullopt, std::nullopt));
  }

  std::string add(Json args) {
    for (const auto& entry : chat_commands()) {
      if (entry.name != "chat_add_message") continue;
      EXPECT_EQ(entry.runs, app::Runs::main);
      app::Call call(m_state, "chat_add_message", "main", std::move(args), std::nullopt);
      auto reply = entry.body(call);
      return reply ? *reply : "err " + reply.error();
    }
    ADD_FAILURE() << "no chat_add_message";
    return {};
  }

  std::size_t stored() { return db::load_messages(*m_state.db, 1).value().size(); }

  testing::TempDir m_dir;
  state::AppState m_state;
};

TEST_F(ChatCommandsTest, AddsTheMessageWithItsImagesAndMetaAsGiven) {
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
  EXPECT_TRUE(rows[1].meta.is_null());
}

TEST_F(ChatCommandsTest, ArgumentErrorsStoreNothing) {
  for (const Json& args : {
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"meta", nullptr}},
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"images", nullptr}, {"meta", nullptr}},
           Json{{"chatId", 1}, {"role", "user"}, {"content", "c"}, {"images", {"YQ=="}}},
           Json{{"chatId", "1"}, {"role", "user"}, {"content", "c"}, {"images", {"YQ=="}}, {"meta", nullptr}},
       }) {
    SCOPED_TRACE(args.dump());
    EXPECT_EQ(add(args).rfind("err ", 0), 0u);
  }
  EXPECT_EQ(stored(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(m_dir.path() / "images"));
}

TEST_F(ChatCommandsTest, AnImageThatDoesNotDecodeIsTheReply) {
  EXPECT_EQ(add({{"chatId", 1},
                 {"role", "user"},
                 {"content", "c"},
                 {"images", {"data:image/png;base64,YQ=="}},
                 {"meta", nullptr}}),
            "err Invalid symbol 58, offset 4.");
  EXPECT_EQ(stored(), 0u);
}

}  // namespace
}  // namespace norvala::chat
