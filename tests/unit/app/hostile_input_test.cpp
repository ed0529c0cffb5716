// Input as a hostile caller or peer would send it, through the real norvala-headless: each fault
// gets a clear answer, the host answers the next line, and nothing stored before is lost.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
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

// Drives the real host process with JSON lines and checks its replies, its exit code and the files
// it leaves. The fixture starts a fake model server and a host in a temporary folder, saves the
// settings and stores one message in chat 1. Its tests then send their calls and probe in between
// that this first row can still be read. Ending the host comes before the database is opened for
// the final comparison, so that comparison sees what is on disk after the exit. The HostileStart
// tests go without the fixture, as they prepare the folder before the start or run two hosts on
// it.
const fs::path kHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// The database file as the host left it: integrity, and the rows of one table.
struct StoredFile {
  // The rows of integrity_check joined without a separator. A sound database gives the single row
  // "ok"; a file that cannot be opened leaves this empty, so a comparison with "ok" fails for it
  // too.
  std::string integrity;
  // Message texts of every chat in id order, as the query has no filter.
  std::vector<std::string> contents;
};

// Opens without the create flag, so a missing file is an open error and not a new, empty database
// that would pass the integrity check.
StoredFile read_back(const fs::path& file) {
  StoredFile stored;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // SQLite can hand out a handle even when the open fails, and it has to be closed as well;
    // closing null does nothing.
    sqlite3_close(db);
    return stored;
  }
  const auto each = [db](const char* sql, const std::function<void(sqlite3_stmt*)>& row) {
    sqlite3_stmt* statement = nullptr;
    // A statement that cannot be prepared stays null: the loop is skipped, finalize does nothing,
    // and the query counts as having no rows.
    sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) row(statement);
    sqlite3_finalize(statement);
  };
  each("PRAGMA integrity_check", [&](sqlite3_stmt* row) {
    stored.integrity += reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
  });
  each("SELECT content FROM messages ORDER BY id", [&](sqlite3_stmt* row) {
    // The column text belongs to SQLite and lasts only until the next step or finalize, so it is
    // copied here.
    stored.contents.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
  });
  sqlite3_close(db);
  return stored;
}

// Shared start for the tests that need a running host with a chat in it. A test may call finish
// once, as its last use of the host, because that call destroys the session.
class HostileInput : public ::testing::Test {
 protected:
  // The order fixes the ids used later: in the new database the first chat and the first message
  // both get id 1, which the tests name as chatId 1 and message_id 1.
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
    // An ASSERT in a helper leaves only the helper. The calling test runs on, so it has to check
    // for itself a reply that it goes on to use.
    ASSERT_TRUE(reply) << "no reply";
    EXPECT_TRUE(reply->contains("ok")) << reply->dump().substr(0, 300);
  }

  // A missing reply, a reply without err and an err that is not a string all become the marker
  // "<no error>". It matches none of the expected texts, so the check fails and prints it.
  static std::string error_of(const std::optional<json>& reply) {
    if (!reply || !reply->contains("err") || !(*reply)["err"].is_string()) return "<no error>";
    return (*reply)["err"].get<std::string>();
  }

  // The next line is answered, and the rows stored before are all there.
  void expect_still_answering() {
    // These ids are numbers, while the tests' own raw lines use strings: 7 and "7" are different
    // JSON values, so the probe's reply cannot be mistaken for the reply to a tested call.
    const auto rows = host->call(++next_id, "get_messages", {{"chatId", 1}});
    ASSERT_TRUE(rows) << "the host stopped answering";
    ASSERT_TRUE((*rows)["ok"].is_array()) << rows->dump().substr(0, 300);
    // Only the first row is compared, because tests add rows behind it; the whole list is compared
    // after finish.
    EXPECT_EQ((*rows)["ok"][0]["content"], "before");
    EXPECT_EQ((*rows)["ok"][0]["meta"], (json{{"k", 1}}));
  }

  // The host ends cleanly and leaves a sound file with the rows it acknowledged.
  StoredFile finish() {
    // The exit comes first, then the session is dropped, then the file is read. Afterwards host is
    // null.
    const auto code = host->finish();
    EXPECT_EQ(code, 0) << host->error_output();
    host.reset();
    auto stored = read_back(HeadlessSession::data_dir(temp.path()) / "norvala.db");
    EXPECT_EQ(stored.integrity, "ok");
    return stored;
  }

  int next_id = 0;
  // Members are destroyed in reverse order: the host goes first, then the server it talks to, and
  // last the folder it writes in. Keep this order when adding members.
  norvala::testing::TempDir temp;
  FakeModelServer server;
  std::unique_ptr<HeadlessSession> host;
};

