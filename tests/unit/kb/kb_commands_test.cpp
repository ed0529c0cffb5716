/*
 * Runs the knowledge base commands against a real database and a fake model server, and checks
 * their replies, progress events and embedding requests. The text of a document or query decides
 * its vector: "v:3,4,0,0" is embedded as those numbers, so a test knows each score in advance.
 * `m_answer` picks how the server replies, while `m_answers_left` and `m_failure` let it break
 * down partway through a command. Replies are compared as JSON text, such as "2" for a count of
 * chunks or "null" for a removal.
 */
#include "kb/kb_commands.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kb/chunking.hpp"
#include "kb/search.hpp"
#include "kb/vector_blob.hpp"
#include "kb_fixture.hpp"
#include "support/command_runner.hpp"
#include "support/event_recorder.hpp"
#include "support/fake_model_server.hpp"
#include "support/state_parts.hpp"
#include "util/json_reader.hpp"

namespace norvala::kb {
namespace {

using Json = nlohmann::json;

// A vector of length 5 and norm 100 whose first component is `a`: against the query
// (1, 0, 0, 0, 0) it scores exactly a / 100 in single precision.
std::vector<int> scoring(int a) {
  // Tries b >= c >= d >= e, which is enough because order does not change the sum. Every whole
  // number is a sum of four squares, so each `a` from 0 to 100 finds a vector; for 90 the other
  // four squares must add up to 10000 - 8100 = 1900.
  for (int b = 0; b <= 100; ++b)
    for (int c = 0; c <= b; ++c)
      for (int d = 0; d <= c; ++d)
        for (int e = 0; e <= d; ++e)
          if (a * a + b * b + c * c + d * d + e * e == 10000) return {a, b, c, d, e};
  ADD_FAILURE() << "no vector for " << a;
  return {};
}

// Texts here are formatted, never built as a C string before a number's text: g++ 12 at -O3
// cannot bound that insertion and warns of an overflow that cannot happen (-Wstringop-overflow).
std::string named(const std::vector<int>& v) {
  std::string text = "v:";
  for (std::size_t i = 0; i < v.size(); ++i) text += fmt::format("{}{}", i ? "," : "", v[i]);
  return text;
}

// The vector a text names ("v:3,4,0,0"); any other text is (0, 0, 0, 1).
Json vector_named_by(const std::string& text) {
  if (!text.starts_with("v:")) return Json::array({0, 0, 0, 1});
  Json vector = Json::array();
  std::size_t at = 2;
  while (at < text.size()) {
    const auto comma = text.find(',', at);
    // After the last number `comma` is npos, and the huge count is clamped by substr to the rest
    // of the text. The check below must therefore come before `at` moves on, or npos + 1 would
    // wrap to 0 and parsing would start over.
    vector.push_back(std::stoi(text.substr(at, comma - at)));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return vector;
}

class KbCommands : public test::KbStateTest {
 protected:
  // Ways for the server to answer: proper embeddings, an empty list of them, a reply lacking the
  // "embeddings" member, or a 404 for an unknown model.
  enum class Answer { vectors, no_vectors, no_member, refused };

  void SetUp() override {
    // The base class opens the database first; this call then adds the HTTP part to the same
    // state.
    KbStateTest::SetUp();
    ASSERT_TRUE(testing::open_state_parts(m_state, {.http = true}));
    m_state.settings.ollama_url = m_server.url();
    m_state.app_handle = &m_events;
    m_server.http().on("POST", "/api/embed", [this](const testing::ReceivedRequest& request) {
      const auto body = util::parse_json(request.body).value();
      // fetch_sub gives the value before the decrement, so a counter set to 2 lets exactly two
      // requests through and fails the third and later ones. These checks come before `m_answer`,
      // so a used-up counter wins over it.
      if (m_answers_left.fetch_sub(1) <= 0) {
        if (m_failure.load() == Answer::refused) return testing::FakeModelServer::unknown_model("bge-m3");
        // For `m_failure`, any value other than `refused` gives this reply without embeddings.
        return testing::Reply::json(200, R"({"model":"bge-m3"})");
      }
      switch (m_answer.load()) {
        case Answer::refused: return testing::FakeModelServer::unknown_model("bge-m3");
        case Answer::no_member: return testing::Reply::json(200, R"({"model":"bge-m3"})");
        case Answer::no_vectors: return testing::Reply::json(200, R"({"embeddings":[]})");
        case Answer::vectors: break;
      }
      Json embeddings = Json::array();
      // One vector per input text, in the same order, since the caller can match them by position
      // only.
      for (const auto& text : body["input"]) embeddings.push_back(vector_named_by(text.get<std::string>()));
      return testing::Reply::json(200, Json{{"embeddings", embeddings}}.dump());
    });
  }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = m_dir.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    return path.string();
  }

  Result<std::string> run(std::string_view name, Json args = Json::object()) {
    return testing::run_command(kb_commands(), m_state, name, std::move(args));
  }

  std::vector<Json> progress() {
    std::vector<Json> events;
    for (const auto& event : m_events.events_named("kb-progress")) events.push_back(event.json());
    return events;
  }

  std::size_t embed_requests() { return m_server.http().requests_to("POST", "/api/embed").size(); }

  testing::FakeModelServer m_server;
  testing::EventRecorder m_events;
  // Atomic because the test changes these while the request handler reads them on the server's
  // side.
  std::atomic<Answer> m_answer{Answer::vectors};
  // Embedding requests answered as m_answer says; every one after them fails as m_failure says.
  std::atomic<long> m_answers_left{1L << 30};
  std::atomic<Answer> m_failure{Answer::refused};
};

TEST_F(KbCommands, NoPathsAddNothing) {
  EXPECT_EQ(run("kb_add_files", {{"paths", Json::array()}}), "0");
  EXPECT_TRUE(m_events.events().empty());
  EXPECT_EQ(embed_requests(), 0u);
}

TEST_F(KbCommands, ChunksAreEmbeddedSixteenAtATime) {
  // Lines of 600 characters give one chunk each: the first cut falls at 600, the next chunk starts
  // at 450 and is cut at 1200, and so on. 33 lines thus make 33 chunks, or batches of 16, 16 and
  // 1.
  std::string text;
  while (chunk_text(text).size() < 33) text += std::string(599, 'a') + "\n";
  ASSERT_EQ(chunk_text(text).size(), 33u);
  const auto path = file("big.txt", text);
  m_state.settings.keep_alive = "7m";
  EXPECT_EQ(run("kb_add_files", {{"paths", {path}}}), "33");

  const auto events = progress();
  ASSERT_EQ(events.size(), 3u);
  std::vector<int> done;
  for (const auto& event : events) {
    done.push_back(event["done"]);
    // `done` is compared with itself here, as its values are checked in order through the `done`
    // list below.
    EXPECT_EQ(event, (Json{{"file", path}, {"file_index", 0}, {"files", 1}, {"done", event["done"]}, {"total", 33}}));
  }
  EXPECT_EQ(done, (std::vector<int>{16, 32, 33}));
  const auto bodies = m_server.bodies("POST", "/api/embed");
  ASSERT_EQ(bodies.size(), 3u);
  const auto chunks = chunk_text(text);
  EXPECT_EQ(bodies[0], (Json{{"model", "bge-m3"},
                             {"input", std::vector<std::string>(chunks.begin(), chunks.begin() + 16)},
                             {"keep_alive", "7m"}}));
  EXPECT_EQ(bodies[2]["input"].size(), 1u);
}

TEST_F(KbCommands, FileErrorsAreReportedAndTheOthersIndexed) {
  const auto first = file("a.txt", "v:1,0,0,0");
  // This file is never written, so the error about the old format must come from the name alone,
  // before any attempt to report a missing file.
  const auto old_word = m_dir.path() / "b.doc";
  const auto third = file("c.txt", "v:0,1,0,0");
  EXPECT_EQ(run("kb_add_files", {{"paths", {first, old_word.string(), third}}}), "2");
  const auto events = progress();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], (Json{{"file", first}, {"file_index", 0}, {"files", 3}, {"done", 1}, {"total", 1}}));
  EXPECT_EQ(events[1], (Json{{"file", old_word.string()},
                             {"error", "Старый формат .doc не поддерживается — сохраните файл как .docx"}}));
  // The index is the position in the given list, so the failed file still takes up number 1.
  EXPECT_EQ(events[2], (Json{{"file", third}, {"file_index", 2}, {"files", 3}, {"done", 1}, {"total", 1}}));
}

