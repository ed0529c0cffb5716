/*
 * Runs the Ollama commands by name against the fake server and compares the text they return.
 * Answers are set up first and then fetched through invoke(), and the server's record of requests
 * shows what was sent. The installed models are reshaped into fixed fields, the ps answer is
 * passed on with its members intact, and failures come back as error text.
 */
#include "ollama/commands.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "server_fixture.hpp"
#include "support/command_runner.hpp"

namespace {

using nlohmann::json;
using norvala::command::Runs;
using norvala::testing::FakeModel;
using norvala::testing::Reply;

class OllamaCommands : public norvala::ollama::test::ServerTest {
 protected:
  norvala::Result<std::string> invoke(std::string_view name, json args = json::object()) {
    return norvala::testing::run_command(norvala::ollama::ollama_commands(), state, name, std::move(args));
  }
};

TEST_F(OllamaCommands, AllRunAsTasks) {
  for (const auto& entry : norvala::ollama::ollama_commands()) EXPECT_EQ(entry.runs, Runs::task) << entry.name;
}

TEST_F(OllamaCommands, ListGivesTheInstalledModelsInTheServersOrder) {
  // zeta stays ahead of alpha, so the list is not sorted. quantization_level is returned as
  // quantization, and the details alpha lacks become empty strings.
  server.set_models({FakeModel{.name = "zeta:1b",
                               .size = 10,
                               .family = "llama",
                               .parameter_size = "1B",
                               .quantization_level = "Q8_0",
                               .modified_at = "2025-02-01T00:00:00Z"},
                     FakeModel{.name = "alpha:7b", .size = 20, .modified_at = "2025-01-01T00:00:00Z"}});
  EXPECT_EQ(invoke("ollama_list"),
            R"([{"name":"zeta:1b","size":10,"family":"llama","parameter_size":"1B","quantization":"Q8_0",)"
            R"("modified_at":"2025-02-01T00:00:00Z"},)"
            R"({"name":"alpha:7b","size":20,"family":"","parameter_size":"","quantization":"",)"
            R"("modified_at":"2025-01-01T00:00:00Z"}])");
  EXPECT_EQ(server.http().requests_to("GET", "/api/tags").back().body, "");

  // An entry with just a name and a size, and further down an answer without a models list, still
  // count as success.
  server.http().reply("GET", "/api/tags", Reply::json(200, R"({"models":[{"name":"bare","size":5}]})"));
  EXPECT_EQ(
      invoke("ollama_list"),
      R"([{"name":"bare","size":5,"family":"","parameter_size":"","quantization":"","modified_at":""}])");

  server.http().reply("GET", "/api/tags", Reply::json(200, "{}"));
  EXPECT_EQ(invoke("ollama_list"), "[]");
}

TEST_F(OllamaCommands, PsPassesTheServersAnswerOnWhole) {
  // new_field comes through although nothing here knows it, so members added by a server are not
  // lost; keys come out in byte order, as nlohmann writes them.
  server.set_ps(json::parse(
      R"({"models":[{"name":"qwen3:4b","size":5,"size_vram":3,"new_field":{"z":1,"a":[1.5]}}]})"));
  EXPECT_EQ(invoke("ollama_ps"),
            R"({"models":[{"name":"qwen3:4b","new_field":{"a":[1.5],"z":1},"size":5,"size_vram":3}]})");
  server.http().reply("GET", "/api/ps", Reply::json(200, "[1,null]"));
  EXPECT_EQ(invoke("ollama_ps"), "[1,null]");
}

TEST_F(OllamaCommands, CapabilitiesOfOneModel) {
  server.set_models({FakeModel{.name = "llava:7b", .capabilities = {"completion", "vision"}}});
  EXPECT_EQ(invoke("ollama_capabilities", {{"model", "llava:7b"}}), R"(["completion","vision"])");
  EXPECT_EQ(invoke("ollama_capabilities", {{"model", "other"}}).error(),
            R"(Ollama 404 Not Found: model "other" not found, try pulling it first)");

  // Counted before the bad calls: a model that is absent or not a string must fail without a
  // request being sent.
  const auto requests = server.http().requests().size();
  EXPECT_FALSE(invoke("ollama_capabilities"));
  EXPECT_FALSE(invoke("ollama_capabilities", {{"model", 5}}));
  EXPECT_EQ(server.http().requests().size(), requests);
}

TEST_F(OllamaCommands, FailuresNameTheStatusTheDecodingOrTheConnection) {
  server.http().reply("GET", "/api/tags", Reply::json(500, R"({"error":"disk full"})"));
  EXPECT_EQ(invoke("ollama_list").error(), "Ollama 500 Internal Server Error: disk full");
  // Status 200 with a body that is no JSON is a decoding failure, so the text names no Ollama
  // status.
  server.http().reply("GET", "/api/ps", Reply::text(200, "<html>"));
  const auto broken = invoke("ollama_ps");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Ответ сервера не разобран: Неверный JSON в строке 1, столбце ")) << broken.error();

  state.settings.ollama_url = closed_address();
  // The model argument lets ollama_capabilities get past its argument check and reach the
  // connection; the other two are given it as well and still fail on the connection.
  for (const auto* name : {"ollama_list", "ollama_ps", "ollama_capabilities"}) {
    const auto down = invoke(name, {{"model", "m"}});
    ASSERT_FALSE(down) << name;
    EXPECT_TRUE(down.error().starts_with("Couldn't connect to server")) << name << ": " << down.error();
  }
}

}  // namespace