// One way for the model server to misbehave, with the check for the error that the turn must end
// with.
struct ModelServerFault {
  // Serves as the trace label and also as the text of the chat message, so the stored rows show
  // which turns took place.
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
         // The start of the body must be passed on, but not all of it. Twice the body limit leaves
         // room for the status text in front of the cut body.
         return error.starts_with("Ollama 500 Internal Server Error: {\"error\":\"eee") &&
                error.size() < 2 * norvala::util::http::kMaxErrorBodyBytes;
       }},
  };
  // Holds the expected table contents. Each fault adds its name before its call, so after three
  // faults there are four entries, and a stored answer would show as an extra row.
  std::vector<std::string> sent = {"before"};
  for (const auto& fault : faults) {
    SCOPED_TRACE(fault.name);
    // The answer has to be in place before chat_send, which makes the host request it.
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
  // Sent without waiting for the reply: the turn is answered only after the stop, which is sent
  // further down.
  ASSERT_TRUE(host->send(
      R"({"id":"turn","cmd":"chat_send","args":{"chatId":1,"content":"стоп","images":[],"opts":{}}})"));
  const auto status = host->wait_for([](const json& line) { return line.value("event", "") == "gen-status"; });
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["payload"]["active"], true);
  // The stop goes out only when the server has received a request. Sent earlier, it could end the
  // turn before there was a stalled request to break off.
  ASSERT_TRUE(server.http().wait_for_requests(1, std::chrono::seconds(60)));
  expect_ok(host->call("stop", "chat_stop", {{"chatId", 1}}));
  const auto turn = host->reply("turn");
  ASSERT_TRUE(turn) << "the turn never ended";
  // A stopped turn is answered with ok and null, not with an error.
  EXPECT_EQ(*turn, (json{{"id", "turn"}, {"ok", nullptr}}));
  // The same filter as above now has to give the closing event, whose active flag is false.
  const auto closed = host->wait_for([](const json& line) { return line.value("event", "") == "gen-status"; });
  ASSERT_TRUE(closed);
  EXPECT_EQ((*closed)["payload"]["active"], false);
  expect_still_answering();
  EXPECT_EQ(finish().contents, (std::vector<std::string>{"before", "стоп"}));
}

// Gives well-formed JSON, so that depth is the only thing wrong with it: nested(3) is "[[[]]]",
// and nested(70'000) is 140,000 characters long.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Runs SQL on the host's database beside the host, as another program or an older version
// would have left it.
void write_beside(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // The host has the same file open. A lock it holds is waited for up to 5 seconds instead of
  // failing the statement at once.
  sqlite3_busy_timeout(db, 5000);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  // SQLite allocates the message, so it is released here; after success it is null, and freeing
  // null does nothing.
  sqlite3_free(error);
  sqlite3_close(db);
}

// The permission bits, to compare with octal modes.
int mode_of(const fs::path& path) { return static_cast<int>(fs::status(path).permissions() & fs::perms::all); }

// One hostile call: what is set up first, the line as sent, the answer it must get and what
// must hold afterwards.
struct HostileCall {
  std::string name;
  // Runs directly before the line is sent; left empty when nothing is needed. Earlier calls in the
  // list have already run by then.
  std::function<void()> prepare;
  // The complete line as raw text, not a json value, so the depth or size under test reaches the
  // host unchanged.
  std::string line;
  // The id the reply must carry, which is null when the line is refused as a whole.
  json id;
  std::function<bool(const json&)> answered;
  // Runs after the answer is checked and before the probe of the stored row; may be empty.
  std::function<void()> after;
};

// The text is captured by value because the returned check outlives this call. The whole error
// must be equal, and a reply without err reads as "", which fails for the texts used here.
std::function<bool(const json&)> error_is(std::string text) {
  return [text](const json& reply) { return reply.value("err", "") == text; };
}