TEST_F(KbCommands, SourcesAreReplacedByPathAsGiven) {
  const auto path = file("doc.txt", "v:1,0,0,0");
  // The result counts chunks written, not chunks kept: the same path given twice adds 1 + 1,
  // though the second pass replaces the first.
  ASSERT_EQ(run("kb_add_files", {{"paths", {path, path}}}), "2");
  // The extra "." names the same file but is a different string, so it becomes a source of its
  // own.
  const auto other_spelling = (m_dir.path() / "." / "doc.txt").string();
  ASSERT_EQ(run("kb_add_files", {{"paths", {other_spelling}}}), "1");
  const auto sources = util::parse_json(run("kb_sources").value()).value();
  ASSERT_EQ(sources.size(), 2u);
  // Sources are listed in string order, and which spelling sorts first depends on the characters
  // after the folder's name.
  EXPECT_EQ(sources[0]["source"], other_spelling < path ? other_spelling : path);

  // A text that has become blank takes its old rows away, quietly.
  const auto events_before = progress().size();
  std::ofstream(path, std::ios::trunc) << "  \n ";
  EXPECT_EQ(run("kb_add_files", {{"paths", {path}}}), "0");
  EXPECT_EQ(progress().size(), events_before);
  EXPECT_EQ(run("kb_sources"), R"([{"source":)" + Json(other_spelling).dump() + R"(,"chunks":1}])");
}

