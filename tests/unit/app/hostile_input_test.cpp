// Input as a hostile caller or peer would send it, through the real norvala-headless: each fault
// gets a clear answer, the host answers the next line, and nothing stored before is lost.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/fake_model_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"
#include "util/json_reader.hpp"

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using norvala::testing::FakeAnswer;
using norvala::testing::FakeModelServer;
using norvala::testing::HeadlessSession;

const fs::path kHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// The database file as the host left it: integrity, and the rows of one table.
struct StoredFile {
  std::string integrity;
  std::vector<std::string> contents;
};

StoredFile read_back(const fs::path& file) {
  StoredFile stored;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return stored;
  }
  const auto each = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
    stored.integrity += reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
  });
  each("SELECT content FROM messages ORDER BY id", [&](sqlite3_stmt* row) {
    stored.contents.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
  });
  sqlite3_close(db);
  return stored;
}

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    server.set_models({{.name = "m1"}});
    host = std::make_unique<HeadlessSession>(kHost, temp.path());
    expect_ok(host->call("s", "save_settings", {{"value", {{"ollama_url", server.url()}, {"default_model", "m1"}}}}));
    expect_ok(host->call("c", "create_chat", {{"title", "Чат"}}));
    expect_ok(host->call("m", "chat_add_message",
                         {{"chatId", 1}, {"role", "user"}, {"content", "before"}, {"images", json::array()},
                          {"meta", {{"k", 1}}}}));
  }

  static void expect_ok(const std::optional<json>& reply) {
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_TRUE(reply->contains("ok")) << reply->dump().substr(0, 300);
  }

  static std::string error_of(const std::optional<json>& reply) {
    if (!reply || !reply->contains("err") || !(*reply)["err"].is_string()) return "<no error>";
    return (*reply)["err"].get<std::string>();
  }

  // The next line is answered, and the rows stored before are all there.
  void expect_still_answering() {
    const auto rows = host->call(++next_id, "get_messages", {{"chatId", 1}});
    ASSERT_TRUE(rows) << "the host stopped answering";
    ASSERT_TRUE((*rows)["ok"].is_array()) << rows->dump().substr(0, 300);
    EXPECT_EQ((*rows)["ok"][0]["content"], "before");
    EXPECT_EQ((*rows)["ok"][0]["meta"], (json{{"k", 1}}));
  }

  // The host ends cleanly and leaves a sound file with the rows it acknowledged.
  StoredFile finish() {
    const auto code = host->finish();
    EXPECT_EQ(code, 0) << host->error_output();
    host.reset();
    auto stored = read_back(HeadlessSession::data_dir(temp.path()) / "norvala.db");
    EXPECT_EQ(stored.integrity, "ok");
    return stored;
  }

  int next_id = 0;
  norvala::testing::TempDir temp;
  FakeModelServer server;
  std::unique_ptr<HeadlessSession> host;
};

struct ModelServerFault {
  const char* name;
  std::function<void(FakeModelServer&)> script;
  std::function<bool(const std::string&)> expected;
};

TEST_F(HostileInput, AModelServerThatMisbehavesEndsTheTurnWithItsError) {
  const ModelServerFault faults[] = {
      {"a tool call nested 65,000 deep",
       [](FakeModelServer& server) { server.script_chat({FakeAnswer{.content = {"a"}, .tool_call_depth = 65'000}}); },
       [](const std::string& error) { return error == norvala::util::kJsonTooDeep; }},
      {"a line that never ends",
       [](FakeModelServer& server) { server.http().reply("POST", "/api/chat", FakeModelServer::endless_line()); },
       [](const std::string& error) { return error == norvala::util::http::kLineTooLong; }},
      {"an error body that never ends",
       [](FakeModelServer& server) {
         server.http().reply("POST", "/api/chat", FakeModelServer::endless_error_body());
       },
       [](const std::string& error) {
         return error.starts_with("Ollama 500 Internal Server Error: {\"error\":\"eee") &&
                error.size() < 2 * norvala::util::http::kMaxErrorBodyBytes;
       }},
  };
  std::vector<std::string> sent = {"before"};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    fault.script(server);
    sent.emplace_back(fault.name);
    const auto reply = host->call(++next_id, "chat_send",
                                  {{"chatId", 1}, {"content", fault.name}, {"images", json::array()}, {"opts", json::object()}});
    EXPECT_TRUE(fault.expected(error_of(reply))) << error_of(reply).substr(0, 200);
    expect_still_answering();
  }
  // Each user message stayed; no answer was stored from the broken rounds.
  EXPECT_EQ(finish().contents, sent);
}

// The model's system request once had no way to end: the stop reaches it now.
TEST_F(HostileInput, AStalledModelRequestStopsAtChatStop) {
  server.http().reply("POST", "/api/show", FakeModelServer::stalled());
  ASSERT_TRUE(host->send(
      R"({"id":"turn","cmd":"chat_send","args":{"chatId":1,"content":"стоп","images":[],"opts":{}}})"));
  const auto status = host->wait_for([](const json& line) { return line.value("event", "") == "gen-status"; });
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["payload"]["active"], true);
  ASSERT_TRUE(server.http().wait_for_requests(1, std::chrono::seconds(60)));
  expect_ok(host->call("stop", "chat_stop", {{"chatId", 1}}));
  const auto turn = host->reply("turn");
  ASSERT_TRUE(turn) << "the turn never ended";
  EXPECT_EQ(*turn, (json{{"id", "turn"}, {"ok", nullptr}}));
  const auto closed = host->wait_for([](const json& line) { return line.value("event", "") == "gen-status"; });
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"]["active"], false);
  expect_still_answering();
  EXPECT_EQ(finish().contents, (std::vector<std::string>{"before", "стоп"}));
}

// Two starts on a new data folder once lost a race for the database ("database is locked").
TEST(HostileStart, TwoHostsStartedTogetherOnANewFolderBothStart) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    norvala::testing::TempDir temp;
    HeadlessSession first(kHost, temp.path());
    HeadlessSession second(kHost, temp.path());
    for (auto* host : {&first, &second}) {
      const auto reply = host->call(1, "list_prompts");
      ASSERT_TRUE(reply) << host->error_output();
      ASSERT_TRUE((*reply)["ok"].is_array()) << reply->dump();
      EXPECT_EQ((*reply)["ok"].size(), 5u);
    }
    EXPECT_EQ(first.finish(), 0) << first.error_output();
    EXPECT_EQ(second.finish(), 0) << second.error_output();
  }
}

}  // namespace
