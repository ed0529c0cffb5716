// Choosing a model that can see and asking it, in process against the fake model server.
#include "vision/vision_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ollama/completions.hpp"
#include "unit/ollama/server_fixture.hpp"

namespace norvala::vision {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;
using testing::Reply;

class VisionModelTest : public ollama::test::ServerTest {
 protected:
  // The bodies sent to /api/show tell which models were asked about and in what order. A body
  // without a name shows as "?", which keeps it apart from an empty name.
  std::vector<std::string> shown_models() const {
    std::vector<std::string> names;
    for (const auto& body : server.bodies("POST", "/api/show")) names.push_back(body.value("model", "?"));
    return names;
  }
};

TEST_F(VisionModelTest, PickTakesTheSettingUnaskedThenTheDefaultThenTheList) {
  // The list order matters: llava:7b is the first that can see, so getting gemma3:4b below can
  // only come from its being the default.
  server.set_models({{.name = "text:1b"},
                     {.name = "llava:7b", .capabilities = {"completion", "vision"}},
                     {.name = "gemma3:4b", .capabilities = {"completion", "vision"}}});

  // This name isn't on the server at all, yet it is returned without a single request.
  state.settings.vision_model = "nowhere:1b";
  EXPECT_EQ(pick_vision_model(state), "nowhere:1b");
  EXPECT_TRUE(server.http().requests().empty()) << "the setting is not checked";

  state.settings.vision_model = "";
  state.settings.default_model = "gemma3:4b";
  EXPECT_EQ(pick_vision_model(state), "gemma3:4b");
  EXPECT_EQ(shown_models(), std::vector<std::string>{"gemma3:4b"}) << "the default wins over the list";

  state.settings.default_model = "";
  EXPECT_EQ(pick_vision_model(state), "llava:7b");
  // The recorded bodies add up over the test. The first entry is from the previous choice; this
  // one asks about the empty default, then text:1b, which can't see, and stops at llava:7b without
  // reaching gemma3:4b.
  EXPECT_EQ(shown_models(), (std::vector<std::string>{"gemma3:4b", "", "text:1b", "llava:7b"}))
      << "an empty default is still asked, its refusal passed over";

  // A list without a seeing model and an empty list end in the same message.
  server.set_models({{.name = "text:1b"}});
  EXPECT_EQ(pick_vision_model(state).error(), kNoVisionModel);
  server.set_models({});
  EXPECT_EQ(pick_vision_model(state).error(), kNoVisionModel);

  // A list that can't be parsed must not be reported as having no suitable model, since that would
  // hide the real failure.
  server.http().reply("GET", "/api/tags", Reply::text(200, "not json"));
  const auto broken = pick_vision_model(state);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error(), kNoVisionModel);

  state.settings.ollama_url = closed_address();
  state.settings.default_model = "gemma3:4b";
  const auto unreachable = pick_vision_model(state);
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error(), kNoVisionModel) << "the client's own text";
}

TEST_F(VisionModelTest, ChatSendsOneBodyAndReadsTheWholeAnswer) {
  server.set_models({{.name = "m"}});
  state.settings.default_model = "m";
  state.settings.num_ctx = 2048;
  state.settings.keep_alive = "10m";
  server.http().reply("POST", "/api/chat",
                      Reply::json(200, R"({"message":{"content":"Кнопка"},"done":true})"));
  // An empty model name falls back to the default "m". The second call names a model the server
  // doesn't list, and the name is sent on as it is.
  EXPECT_EQ(vision_chat(state, "", "", "Что здесь?", {}), "Кнопка");
  EXPECT_EQ(vision_chat(state, "other", "Сис", "Что?", {"aGk=", "eA=="}), "Кнопка");
  const auto bodies = server.bodies("POST", "/api/chat");
  ASSERT_EQ(bodies.size(), 2u);
  // An empty system text still makes a system message, but an empty image list leaves the "images"
  // key out. Key order doesn't matter in this comparison.
  EXPECT_EQ(bodies[0], Json::parse(R"({"keep_alive":"10m","messages":[{"content":"","role":"system"},
      {"content":"Что здесь?","role":"user"}],"model":"m","options":{"num_ctx":2048},"stream":false,"think":false})"));
  EXPECT_EQ(bodies[1]["model"], "other");
  EXPECT_EQ(bodies[1]["messages"][1],
            Json::parse(R"({"content":"Что?","images":["aGk=","eA=="],"role":"user"})"));
}

TEST_F(VisionModelTest, ChatRetriesOnceWithoutThinkAndReadsTheAnswerTable) {
  state.settings.default_model = "m";
  // The replies are served in turn, and the request count shows whether the command asked again.
  struct Case {
    std::vector<Reply> replies;
    Result<std::string> expected;
    std::size_t requests;
  };
  // An error status leads to one more request, and if that fails too its own text is returned, not
  // the first one's. A 200 reply is final: missing or non-text content reads as an empty answer,
  // and an "error" field as a failure.
  const Case cases[] = {
      {{Reply::json(400, R"({"error":"think"})"), Reply::json(200, R"({"message":{"content":"да"}})")},
       "да",
       2},
      {{Reply::json(500, R"({"error":"first"})"), Reply::json(500, R"({"error":"перегрузка"})")},
       fail(std::string("перегрузка")),
       2},
      {{Reply::json(200, R"({"message":{}})")}, "", 1},
      {{Reply::json(200, R"({"message":{"content":5}})")}, "", 1},
      {{Reply::json(200, R"({"error":"model runner stopped"})")},
       fail(std::string("model runner stopped")),
       1},
  };
  for (const auto& c : cases) {
    // A new server for each case starts the request count at zero and leaves no replies over from
    // the case before.
    testing::FakeModelServer fresh;
    state.settings.ollama_url = fresh.url();
    fresh.http().reply_in_turn("POST", "/api/chat", c.replies);
    EXPECT_EQ(vision_chat(state, "", "s", "p", {}), c.expected) << c.replies.front().body;
    auto bodies = fresh.bodies("POST", "/api/chat");
    ASSERT_EQ(bodies.size(), c.requests);
    if (c.requests == 2) {
      EXPECT_FALSE(bodies[1].contains("think"));
      // With "think" taken out of the first body the two must be equal, so the second request may
      // differ in nothing else.
      bodies[0].erase("think");
      EXPECT_EQ(bodies[0], bodies[1]);
    }
  }

  testing::FakeModelServer fresh;
  state.settings.ollama_url = fresh.url();
  fresh.http().reply("POST", "/api/chat", Reply::text(200, "{broken"));
  EXPECT_FALSE(vision_chat(state, "", "s", "p", {}));
}

TEST_F(VisionModelTest, ChatNeedsAModelAndCloudNeedsTheApplication) {
  state.settings.default_model = "";
  EXPECT_EQ(vision_chat(state, "", "s", "p", {}).error(), ollama::kNoModelChosen);
  // The "cloud:" prefix alone selects the path that needs the application, even with no name after
  // it. Both calls fail before the local server is contacted.
  state.app_handle = nullptr;
  EXPECT_EQ(vision_chat(state, "cloud:", "s", "p", {}).error(), kNoApplication);
  EXPECT_EQ(vision_chat(state, "cloud:gpt", "s", "p", {}).error(), kNoApplication);
  EXPECT_TRUE(server.http().requests().empty());
  // Without the colon the name is a local one.
  EXPECT_FALSE(vision_chat(state, "cloudy", "s", "p", {}).error().empty());
  EXPECT_EQ(server.bodies("POST", "/api/chat").size(), 2u) << "an unknown model: refused, resent once";
}

}  // namespace
}  // namespace norvala::vision