TEST_F(KbCommands, ARefusedEmbeddingModelEndsTheCommand) {
  m_answer = Answer::refused;
  const auto added = run("kb_add_files", {{"paths", {file("a.txt", "text"), file("b.txt", "more")}}});
  ASSERT_FALSE(added);
  // The hint about the missing model follows the server's own message on a new line, so both parts
  // are checked.
  EXPECT_NE(added.error().find("\nНужна модель эмбеддингов «bge-m3» (раздел «Модели»)."), std::string::npos)
      << added.error();
  EXPECT_TRUE(added.error().starts_with("Ollama 404")) << added.error();
  EXPECT_TRUE(progress().empty());
  // One request for two files: the refusal stops the command before the second file is tried.
  EXPECT_EQ(embed_requests(), 1u);
}

// A text of `count` chunks, each opening with `word` (whose vector is then (0, 0, 0, 1)).
std::string chunks_of(const std::string& word, std::size_t count) {
  // Each line is 600 characters long, so a chunk after the first begins 150 characters back, among
  // the x's, and then holds one whole line. `word` is therefore found in every chunk.
  std::string text;
  while (chunk_text(text).size() < count) text += word + std::string(599 - word.size(), 'x') + "\n";
  return text;
}

TEST_F(KbCommands, AFailedReindexKeepsTheOldChunks) {
  struct Case {
    std::string name;
    long answered_first;  // embedding requests that succeed before the failing one
    Answer failure;
    bool server_gone = false;
  };
  const std::vector<Case> cases = {
      {"refused at once", 0, Answer::refused},
      {"refused after a batch", 1, Answer::refused},
      {"answer without vectors after two batches", 2, Answer::no_member},
      {"server gone", 0, Answer::refused, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    m_answers_left = 1L << 30;
    // 20 chunks take two requests, of 16 and 4, while the 40 of the new text take three, of 16, 16
    // and 8. Failing after two batches thus hits the last one, when nearly all the new chunks have
    // been embedded.
    const auto path = file("doc.txt", chunks_of("old", 20));
    ASSERT_EQ(run("kb_add_files", {{"paths", {path}}}), "20");
    const std::string old_sources = R"([{"source":)" + Json(path).dump() + R"(,"chunks":20}])";
    ASSERT_EQ(run("kb_sources"), old_sources);
    const auto before = util::parse_json(run("kb_search", {{"query", "v:0,0,0,1"}}).value()).value();
    // All 20 chunks score the same against this query, so the reply shows the limit of six hits.
    ASSERT_EQ(before.size(), 6u);

    std::ofstream(path, std::ios::trunc) << chunks_of("new", 40);
    // Set only after the first index and search, so that the count covers nothing but the re-index
    // that has to fail.
    m_answers_left = c.answered_first;
    m_failure = c.failure;
    if (c.server_gone) m_state.settings.ollama_url = "http://127.0.0.1:1";
    EXPECT_FALSE(run("kb_add_files", {{"paths", {path}}}));
    // The search below has to embed its query, so the server must be reachable and answering again
    // first.
    m_state.settings.ollama_url = m_server.url();
    m_answers_left = 1L << 30;

    EXPECT_EQ(run("kb_sources"), old_sources);
    EXPECT_EQ(util::parse_json(run("kb_search", {{"query", "v:0,0,0,1"}}).value()).value(), before);

    // The next index that succeeds replaces them whole.
    ASSERT_EQ(run("kb_add_files", {{"paths", {path}}}), "40");
    EXPECT_EQ(run("kb_sources"), R"([{"source":)" + Json(path).dump() + R"(,"chunks":40}])");
    const auto after = util::parse_json(run("kb_search", {{"query", "v:0,0,0,1"}}).value()).value();
    ASSERT_EQ(after.size(), 6u);
    for (const auto& hit : after) {
      const auto chunk = hit["chunk"].get<std::string>();
      EXPECT_TRUE(chunk.find("new") != std::string::npos && chunk.find("old") == std::string::npos) << chunk;
    }
    // Leaves the base empty, so the next case starts with a first index rather than a replacement.
    ASSERT_EQ(run("kb_remove", {{"source", path}}), "null");
  }
}

TEST_F(KbCommands, SearchCutsToKBeforeTheThreshold) {
  std::vector<std::string> paths;
  // The six best rows score 0.9, 0.8, 0.7, 0.35, 0.31 and 0.3. The last of them is missing from
  // the reply, so a score of 0.3 does not pass the threshold while 0.31 does.
  for (const int a : {29, 90, 30, 80, 70, 35, 31, 0}) paths.push_back(file(fmt::format("s{}.txt", a), named(scoring(a))));
  // A vector without length has no direction to compare; its row must neither break the search nor
  // appear in the reply.
  paths.push_back(file("zero.txt", "v:0,0,0,0,0"));
  ASSERT_EQ(run("kb_add_files", {{"paths", paths}}), "9");
  const auto reply = run("kb_search", {{"query", "v:1,0,0,0,0"}});
  ASSERT_TRUE(reply) << reply.error();
  const auto hits = util::parse_json(*reply).value();
  std::vector<std::string> scores;
  // Dumping the number shows its digits: a float merely widened to double would print as
  // 0.8999999761581421 instead of 0.9.
  for (const auto& hit : hits) scores.push_back(hit["score"].dump());
  EXPECT_EQ(scores, (std::vector<std::string>{"0.9", "0.8", "0.7", "0.35", "0.31"}));
  EXPECT_TRUE(reply->starts_with(R"([{"source":)" + Json(paths[1]).dump() + R"(,"chunk":")" + named(scoring(90)) +
                                 R"(","score":0.9},)"))
      << *reply;
}

