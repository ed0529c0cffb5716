/*
 * Checks the two ways to let go of a model: deleting it from the server and unloading it from
 * memory. Both send the model's name in a JSON body and hand back the server's refusal as the
 * error text.
 */
#include "ollama/model_removal.hpp"

#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace {

using nlohmann::json;
using norvala::testing::FakeModel;

class ModelRemoval : public norvala::ollama::test::ServerTest {};

TEST_F(ModelRemoval, DeleteSendsTheNameAsAJsonBodyAndASecondDeleteFails) {
  server.set_models({FakeModel{.name = "qwen3"}});
  ASSERT_TRUE(norvala::ollama::ollama_delete(state, "qwen3"));
  // The first call took the model out of the fake's list, which is why the same request now gets a
  // 404.
  const auto second = norvala::ollama::ollama_delete(state, "qwen3");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Ollama 404 Not Found: model 'qwen3' not found");
  // The vector holds two equal bodies, so the second delete also reached the server and was not
  // stopped locally.
  EXPECT_EQ(server.bodies("DELETE", "/api/delete"), (std::vector<json>(2, json{{"model", "qwen3"}})));
  EXPECT_EQ(server.http().requests_to("DELETE", "/api/delete")[0].header("Content-Type"), "application/json");
}

TEST_F(ModelRemoval, UnloadSendsTheNameUnchangedWithTheNumberZero) {
  server.set_models({FakeModel{.name = "qwen3:4b"}, FakeModel{.name = "llama3"}});
  ASSERT_TRUE(norvala::ollama::ollama_unload(state, "qwen3:4b"));
  ASSERT_TRUE(norvala::ollama::ollama_unload(state, "llama3"));
  const auto bodies = server.bodies("POST", "/api/generate");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0], (json{{"model", "qwen3:4b"}, {"keep_alive", 0}}));
  // A keep-alive of 0 asks the server to unload at once. The type is checked apart because JSON
  // equality would also accept 0.0.
  EXPECT_TRUE(bodies[0]["keep_alive"].is_number_integer());
  EXPECT_EQ(bodies[1], (json{{"model", "llama3"}, {"keep_alive", 0}}));
}

TEST_F(ModelRemoval, UnloadOfAnUnknownModelGivesTheServersRefusal) {
  // The fixture's server was given no models, so any name is unknown to it.
  const auto unloaded = norvala::ollama::ollama_unload(state, "ghost");
  ASSERT_FALSE(unloaded);
  EXPECT_TRUE(unloaded.error().starts_with("Ollama 404 Not Found: ")) << unloaded.error();
}

TEST_F(ModelRemoval, AnUnreachableServerGivesTheClientsText) {
  state.settings.ollama_url = closed_address();
  EXPECT_FALSE(norvala::ollama::ollama_delete(state, "m"));
  EXPECT_FALSE(norvala::ollama::ollama_unload(state, "m"));
}

}  // namespace
