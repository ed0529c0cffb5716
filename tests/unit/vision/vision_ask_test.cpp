// Vision questions streamed from the fake model server, in process with recorded events.
#include "vision/vision_ask.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "state/cancel_flags.hpp"
#include "support/command_runner.hpp"
#include "unit/ollama/server_fixture.hpp"
#include "vision/vision_commands.hpp"
#include "vision/vision_model.hpp"

namespace norvala::vision {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;
using testing::Reply;
using namespace std::chrono_literals;

// The streaming tests script the reply of /api/chat, run the command through ask() and compare
// what sent() returns with a whole list, so a missing, extra or misplaced event fails as surely as
// a wrong one.
class VisionAskTest : public ollama::test::ServerTest {
 protected:
  // One model that can see is both listed and the default, so a question that names no model still
  // resolves. Tests about a failed choice have to clear both.
  VisionAskTest() {
    server.set_models({{.name = "llava:7b", .capabilities = {"vision"}}});
    state.settings.default_model = "llava:7b";
  }

  // Blocks until the command has finished. The result is JSON text, so a string answer comes back
  // inside quotes, while an error is compared as bare text.
  Result<std::string> ask(Json args) {
    return testing::run_command(vision_commands(), state, "vision_ask", std::move(args));
  }
  // A null model leaves the key out, whereas "" sends the key with an empty value, which are two
  // different requests. The fixed "r1" is the id token() expects and the one the cancel key is
  // built from.
  static Json args(Json model = nullptr) {
    Json a = {{"reqId", "r1"}, {"prompt", "Что на экране?"}, {"images", Json::array()}};
    if (!model.is_null()) a["model"] = std::move(model);
    return a;
  }

  // Events as {"name": …, "payload": …}, in order.
  std::vector<Json> sent() const {
    std::vector<Json> out;
    for (const auto& e : events.events()) out.push_back({{"name", e.name}, {"payload", e.json()}});
    return out;
  }
  static Json status(bool active, const char* model = "llava:7b") {
    return {{"name", "gen-status"}, {"payload", {{"active", active}, {"model", model}}}};
  }
  static Json token(const char* content) {
    return {{"name", "complete-token"}, {"payload", {{"content", content}, {"req_id", "r1"}}}};
  }
  // The caller decides where the chunks end, so a line of the answer may be split or joined with
  // others at will.
  void stream(std::vector<testing::Chunk> chunks) {
    server.http().reply("POST", "/api/chat", Reply::stream(std::move(chunks)));
  }
};

TEST_F(VisionAskTest, StreamsPiecesBetweenStatusesAndSendsTheLanguagesSystemText) {
  state.settings.language = "uk";
  state.settings.keep_alive = "1h";
  // The empty middle piece must produce no event: three pieces give two tokens, and the answer is
  // still their plain concatenation.
  server.script_chat({FakeAnswer{.content = {"Ок", "", "но"}}});
  EXPECT_EQ(ask(args("")), "\"Окно\"") << "an empty model picks one";
  EXPECT_EQ(sent(), (std::vector<Json>{status(true), token("Ок"), token("но"), status(false)}));
  const auto body = server.bodies("POST", "/api/chat").at(0);
  // The whole body is compared, so an added field fails too. The context size is expected although
  // this test sets none, and an empty image list stays in the user message instead of being
  // dropped.
  EXPECT_EQ(body, (Json{{"model", "llava:7b"},
                        {"stream", true},
                        {"messages",
                         {{{"role", "system"}, {"content", vision_ask_system_text("uk")}},
                          {{"role", "user"}, {"content", "Что на экране?"}, {"images", Json::array()}}}},
                        {"options", {{"num_ctx", 8192}}},
                        {"keep_alive", "1h"}}));
  for (const auto& e : events.events()) EXPECT_EQ(e.target, "all");
}

TEST_F(VisionAskTest, SystemTextFollowsTheLanguage) {
  const std::string head = "Ты анализируешь изображения с экрана, камеры или видео. Отвечай ";
  const std::string tail = ", кратко и по делу. Если видишь ошибку — объясни причину и как исправить.";
  // Just the exact codes "uk" and "en" have a phrase of their own. An unknown code and an empty
  // one fall back to Russian, and "eng" does as well, which rules out matching by prefix.
  for (const auto& [language, phrase] :
       std::vector<std::pair<std::string, std::string>>{{"uk", "українською"},
                                                        {"en", "in English"},
                                                        {"ru", "по-русски"},
                                                        {"de", "по-русски"},
                                                        {"", "по-русски"},
                                                        {"eng", "по-русски"}}) {
    EXPECT_EQ(vision_ask_system_text(language), head + phrase + tail) << language;
  }
}

TEST_F(VisionAskTest, LinesAreCutWhereverTheChunksEnd) {
  // The newline is part of each object here because the line, not the chunk, is the unit that gets
  // parsed.
  const std::string one = R"({"message":{"content":"А"}})"
                          "\n";
  const std::string two = R"({"message":{"content":"Б"}})"
                          "\n";
  // The first ten characters are {"message" with both its quotes, so the cut below falls between a
  // key and its colon and neither half parses alone.
  const std::string three = R"({"message":{"content":"В"},"done":true})"
                            "\n";
  // Two objects in one chunk, a broken line between, one object over two chunks, an unended tail.
  stream({{one + two},
          {"not json\n" + three.substr(0, 10)},
          {three.substr(10) + R"({"message":{"content":"Г"}})"}});
  // The broken line is skipped without ending the answer. "Г" is missing because its object has no
  // closing newline and comes after the one marked done.
  EXPECT_EQ(ask(args("llava:7b")), "\"АБВ\"");
  EXPECT_EQ(sent(), (std::vector<Json>{status(true), token("А"), token("Б"), token("В"), status(false)}));
  EXPECT_TRUE(server.bodies("POST", "/api/chat").at(0)["messages"][1]["images"].empty());
}

TEST_F(VisionAskTest, RefusalsAndErrorLines) {
  // A refusal with an HTTP status gives the model's name, a colon and the raw body. The active
  // status is not sent for it, so there is nothing to close either.
  server.http().reply("POST", "/api/chat", Reply::json(404, R"({"error":"model \"x\" not found"})"));
  EXPECT_EQ(ask(args("x")).error(), R"(x: {"error":"model \"x\" not found"})");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(server.bodies("POST", "/api/chat").size(), 1u) << "not retried";