TEST_F(HostileInput, HostileCallsAreAnsweredAndTheHostGoesOn) {
  const fs::path data = HeadlessSession::data_dir(temp.path());
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  const fs::path fifo = outside / "fifo.png";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here. A
  // host that simply opened it would hang.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The name looks like a picture, but the target is a device that can be read without end, so the
  // type of the link's target has to be checked.
  fs::create_symlink("/dev/zero", outside / "zero.png");
  ASSERT_EQ(::mkfifo((data / "images" / "fifo.png").c_str(), 0600), 0);
  {
    // Creates the file empty and closes it at the end of the block, as resize_file needs an
    // existing file.
    std::ofstream sparse(data / "images" / "big.png");
  }
  // Sets a length of 2,000,000,000 bytes without writing them, far above the 25 MB that the
  // expected error names.
  fs::resize_file(data / "images" / "big.png", 2'000'000'000);
  // A stored policy that policy_export writes out without checking it.
  write_beside(data / "norvala.db",
               R"(INSERT INTO settings(key,value) VALUES('policy','{"payload":"{}","signature":"00"}'))");

  const std::string deep = nested(70'000);
  // The args go in as raw text, so deep values need no json object built here. Id and cmd are not
  // escaped and must be plain: "7", "x" and "{}" give {"id":"7","cmd":"x","args":{}}.
  const auto line = [](const std::string& id, const std::string& cmd, const std::string& args) {
    return R"({"id":")" + id + R"(","cmd":")" + cmd + R"(","args":)" + args + "}";
  };
  const auto path_args = [](const fs::path& path) { return json{{"path", path.string()}}.dump(); };
  const auto not_regular = error_is("Это не обычный файл");
  const auto nul = error_is("file name contained an unexpected NUL byte");
  const auto own_folder = error_is("Нельзя сохранить в папку данных программы");
  // Compares the whole reply. Its id is null although the line carried one, so such a reply must
  // be awaited under null.
  const auto too_deep = [](const json& reply) {
    return reply == json{{"id", nullptr}, {"err", "the line nests deeper than 512 levels"}};
  };
  const std::string ten_mb(10'000'000, 'x');

  // The calls share one host and one database and run in this order. The last entry adds a row
  // that stays, and its check looks at the last message, so a new entry that stores messages
  // changes what the later checks see.
  std::vector<HostileCall> calls = {
      {"save_settings of a value 70,000 deep", {}, line("1", "save_settings", R"({"value":)" + deep + "}"), nullptr, too_deep, {}},
      {"chat_add_message with meta 70,000 deep", {},
       line("2", "chat_add_message", R"({"chatId":1,"role":"user","content":"x","images":[],"meta":)" + deep + "}"),
       nullptr, too_deep, {}},
      {"model_create with parameters 70,000 deep", {},
       line("3", "model_create", R"({"name":"n","from":"m1","system":"","parameters":)" + deep + "}"), nullptr, too_deep, {}},
      {"policy_publish of a value 70,000 deep", {},
       line("4", "policy_publish", R"({"published":)" + deep + R"(,"policyUrl":""})"), nullptr, too_deep, {}},
      {"policy_apply of a value 70,000 deep", {}, line("5", "policy_apply", R"({"signed":)" + deep + "}"), nullptr, too_deep, {}},
      {"chat_send with options 70,000 deep", {},
       line("6", "chat_send", R"({"chatId":1,"content":"x","images":[],"opts":{"options":{"k":)" + deep + "}}}"), nullptr,
       too_deep, {}},
      {"read_image_file of a FIFO", {}, line("7", "read_image_file", path_args(fifo)), "7", not_regular, {}},
      {"read_image_file of a link to /dev/zero", {}, line("8", "read_image_file", path_args(outside / "zero.png")), "8",
       not_regular, {}},
      {"read_image_b64 of a FIFO among the images", {}, line("9", "read_image_b64", path_args(data / "images" / "fifo.png")),
       "9", not_regular, {}},
      {"read_image_b64 of a 2 GB sparse image", {}, line("10", "read_image_b64", path_args(data / "images" / "big.png")),
       "10", error_is("Изображение больше 25 МБ"), {}},
      {"export_dataset to a FIFO", {}, line("11", "export_dataset", path_args(fifo)), "11", not_regular, {}},
      {"policy_export to a FIFO", {}, line("12", "policy_export", path_args(fifo)), "12", not_regular, {}},
      {"admin_import_key of a FIFO", {}, line("13", "admin_import_key", path_args(fifo)), "13", not_regular, {}},
      {"ollama_import_gguf of a FIFO", {}, line("14", "ollama_import_gguf", json{{"path", fifo}, {"name", "x"}}.dump()), "14",
       not_regular, {}},
      {"ollama_import_gguf of /dev/zero", {}, line("15", "ollama_import_gguf", json{{"path", "/dev/zero"}, {"name", "x"}}.dump()),
       "15", not_regular, {}},
      {"export_dataset to a path with a NUL", {},
       line("16", "export_dataset", json{{"path", (outside / "out").string() + std::string(1, '\0') + ".jsonl"}}.dump()), "16",
       nul, [&] { EXPECT_FALSE(fs::exists(outside / "out")); }},
      {"policy_export to a path with a NUL", {},
       line("17", "policy_export", json{{"path", (outside / "policy").string() + std::string(1, '\0') + ".json"}}.dump()), "17",
       nul, [&] { EXPECT_FALSE(fs::exists(outside / "policy")); }},
      {"export_dataset onto the live database", {}, line("18", "export_dataset", path_args(data / "norvala.db")), "18",
       own_folder, {}},
      {"export_dataset through a link into the data folder",
       [&] { fs::create_symlink(data / "norvala.db", outside / "link.jsonl"); },
       line("19", "export_dataset", path_args(outside / "link.jsonl")), "19", own_folder, {}},
      {"policy_export into the data folder", {}, line("20", "policy_export", path_args(data / "policy.json")), "20", own_folder,
       [&] { EXPECT_FALSE(fs::exists(data / "policy.json")); }},
      {"chat_add_message to a missing chat with an image", {},
       line("21", "chat_add_message", R"({"chatId":999,"role":"user","content":"x","images":["aGk="],"meta":null})"), "21",
       error_is("FOREIGN KEY constraint failed"), {}},
      {"chat_add_message with a bad second image", {},
       line("22", "chat_add_message", R"({"chatId":1,"role":"user","content":"x","images":["aGk=","data:x"],"meta":null})"),
       "22", [](const json& reply) { return reply.contains("err"); }, {}},
      {"chat_send with a bad second image", {},
       line("23", "chat_send", R"({"chatId":1,"content":"x","images":["aGk=","data:x"],"opts":{}})"), "23",
       [](const json& reply) { return reply.contains("err"); }, {}},
      {"a 10 MB string where an integer belongs", {}, line("24", "delete_prompt", json{{"id", ten_mb}}.dump()), "24",
       error_is("invalid args `id` for command `delete_prompt`: invalid type: string \"" + std::string(200, 'x') +
                "…\", expected i64"),
       {}},
      {"feedback_mark_used with 5 million ids",
       [&] {
         // Gives list_feedback one unused row, so that the check afterwards can tell a refused
         // call from one that was partly carried out.
         write_beside(data / "norvala.db",
                      "INSERT INTO feedback(message_id,chat_id,rating,created_at) VALUES(1,1,1,1)");
       },
       [] {
         // Starts with one id, and the loop adds 4,999,999 more, which makes 5,000,000 ids in
         // about 10 MB of text. All are 1, so the number of ids matters here, not the number of
         // different ones.
         std::string ids = "[1";
         for (int i = 2; i <= 5'000'000; ++i) ids += ",1";
         return R"({"id":"25","cmd":"feedback_mark_used","args":{"ids":)" + ids + "]}}";
       }(),
       "25", error_is("Слишком много id: не больше 10000"),
       [&] {
         const auto rows = host->call("list", "list_feedback");
         ASSERT_TRUE(rows);
         // The refusal covers the whole list: even the first id has not been marked.
         EXPECT_EQ((*rows)["ok"][0]["used"], false);
       }},
      {"get_messages of a row whose stored meta nests 70,000 deep",
       [&] {
         // Written through SQL because the host refuses a line nested this deep. Reading it back
         // must still return the list, with null as the meta of this row.
         write_beside(data / "norvala.db", "INSERT INTO messages(chat_id,role,content,images,meta,created_at) VALUES(1,'user',"
                                           "'deep','[]','" + nested(70'000) + "',1)");
       },
       line("26", "get_messages", R"({"chatId":1})"), "26",
       [](const json& reply) { return reply["ok"].is_array() && reply["ok"].back()["meta"].is_null(); }, {}},
  };
  for (const auto& call : calls) {
    SCOPED_TRACE(call.name);
    if (call.prepare) call.prepare();
    // Send and reply are separate steps because the line is finished text and the expected id may
    // be null.
    ASSERT_TRUE(host->send(call.line));
    // Parsing a 10 MB line under the sanitizers on a busy machine takes well over a minute.
    const auto reply = host->reply(call.id, std::chrono::minutes(10));
    ASSERT_TRUE(reply) << "no answer";
    EXPECT_TRUE(call.answered(*reply)) << reply->dump().substr(0, 400);
    if (call.after) call.after();
    // Probing after each call, under the trace above, ties a lost row or a dead host to the call
    // that caused it.
    expect_still_answering();
  }
  // No picture of a refused message was left behind.
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(data / "images")) images.push_back(entry.path().filename());
  // Directory order is unspecified, so the names are sorted before they are compared.
  std::ranges::sort(images);
  // Only the two files placed by this test may remain. Calls 21 to 23 each carry a usable first
  // image and are then refused, so a picture saved too early would show up here.
  EXPECT_EQ(images, (std::vector<std::string>{"big.png", "fifo.png"}));
  // The refused messages all had the text "x", so none of them reached the table; "deep" is the
  // row written beside the host.
  EXPECT_EQ(finish().contents, (std::vector<std::string>{"before", "deep"}));
}

// The data folder is this account's alone: folders 0700, the database and its side files 0600,
// also when an older start left them open to others.
TEST(HostileStart, TheDataFolderIsPrivate) {
  norvala::testing::TempDir temp;
  const fs::path data = HeadlessSession::data_dir(temp.path());
  fs::create_directories(data / "images");
  // Makes the folder 0755 before the start, and the images folder 0705 just below, so the host has
  // to tighten folders that already exist.
  fs::permissions(data, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(data / "images", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  HeadlessSession host(kHost, temp.path());
  const auto chat = host.call(2, "create_chat", {{"title", "t"}});
  ASSERT_TRUE(chat);
  // The image puts a file into the images folder; without it the second loop below would have
  // nothing to check.
  const auto stored = host.call(3, "chat_add_message", {{"chatId", 1}, {"role", "user"}, {"content", "x"},
                                                         {"images", {"aGk="}}, {"meta", nullptr}});
  ASSERT_TRUE(stored && stored->contains("ok")) << (stored ? stored->dump() : "no answer");
  EXPECT_EQ(mode_of(data), 0700);
  EXPECT_EQ(mode_of(data / "images"), 0700);
  // Runs while the host is still up, because SQLite can remove its side files when the last
  // connection closes. The iterator does not descend, so the images folder gets a loop of its own.
  for (const auto& entry : fs::directory_iterator(data)) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(mode_of(entry.path()), 0600) << entry.path();
    }
  }
  for (const auto& entry : fs::directory_iterator(data / "images")) {
    EXPECT_EQ(mode_of(entry.path()), 0600) << entry.path();
  }
  EXPECT_EQ(host.finish(), 0);
}

// Programs that print without end, or leave children behind, once held or filled the host.
TEST_F(HostileInput, ProgramsThatNeverStopTalkingAreCut) {
  // Running code is switched on here; the url and the model are sent again along with it.
  expect_ok(host->call("allow", "save_settings",
                       {{"value", {{"ollama_url", server.url()}, {"default_model", "m1"}, {"allow_control", true}}}}));
  // Running code takes two exchanges: the command is sent, the host asks for consent with a
  // tool-confirm event, and the reply comes only after the approval. Waiting for the reply
  // straight away would block. A failed step gives nullopt, which the caller asserts on.
  const auto run_code = [&](const std::string& id, const std::string& code) -> std::optional<json> {
    if (!host->send(json{{"id", id}, {"cmd", "run_code"}, {"args", {{"lang", "python"}, {"code", code}}}}.dump()))
      return std::nullopt;
    const auto asked = host->wait_for([](const json& line) { return line.value("event", "") == "tool-confirm"; });
    if (!asked) return std::nullopt;
    // The approval names the id from the event's payload, not the id of the run_code line.
    expect_ok(host->call("ok-" + id, "tool_confirm", {{"id", (*asked)["payload"]["id"]}, {"approved", true}}));
    return host->reply(id);
  };

  const auto endless = run_code("endless", "while True:\n    print('x' * 1000, flush=True)\n");
  ASSERT_TRUE(endless);
  // The outer ok means that the command was answered, the inner one that the program succeeded.
  // After the 20 second limit none of the printed text is passed on.
  EXPECT_EQ(*endless, (json{{"id", "endless"},
                            {"ok", {{"ok", false}, {"stdout", ""}, {"stderr", "Превышено время выполнения (20 с)"}}}}));

  const auto chatty = run_code("chatty", "import sys\nsys.stdout.write('y' * 50_000_000)\nsys.stderr.write('z' * 5000)\n");
  ASSERT_TRUE(chatty);
  // Each stream is cut by itself to its first 4000 characters, from 50,000,000 and from 5000. The
  // cut is no failure: ok stays true.
  EXPECT_EQ(*chatty, (json{{"id", "chatty"},
                           {"ok", {{"ok", true}, {"stdout", std::string(4000, 'y')}, {"stderr", std::string(4000, 'z')}}}}));

  // The child inherits stdout and keeps it open for 600 seconds after Python has exited. A host
  // that waited for the end of the output would answer only then.
  const auto leaves_child = run_code(
      "child", "import subprocess\nsubprocess.Popen(['sleep', '600'])\nprint('done')\n");
  ASSERT_TRUE(leaves_child);
  EXPECT_EQ(*leaves_child, (json{{"id", "child"}, {"ok", {{"ok", true}, {"stdout", "done\n"}, {"stderr", ""}}}}));

  const auto saved = host->call("scenario", "save_scenario",
                                {{"scenario", {{"id", 0}, {"name", "yes"}, {"description", ""},
                                               {"script", "yes | head -c 50000000; echo end"}}}});
  // The reply's number is the id under which the scenario is run next.
  ASSERT_TRUE(saved && (*saved)["ok"].is_number()) << (saved ? saved->dump() : "no answer");
  const auto yes = host->call("yes", "run_scenario", {{"id", (*saved)["ok"]}});
  ASSERT_TRUE(yes);
  ASSERT_TRUE((*yes)["ok"].is_string()) << yes->dump().substr(0, 300);
  const auto output = (*yes)["ok"].get<std::string>();
  // The script prints 25,000,000 lines of "y", two bytes each, yet at most 1,048,576 bytes may
  // come back.
  EXPECT_LE(output.size(), 1024u * 1024u);
  // Here the end of the output is kept, unlike the start in run_code: the last echo must survive,
  // without its final newline.
  EXPECT_TRUE(output.ends_with("y\ny\nend")) << output.substr(output.size() - 20);
  expect_still_answering();
  // The rows are not compared here, but the call still checks the exit code and the integrity of
  // the file.
  finish();
}

// Two starts on a new data folder once lost a race for the database ("database is locked").
TEST(HostileStart, TwoHostsStartedTogetherOnANewFolderBothStart) {
  // Whether the two starts collide depends on timing, so the test repeats them. Each round needs a
  // new folder, since only the first start has a database to create.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    norvala::testing::TempDir temp;
    HeadlessSession first(kHost, temp.path());
    // Both sessions exist before either is asked anything, so that their starts can overlap.
    HeadlessSession second(kHost, temp.path());
    for (auto* host : {&first, &second}) {
      const auto reply = host->call(1, "list_prompts");
      ASSERT_TRUE(reply) << host->error_output();
      ASSERT_TRUE((*reply)["ok"].is_array()) << reply->dump();
      // Each host must see exactly five prompts; if both starts had filled in the initial set,
      // there would be ten.
      EXPECT_EQ((*reply)["ok"].size(), 5u);
    }
    EXPECT_EQ(first.finish(), 0) << first.error_output();
    EXPECT_EQ(second.finish(), 0) << second.error_output();
  }
}

}  // namespace
