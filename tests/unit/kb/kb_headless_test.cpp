// The knowledge base and document reading through the real norvala-headless.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
#include "kb/chunking.hpp"
#include "support/fake_model_server.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "util/json_reader.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::FakeModelServer;
using norvala::testing::HeadlessSession;

const fs::path kHost = NORVALA_BINARY_DIR "/src/norvala-headless";

// Drives the real program as a separate process, with its model server replaced by a fake one and
// its data kept in a temporary folder.
class KbHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    // "a…" texts are (3, 4), everything else (1, 0).
    server.http().on("POST", "/api/embed", [](const norvala::testing::ReceivedRequest& request) {
      const json body = norvala::util::parse_json(request.body).value();
      json embeddings = json::array();
      for (const auto& text : body["input"])
        embeddings.push_back(text.get<std::string>().starts_with("a") ? json{3, 4} : json{1, 0});
      return norvala::testing::Reply::json(200, json{{"embeddings", embeddings}}.dump());
    });
    host = std::make_unique<HeadlessSession>(kHost, temp.path());
    // The address must be saved before the first indexing or search, since the process learns of
    // the fake server only through its settings.
    ASSERT_TRUE(host->call("s", "save_settings", {{"value", {{"ollama_url", server.url()}}}})->contains("ok"));
  }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = temp.path() / name;
    std::ofstream(path) << content;
    return path.string();
  }

  // Members are destroyed in reverse order, so the session goes before the folder and the server
  // it works with.
  FakeModelServer server;
  norvala::testing::TempDir temp;
  std::unique_ptr<HeadlessSession> host;
};