TEST_F(KbCommands, EqualScoresComeInIdOrderAndShorterRowsUseTheCommonLength) {
  const auto first = file("first.txt", "v:3,4,0,0");
  const auto second = file("second.txt", "v:3,4,0,0");
  // Only the first two components are compared: 3 / 5 = 0.6, the same as for the longer rows, so
  // the order of the three rests on their ids.
  const auto shorter = file("short.txt", "v:3,4");
  ASSERT_EQ(run("kb_add_files", {{"paths", {first, second, shorter}}}), "3");
  const auto hits = util::parse_json(run("kb_search", {{"query", "v:1,0,0,0"}}).value()).value();
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0]["source"], first);
  EXPECT_EQ(hits[1]["source"], second);
  EXPECT_EQ(hits[2]["source"], shorter);
  for (const auto& hit : hits) EXPECT_EQ(hit["score"].dump(), "0.6");
}

TEST_F(KbCommands, SearchFaults) {
  // An empty base answers without the model server.
  m_state.settings.ollama_url = "http://127.0.0.1:1";
  EXPECT_EQ(run("kb_search", {{"query", "x"}}), "[]");
  m_state.settings.ollama_url = m_server.url();

  ASSERT_EQ(run("kb_add_files", {{"paths", {file("a.txt", "v:1,2,2,0")}}}), "1");
  // A query vector of three components meets a base whose only row has four, which is reported as
  // another embedding model rather than scored.
  EXPECT_EQ(run("kb_search", {{"query", "v:1,0,0"}}), fail(std::string(kOtherEmbeddingModel)));
  m_answer = Answer::no_vectors;
  EXPECT_EQ(run("kb_search", {{"query", "x"}}), fail(std::string(kOtherEmbeddingModel)));
  m_answer = Answer::no_member;
  EXPECT_EQ(run("kb_search", {{"query", "x"}}), fail("Пустой ответ эмбеддингов"));
  m_answer = Answer::vectors;
  // The row (1, 2, 2, 0) has a dot product of 0 with (0, 0, 0, 1), so a search that works still
  // finds nothing. The leading spaces also keep the fake server from reading numbers out of the
  // text.
  EXPECT_EQ(run("kb_search", {{"query", "  v:0,0,0,1 \n"}}), "[]");
  // The query reaches the server with its spaces and line break intact.
  EXPECT_EQ(m_server.bodies("POST", "/api/embed").back()["input"], Json::array({"  v:0,0,0,1 \n"}));
}

