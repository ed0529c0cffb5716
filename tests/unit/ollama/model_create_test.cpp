/*
 * Checks how a model is derived from a base model: the name is normalized and validated locally,
 * then a create request is built and sent. Tests of the bare request builder show which optional
 * members are left out, and the others go through the fake server.
 */
#include "ollama/model_create.hpp"

#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace {

using nlohmann::json;
using norvala::testing::Reply;

class ModelCreate : public norvala::ollama::test::ServerTest {};

TEST_F(ModelCreate, TheNameIsTrimmedAndLowerCased) {
  // Only the new name is normalized. The empty system text and null parameters leave no trace in
  // the request.
  ASSERT_TRUE(norvala::ollama::model_create(state, "  My-Model:Latest ", "qwen3:4b", "", json(nullptr)));
  EXPECT_EQ(server.bodies("POST", "/api/create"),
            (std::vector<json>{{{"model", "my-model:latest"}, {"from", "qwen3:4b"}, {"stream", false}}}));
}

TEST_F(ModelCreate, InvalidNamesAreRefusedBeforeAnyRequest) {
  // Trimming turns the three spaces into an empty name. The others each hold a character outside
  // the allowed set: a space, a slash, Cyrillic letters or a plus sign.
  for (const std::string name : {"", "   ", "my model", "user/model", "модель", "a+b"}) {
    const auto created = norvala::ollama::model_create(state, name, "qwen3", "", json::object());
    ASSERT_FALSE(created) << name;
    EXPECT_EQ(created.error(), "Имя модели: латиница, цифры, - _ . :") << name;
  }
  EXPECT_TRUE(server.http().requests().empty());
}

TEST_F(ModelCreate, SystemAndParametersAreSentOnlyWithContent) {
  using norvala::ollama::model_create_request;
  // Whitespace alone counts as no system text, but text with content keeps its outer spaces, as
  // the next case shows. The base name is not trimmed either.
  EXPECT_EQ(model_create_request("m", " base ", " \n\t ", json::object()),
            (json{{"model", "m"}, {"from", " base "}, {"stream", false}}));
  EXPECT_EQ(model_create_request("m", "base", "  Ты помощник. ", {{"temperature", 0.7}}),
            (json{{"model", "m"},
                  {"from", "base"},
                  {"stream", false},
                  {"system", "  Ты помощник. "},
                  {"parameters", {{"temperature", 0.7}}}}));
  // Parameters that are not an object are dropped silently instead of failing the call.
  for (const json& parameters : {json(nullptr), json(3), json("x"), json::array({1})})
    EXPECT_FALSE(model_create_request("m", "base", "", parameters).contains("parameters")) << parameters;
}

TEST_F(ModelCreate, AServerRefusalGivesTheCheckedText) {
  server.http().reply("POST", "/api/create", Reply::json(400, R"({"error":"base model not found"})"));
  const auto created = norvala::ollama::model_create(state, "m", "ghost", "", json(nullptr));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(), "Ollama 400 Bad Request: base model not found");
}

}  // namespace