TEST_F(KbHeadless, IndexSearchListRemove) {
  const auto a = file("a.txt", "a: про кошек");
  const auto b = file("b.txt", "b: про собак");
  const auto missing = (temp.path() / "нет.txt").string();
  // The missing file in the middle does not stop the command: the count is 2, one chunk from each
  // readable file.
  EXPECT_EQ(host->call(1, "kb_add_files", {{"paths", {a, missing, b}}}), (json{{"id", 1}, {"ok", 2}}));
  const auto first = host->wait_for([](const json& line) { return line.value("event", "") == "kb-progress"; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["payload"], (json{{"file", a}, {"file_index", 0}, {"files", 3}, {"done", 1}, {"total", 1}}));
  // Each wait takes the next matching line, so the same condition now yields the second event, the
  // one for the missing file.
  const auto error = host->wait_for([](const json& line) { return line.value("event", "") == "kb-progress"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["payload"], (json{{"file", missing}, {"error", "Нет такого файла или папки (os error 2)"}}));

  const auto hits = host->call(2, "kb_search", {{"query", "вопрос"}});
  ASSERT_TRUE(hits && hits->contains("ok")) << hits->dump();
  // The query is embedded as (1, 0): b.txt has the same vector and scores 1, while a.txt with (3,
  // 4) scores 3 / 5 = 0.6.
  EXPECT_EQ((*hits)["ok"], (json::array({{{"source", b}, {"chunk", "b: про собак"}, {"score", 1}},
                                         {{"source", a}, {"chunk", "a: про кошек"}, {"score", 0.6}}})));

  EXPECT_EQ(host->call(3, "kb_remove", {{"source", b}}), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(host->call(4, "kb_sources"), (json{{"id", 4}, {"ok", json::array({{{"source", a}, {"chunks", 1}}})}}));
  EXPECT_EQ(host->call(5, "kb_add_files"),
            (json{{"id", 5},
                  {"err", "invalid args `paths` for command `kb_add_files`: command kb_add_files missing required key paths"}}));

  const auto document = host->call(6, "extract_document", {{"path", a}});
  // `chars` counts characters: the text has 12 of them but takes 20 bytes in UTF-8.
  EXPECT_EQ(document, (json{{"id", 6}, {"ok", {{"name", "a.txt"}, {"text", "a: про кошек"}, {"chars", 12}}}}));
  EXPECT_EQ(host->finish(), 0);
}

// Holds embedding requests back until opened (or a generous ceiling passes).
class Gate {
 public:
  void hold() {
    std::lock_guard lock(m_mutex);
    m_held = true;
  }
  void open() {
    {
      // The flag changes under the mutex, so a thread in `pass` cannot check it and then miss the
      // notification before it starts to wait.
      std::lock_guard lock(m_mutex);
      m_held = false;
    }
    m_changed.notify_all();
  }
  void pass() {
    std::unique_lock lock(m_mutex);
    // Returns at once when the gate is not held. The condition is checked again after each wakeup,
    // and after 120 seconds the caller goes on even if the gate is still held.
    m_changed.wait_for(lock, std::chrono::seconds(120), [this] { return !m_held; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_held = false;
};

// Opens the gate when the test leaves, before the server's threads are joined.
struct OpenOnExit {
  Gate& gate;
  ~OpenOnExit() { gate.open(); }
};

std::string integrity(const fs::path& db_file) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &row, nullptr);
  // Text is copied before the statement is finalized, which would free it. If the file cannot be
  // opened or queried, no row comes back and the empty result fails the comparison with "ok".
  std::string result = sqlite3_step(row) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(row, 0)) : "";
  sqlite3_finalize(row);
  sqlite3_close(db);
  return result;
}

// Kills the program between two embedding batches, then starts it again on the same folder. The
// old state must be whole: the former chunk if the file was indexed before, otherwise no trace of
// it. Indexing again must then succeed.
TEST(KbKilledWhileIndexing, TheFileKeepsItsOldChunksOrIsNotListed) {
  for (const bool indexed_before : {true, false}) {
    SCOPED_TRACE(indexed_before ? "re-index of an indexed file" : "first index of a file");
    Gate gate;
    std::atomic<int> requests{0};
    FakeModelServer server;
    // Has to be declared after `server`: locals are destroyed in reverse, so the gate opens first
    // even when a failed ASSERT leaves early. `gate` comes before both because handlers and this
    // object refer to it.
    OpenOnExit opener{gate};
    // "a…" texts are (3, 4), everything else (1, 0); from the second request on they wait at the gate.
    server.http().on("POST", "/api/embed", [&](const norvala::testing::ReceivedRequest& request) {
      // The count before the increment is tested, so the first request since the last reset goes
      // through and the second waits.
      if (requests++ >= 1) gate.pass();
      const json body = norvala::util::parse_json(request.body).value();
      json embeddings = json::array();
      for (const auto& text : body["input"])
        embeddings.push_back(text.get<std::string>().starts_with("a") ? json{3, 4} : json{1, 0});
      return norvala::testing::Reply::json(200, json{{"embeddings", embeddings}}.dump());
    });
    norvala::testing::TempDir temp;
    const auto path = (temp.path() / "doc.txt").string();
    // Lines of 600 characters make one chunk each, so 40 chunks need three batches and the kill
    // can fall between them.
    std::string big;
    while (norvala::kb::chunk_text(big).size() < 40) big += "b" + std::string(598, 'x') + "\n";

    {
      HeadlessSession host(kHost, temp.path());
      ASSERT_TRUE(host.call("s", "save_settings", {{"value", {{"ollama_url", server.url()}}}})->contains("ok"));
      if (indexed_before) {
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the command reads it.
        std::ofstream(path) << "a: old";
        ASSERT_EQ(host.call(1, "kb_add_files", {{"paths", {path}}}), (json{{"id", 1}, {"ok", 1}}));
      }
      std::ofstream(path, std::ios::trunc) << big;
      // Indexing the old text has already used up one request. Without the reset the first batch
      // of the new text would wait too, and the event awaited below would not come.
      requests = 0;
      gate.hold();
      // Sent without waiting for the reply, which cannot come while the second batch is held at
      // the gate.
      ASSERT_TRUE(host.send(json{{"id", 2}, {"cmd", "kb_add_files"}, {"args", {{"paths", {path}}}}}.dump()));
      const auto staged = host.wait_for([](const json& line) {
        // 16 done means that the first batch was embedded and reported while the other 24 chunks
        // are still outstanding.
        return line.value("event", "") == "kb-progress" && line["payload"].value("done", 0) == 16;
      });
      ASSERT_TRUE(staged);
      host.kill_now();
    }
    gate.open();

    EXPECT_EQ(integrity(HeadlessSession::data_dir(temp.path()) / "norvala.db"), "ok");
    // A new process on the same folder. It is not told the server's address again, so the search
    // below also relies on the saved settings.
    HeadlessSession host(kHost, temp.path());
    const json old_sources = indexed_before ? json::array({{{"source", path}, {"chunks", 1}}}) : json::array();
    EXPECT_EQ(host.call(3, "kb_sources"), (json{{"id", 3}, {"ok", old_sources}}));
    const json old_hits =
        indexed_before ? json::array({{{"source", path}, {"chunk", "a: old"}, {"score", 0.6}}}) : json::array();
    // Leftover chunks of the interrupted run would have the vector (1, 0), score 1 and stand ahead
    // of the old one at 0.6, so they could not go unnoticed.
    EXPECT_EQ(host.call(4, "kb_search", {{"query", "вопрос"}}), (json{{"id", 4}, {"ok", old_hits}}));

    // The gate is open by now, so all three batches pass although the request count is beyond 1.
    EXPECT_EQ(host.call(5, "kb_add_files", {{"paths", {path}}}), (json{{"id", 5}, {"ok", 40}}));
    EXPECT_EQ(host.call(6, "kb_sources"), (json{{"id", 6}, {"ok", json::array({{{"source", path}, {"chunks", 40}}})}}));
    EXPECT_EQ(host.finish(), 0);
  }
}

}  // namespace
