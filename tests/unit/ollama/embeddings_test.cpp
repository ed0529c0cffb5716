/*
 * Sends texts to the fake server through ollama_embed and checks the request body, the vectors and
 * the error texts. The model name and keep_alive follow state.settings, so tests change those
 * before the call. Vectors belong to texts by position, which is why the order and number of
 * entries matter. The last test adds the caller's timeout and cancel flag.
 */
#include "ollama/embeddings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "server_fixture.hpp"
#include "util/http_client.hpp"

namespace {

using norvala::ollama::Embedding;
using norvala::ollama::ollama_embed;
using norvala::testing::FakeModel;
using norvala::testing::FakeModelServer;
using norvala::testing::Reply;

class Embeddings : public norvala::ollama::test::ServerTest {
 protected:
  // The first test's request names bge-m3 without setting it, so this installs the model the
  // default settings ask for.
  Embeddings() { server.set_models({FakeModel{.name = "bge-m3", .capabilities = {"embedding"}}}); }
};

TEST_F(Embeddings, SendsEveryTextInOneRequestAndKeepsTheAnswersOrder) {
  const auto vectors = ollama_embed(state, {"первый", "second text"});
  ASSERT_TRUE(vectors) << vectors.error();
  EXPECT_EQ(*vectors, (std::vector<Embedding>{FakeModelServer::embedding_of("первый"),
                                              FakeModelServer::embedding_of("second text")}));
  EXPECT_EQ(server.http().requests_to("POST", "/api/embed").back().body,
            R"({"input":["первый","second text"],"keep_alive":"5m","model":"bge-m3"})");

  state.settings.energy_saver = true;
  state.settings.embed_model = "";
  // An empty list and an empty model name are not caught locally: the call fails, yet the body
  // still reaches the server.
  EXPECT_FALSE(ollama_embed(state, {}));
  EXPECT_EQ(server.http().requests_to("POST", "/api/embed").back().body,
            R"({"input":[],"keep_alive":"30s","model":""})");
}

TEST_F(Embeddings, EntriesBecomeFloatsAndMisshapenOnesKeepTheirPlace) {
  // null and "x" become 0 in place, keeping five numbers, and the entry "text" becomes an empty
  // vector, so the third entry still belongs to "c".
  server.http().reply("POST", "/api/embed",
                      Reply::json(200, R"({"embeddings":[[1,-2,0.5,null,"x"],"text",[]]})"));
  const auto vectors = ollama_embed(state, {"a", "b", "c"});
  ASSERT_TRUE(vectors) << vectors.error();
  ASSERT_EQ(vectors->size(), 3u);
  EXPECT_EQ((*vectors)[0], (Embedding{1.0f, -2.0f, 0.5f, 0.0f, 0.0f}));
  EXPECT_TRUE((*vectors)[1].empty());
  EXPECT_TRUE((*vectors)[2].empty());

  // A list that is there but empty is a success, even when one text was sent; a missing or
  // mistyped list is an error.
  server.http().reply("POST", "/api/embed", Reply::json(200, R"({"embeddings":[]})"));
  const auto none = ollama_embed(state, {"a"});
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());
}

TEST_F(Embeddings, AnAnswerWithoutAnEmbeddingsListIsEmpty) {
  for (const char* body : {"{}", R"({"embeddings":null})", R"({"embeddings":{}})", "[]"}) {
    server.http().reply("POST", "/api/embed", Reply::json(200, body));
    EXPECT_EQ(ollama_embed(state, {"a"}).error(), "Пустой ответ эмбеддингов") << body;
  }
}

TEST_F(Embeddings, AMissingModelNamesItselfAndTheModelsScreen) {
  state.settings.embed_model = "nomic-embed-text";
  // The server's 404 text comes first, then a line naming the configured model.
  EXPECT_EQ(ollama_embed(state, {"a"}).error(),
            "Ollama 404 Not Found: model \"nomic-embed-text\" not found, try pulling it first\n"
            "Нужна модель эмбеддингов «nomic-embed-text» (раздел «Модели»).");
}

TEST_F(Embeddings, TransportAndDecodingFailuresAreTheClientsText) {
  server.http().reply("POST", "/api/embed", Reply::json(200, "<html>"));
  const auto broken = ollama_embed(state, {"a"});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Ответ сервера не разобран: Неверный JSON в строке 1, столбце ")) << broken.error();

  state.settings.ollama_url = closed_address();
  const auto down = ollama_embed(state, {"a"});
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Couldn't connect to server")) << down.error();
}

// A hung embedding server holds its caller only as long as the caller allows.
TEST_F(Embeddings, TheCallersLimitAndStopEndAHungRequest) {
  server.http().reply("POST", "/api/embed", FakeModelServer::stalled());
  // Running out of time must not look like a stop by the caller, so is_cancelled has to tell the
  // two apart.
  const auto late = ollama_embed(state, {"a"}, {.timeout = std::chrono::milliseconds(300)});
  ASSERT_FALSE(late);
  EXPECT_FALSE(norvala::util::http::is_cancelled(late.error())) << late.error();

  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    // The timed-out call above was request 1, so waiting for 2 raises the flag only once the
    // second call has reached the server.
    server.http().wait_for_requests(2, std::chrono::seconds(10));
    stop = true;
  });
  const auto stopped = ollama_embed(state, {"a"}, {.cancel = &stop});
  stopper.join();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), norvala::util::http::kCancelled);
}

}  // namespace