  // This error arrives inside a stream that has already begun. Its text is returned bare, without
  // the model's name, and the inactive status must still follow the token already sent.
  server.http().reply("POST", "/api/chat",
                      Reply::stream({{R"({"message":{"content":"на"}})"
                                      "\n"},
                                     {R"({"error":"out of memory"})"
                                      "\n"}}));
  EXPECT_EQ(ask(args("llava:7b")).error(), "out of memory");
  EXPECT_EQ(sent(), (std::vector<Json>{status(true), token("на"), status(false)}));
}

TEST_F(VisionAskTest, ABrokenBodyStillFreesTheIsland) {
  auto reply = Reply::stream({{R"({"message":{"content":"на"}})"
                               "\n"}});
  // The connection breaks after one complete line. The error's wording is left open, but the
  // closing status is required, or a listener would go on showing a running generation.
  reply.cut_off = true;
  server.http().reply("POST", "/api/chat", reply);
  EXPECT_FALSE(ask(args("llava:7b")));
  EXPECT_EQ(sent(), (std::vector<Json>{status(true), token("на"), status(false)}));
}

TEST_F(VisionAskTest, ModelChoiceFailsBeforeAnythingIsSent) {
  server.set_models({});
  state.settings.default_model = "";
  EXPECT_EQ(ask(args()).error(), kNoVisionModel);
  EXPECT_TRUE(server.bodies("POST", "/api/chat").empty());
  EXPECT_TRUE(sent().empty());
  // The cancel flag is keyed by the request id, so an entry left behind by a failed choice would
  // still be there when "r1" is used again.
  EXPECT_EQ(state.cancel_flags.live_count(state::cancel_key::complete("r1")), 0u);
  EXPECT_FALSE(ask({{"reqId", "r1"}, {"prompt", "p"}}));
}

TEST_F(VisionAskTest, ACancelAfterTheFirstPieceEndsWithItAsTheAnswer) {
  auto reply = Reply::stream({{R"({"message":{"content":"Первое"}})"
                               "\n"}});
  // The server sends one line and then leaves the connection open, so the command can end only
  // through the cancel.
  reply.stall = true;
  server.http().reply("POST", "/api/chat", reply);
  // ask() blocks until the stream ends, so it needs its own thread while this one waits for the
  // token and cancels.
  auto answer = std::async(std::launch::async, [this] { return ask(args("llava:7b")); });
  // Waiting for the token puts the cancel in the middle of the stream. An earlier cancel could
  // leave no piece to return.
  ASSERT_TRUE(events.wait_for("complete-token", 10s));
  state.cancel_flags.cancel(state::cancel_key::complete("r1"));
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << "a stalled stream notices its cancel";
  // A cancel counts as success with the text gathered so far, not as an error.
  EXPECT_EQ(answer.get(), "\"Первое\"");
  EXPECT_EQ(sent(), (std::vector<Json>{status(true), token("Первое"), status(false)}));
}

}  // namespace
}  // namespace norvala::vision
