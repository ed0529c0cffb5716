// The knowledge base and document reading through the real norvala-headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "build_paths.hpp"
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
    ASSERT_TRUE(host->call("s", "save_settings", {{"value", {{"ollama_url", server.url()}}}})->contains("ok"));
  }

  std::string file(const std::string& name, const std::string& content) {
    const auto path = temp.path() / name;
    std::ofstream(path) << content;
    return path.string();
  }

  FakeModelServer server;
  norvala::testing::TempDir temp;
  std::unique_ptr<HeadlessSession> host;
};

TEST_F(KbHeadless, IndexSearchListRemove) {
  const auto a = file("a.txt", "a: про кошек");
  const auto b = file("b.txt", "b: про собак");
  const auto missing = (temp.path() / "нет.txt").string();
  EXPECT_EQ(host->call(1, "kb_add_files", {{"paths", {a, missing, b}}}), (json{{"id", 1}, {"ok", 2}}));
  const auto first = host->wait_for([](const json& line) { return line.value("event", "") == "kb-progress"; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["payload"], (json{{"file", a}, {"file_index", 0}, {"files", 3}, {"done", 1}, {"total", 1}}));
  const auto error = host->wait_for([](const json& line) { return line.value("event", "") == "kb-progress"; });
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["payload"], (json{{"file", missing}, {"error", "No such file or directory (os error 2)"}}));

  const auto hits = host->call(2, "kb_search", {{"query", "вопрос"}});
  ASSERT_TRUE(hits && hits->contains("ok")) << hits->dump();
  EXPECT_EQ((*hits)["ok"], (json::array({{{"source", b}, {"chunk", "b: про собак"}, {"score", 1}},
                                         {{"source", a}, {"chunk", "a: про кошек"}, {"score", 0.6}}})));

  EXPECT_EQ(host->call(3, "kb_remove", {{"source", b}}), (json{{"id", 3}, {"ok", nullptr}}));
  EXPECT_EQ(host->call(4, "kb_sources"), (json{{"id", 4}, {"ok", json::array({{{"source", a}, {"chunks", 1}}})}}));
  EXPECT_EQ(host->call(5, "kb_add_files"),
            (json{{"id", 5},
                  {"err", "invalid args `paths` for command `kb_add_files`: command kb_add_files missing required key paths"}}));

  const auto document = host->call(6, "extract_document", {{"path", a}});
  EXPECT_EQ(document, (json{{"id", 6}, {"ok", {{"name", "a.txt"}, {"text", "a: про кошек"}, {"chars", 12}}}}));
  EXPECT_EQ(host->finish(), 0);
}

}  // namespace
