/*
 * Downloads models from the fake server and checks how its stream of JSON lines turns into
 * pull-progress events, a closing notification and a returned status. Scripted streams cover lines
 * broken across chunks, an error in mid-stream and a cancel, while other tests fail before any
 * line arrives. Failures after streaming has begun are announced as events as well as returned;
 * earlier ones are only returned.
 */
#include "ollama/model_pull.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "server_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using norvala::testing::Chunk;
using norvala::testing::Gate;
using norvala::testing::Reply;

class ModelPull : public norvala::ollama::test::ServerTest {
 protected:
  // Pulling needs internet access to be allowed. The base constructor has already prepared the
  // state, so this only opens that check for the tests that follow.
  ModelPull() { state.settings.allow_internet = true; }

  std::vector<json> progress() const {
    std::vector<json> payloads;
    for (const auto& event : events.events_named("pull-progress")) payloads.push_back(event.json());
    return payloads;
  }
};

TEST_F(ModelPull, OfflineIsRefusedBeforeAnything) {
  state.settings.allow_internet = false;
  const auto pulled = norvala::ollama::ollama_pull(state, "qwen3:4b");
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error(), "Доступ в интернет выключен. Включите его в Настройки → Конфиденциальность.");
  EXPECT_TRUE(server.http().requests().empty());
  // The setting is checked first, so a refused pull leaves neither a request nor an event.
  EXPECT_TRUE(events.events().empty());
}

TEST_F(ModelPull, PassesEveryLineOnThenAnnouncesSuccess) {
  ASSERT_TRUE(norvala::ollama::ollama_pull(state, "qwen3:4b"));
  EXPECT_EQ(server.bodies("POST", "/api/pull"),
            (std::vector<json>{{{"model", "qwen3:4b"}, {"stream", true}}}));
  const auto payloads = progress();
  ASSERT_EQ(payloads.size(), 5u);
  EXPECT_EQ(
      payloads[0],
      (json{
          {"name", "qwen3:4b"}, {"status", "pulling manifest"}, {"completed", nullptr}, {"total", nullptr}}));
  EXPECT_EQ(payloads[1]["completed"], 50);
  EXPECT_EQ(payloads[1]["total"], 100);
  EXPECT_EQ(payloads[3]["status"], "success");
  // Two success events arrive: the server's own line, passed on at index 3, and this final one,
  // which has no byte counts.
  EXPECT_EQ(payloads[4], (json{{"name", "qwen3:4b"}, {"status", "success"}}));
  const auto notices = events.events_named("notify");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].json(), (json{{"text", "Модель qwen3:4b загружена"}}));
}

TEST_F(ModelPull, LinesSplitAndJoinedAcrossChunksKeepTheirOrderAndTypes) {
  // Three of these lines must produce no event: the blank one, the one that is not JSON and the
  // last, which has no newline. An "error" that is an object and not text does not end the pull,
  // so line "b" is reported as ordinary progress.
  const std::string body =
      "{\"status\":\"a\",\"completed\":\"1\",\"total\":\"2\"}\n"
      "\n"
      "not json\r\n"
      "{\"status\":\"b\",\"error\":{\"code\":1}}\n{\"status\":\"c\",\"completed\":3,\"total\":4}\n"
      "{\"status\":\"unfinished\"}";
  // The first cut falls after byte 10, inside a first line of 43 bytes, so the reader has to keep
  // the partial line until the rest arrives.
  server.http().reply("POST", "/api/pull", Reply::stream(norvala::testing::chunks_at(body, {10, 60, 70})));
  ASSERT_TRUE(norvala::ollama::ollama_pull(state, "m"));
  const auto payloads = progress();
  ASSERT_EQ(payloads.size(), 4u);
  // Counts are forwarded with the type the server used: strings stay strings here, and numbers
  // stay numbers for "c".
  EXPECT_EQ(payloads[0], (json{{"name", "m"}, {"status", "a"}, {"completed", "1"}, {"total", "2"}}));
  EXPECT_EQ(payloads[1], (json{{"name", "m"}, {"status", "b"}, {"completed", nullptr}, {"total", nullptr}}));
  EXPECT_EQ(payloads[2], (json{{"name", "m"}, {"status", "c"}, {"completed", 3}, {"total", 4}}));
  EXPECT_EQ(payloads[3], (json{{"name", "m"}, {"status", "success"}}));
}

TEST_F(ModelPull, AnErrorLineEndsTheDownloadWithItsText) {
  // The success line after the error must have no effect: the pull ends at the error, without a
  // success event or a notification.
  server.http().reply("POST", "/api/pull",
                      Reply::stream({{.data = "{\"status\":\"pulling manifest\"}\n"},
                                     {.data = "{\"error\":\"pull model manifest: file does not exist\"}\n"},
                                     {.data = "{\"status\":\"success\"}\n"}}));
  const auto pulled = norvala::ollama::ollama_pull(state, "nope");
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error(), "pull model manifest: file does not exist");
  const auto payloads = progress();
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(
      payloads[1],
      (json{{"name", "nope"}, {"status", "error"}, {"error", "pull model manifest: file does not exist"}}));
  EXPECT_TRUE(events.events_named("notify").empty());
}

TEST_F(ModelPull, AFailureStatusGivesTheCheckedTextWithoutEvents) {
  server.http().reply("POST", "/api/pull", Reply::json(404, R"({"error":"no such model"})"));
  const auto pulled = norvala::ollama::ollama_pull(state, "nope");
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error(), "Ollama 404 Not Found: no such model");
  // A refusal by HTTP status comes before any stream, so unlike an error line it produces no error
  // event.
  EXPECT_TRUE(events.events().empty());
}

TEST_F(ModelPull, ACancelEndsTheDownloadAtTheNextChunk) {
  // The gate holds the second chunk back until the flag is set. The order is therefore fixed:
  // first event, cancel, next chunk.
  auto gate = std::make_shared<Gate>();
  server.http().reply("POST", "/api/pull",
                      Reply::stream({{.data = "{\"status\":\"pulling manifest\"}\n"},
                                     {.data = "{\"status\":\"downloading\"}\n", .gate = gate},
                                     {.data = "{\"status\":\"success\"}\n"}}));
  norvala::Status pulled;
  std::thread download([&] { pulled = norvala::ollama::ollama_pull(state, "m"); });
  ASSERT_TRUE(events.wait_for("pull-progress", 10s));
  state.cancel_flags.cancel("pull:m");
  gate->open();
  // The worker writes the result, so it may be read only after the join.
  download.join();
  ASSERT_FALSE(pulled);
  EXPECT_EQ(pulled.error(), "Отменено");
  const auto payloads = progress();
  // The "downloading" line that arrives after the cancel is not reported; a "cancelled" event
  // takes its place.
  ASSERT_EQ(payloads.size(), 2u);
  EXPECT_EQ(payloads[1], (json{{"name", "m"}, {"status", "cancelled"}}));
  EXPECT_TRUE(events.events_named("notify").empty());
}

TEST_F(ModelPull, AnUnreachableServerGivesTheClientsText) {
  state.settings.ollama_url = closed_address();
  const auto pulled = norvala::ollama::ollama_pull(state, "m");
  ASSERT_FALSE(pulled);
  // The wording comes from the HTTP client, so only its presence is checked.
  EXPECT_FALSE(pulled.error().empty());
  EXPECT_TRUE(events.events().empty());
}

}  // namespace