TEST_F(KbCommands, RemoveAndListSources) {
  // b.txt is added first, yet A.txt leads the list: sources are sorted by path, not by the order
  // of adding.
  ASSERT_EQ(run("kb_add_files", {{"paths", {file("b.txt", "v:1,0,0,0"), file("A.txt", "v:1,0,0,0")}}}), "2");
  const auto a = (m_dir.path() / "A.txt").string();
  const auto b = (m_dir.path() / "b.txt").string();
  const auto source = [](const std::string& path) { return R"({"source":)" + Json(path).dump() + R"(,"chunks":1})"; };
  EXPECT_EQ(run("kb_sources"), "[" + source(a) + "," + source(b) + "]");
  // Removing a source that is not there succeeds and changes nothing.
  EXPECT_EQ(run("kb_remove", {{"source", "/nowhere"}}), "null");
  EXPECT_EQ(run("kb_remove", {{"source", a}}), "null");
  EXPECT_EQ(run("kb_sources"), "[" + source(b) + "]");
  const auto hits = util::parse_json(run("kb_search", {{"query", "v:1,0,0,0"}}).value()).value();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["source"], b);
}

TEST_F(KbCommands, VectorsAreStoredAsLittleEndianFloats) {
  ASSERT_EQ(run("kb_add_files", {{"paths", {file("v.txt", "v:1,-2,3,70000")}}}), "1");
  sqlite3* db = nullptr;
  // A second, read-only connection sees what the command has really committed, independently of
  // the state's own.
  ASSERT_EQ(sqlite3_open_v2((m_dir.path() / "norvala.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* row = nullptr;
  sqlite3_prepare_v2(db, "SELECT embedding FROM kb_chunks", -1, &row, nullptr);
  ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
  const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(row, 0));
  // Copied now because SQLite's pointer is valid only until the statement is stepped again or
  // finalized.
  const std::vector<std::uint8_t> blob(bytes, bytes + sqlite3_column_bytes(row, 0));
  sqlite3_finalize(row);
  sqlite3_close(db);
  // Four components at four bytes each, lowest byte first.
  const std::vector<std::uint8_t> expected{0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0, 0, 0, 0x40, 0x40, 0, 0xb8, 0x88, 0x47};
  EXPECT_EQ(blob, expected);
  EXPECT_EQ(vector_from_blob(blob), (std::vector<float>{1.0f, -2.0f, 3.0f, 70000.0f}));
}

}  // namespace
}  // namespace norvala::kb
