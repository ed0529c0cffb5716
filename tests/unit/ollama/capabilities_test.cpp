/*
 * Checks how a model's capabilities are read from the server's /api/show reply. A list comes back
 * as words, a reply without a usable list as no words, and a failed request or unreadable body as
 * an error text.
 */
#include "ollama/capabilities.hpp"

#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace {

using norvala::ollama::model_capabilities;
using norvala::testing::FakeModel;
using norvala::testing::Reply;
using Words = std::vector<std::string>;

class Capabilities : public norvala::ollama::test::ServerTest {};

TEST_F(Capabilities, AsksTheServerAboutTheModelAsNamed) {
  server.set_models({FakeModel{.name = "llava:7b", .capabilities = {"completion", "vision"}}});
  const auto words = model_capabilities(state, "llava:7b");
  ASSERT_TRUE(words) << words.error();
  EXPECT_EQ(*words, (Words{"completion", "vision"}));
  EXPECT_EQ(server.http().requests_to("POST", "/api/show").back().body, R"({"model":"llava:7b"})");
}

TEST_F(Capabilities, OnlyTextEntriesCountAndAMissingListIsEmpty) {
  const std::pair<const char*, Words> cases[] = {
      {R"({"capabilities":[3,"tools",null,"thinking"]})", {"tools", "thinking"}},
      {R"({"details":{}})", {}},
      {R"({"capabilities":"vision"})", {}},
      {R"([1])", {}},
  };
  // Each turn replaces the reply for the route, so the model "m" need not exist on the fake
  // server.
  for (const auto& [body, expected] : cases) {
    server.http().reply("POST", "/api/show", Reply::json(200, body));
    const auto words = model_capabilities(state, "m");
    ASSERT_TRUE(words) << body << ": " << words.error();
    EXPECT_EQ(*words, expected) << body;
  }
}

TEST_F(Capabilities, FailuresComeBackAsText) {
  // With no fixed reply set yet, the fake server looks the name up itself and answers 404; the
  // status and its message are joined into one text.
  EXPECT_EQ(model_capabilities(state, "nope").error(),
            R"(Ollama 404 Not Found: model "nope" not found, try pulling it first)");

  server.http().reply("POST", "/api/show", Reply::json(200, "not json"));
  const auto broken = model_capabilities(state, "m");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Ответ сервера не разобран: Неверный JSON в строке 1, столбце ")) << broken.error();

  // Nothing listens at this address, so the error comes from the connection attempt and not from a
  // reply.
  state.settings.ollama_url = closed_address();
  const auto down = model_capabilities(state, "m");
  ASSERT_FALSE(down);
  EXPECT_TRUE(down.error().starts_with("Couldn't connect to server")) << down.error();
}

}  // namespace
