/*
 * Drives the ai_complete and ai_json commands through the host, with one fake server for local
 * models and one for the cloud, and compares replies, events and request bodies. A model name
 * starting with cloud: goes to the cloud server, other names to the local one. ai_complete sends
 * its tokens between two gen-status events and replies with the joined text, while ai_json sends
 * no events and replies with the parsed value. events() hands over what came since its last call,
 * so the checks must follow the order of the commands.
 */
#include "oneshot/completions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "command/argument_errors.hpp"
#include "ollama/completions.hpp"
#include "unit/cloud/cloud_host_test.hpp"

namespace norvala::oneshot {
namespace {

using Json = nlohmann::json;
using testing::FakeAnswer;
using testing::FakeCloudAnswer;
using testing::Reply;
using namespace std::chrono_literals;

constexpr std::string_view kCloudOff = "Облако выключено: разрешите интернет в Настройках → Конфиденциальность";

class CompletionsTest : public testing::CloudHostTest {
 protected:
  void SetUp() override {
    CloudHostTest::SetUp();
    local.set_models({{.name = "qwen3:4b"}});
  }

  // The default id is the same as in token(), so expected events match without naming it.
  std::optional<Json> complete(std::string model, std::string req_id = "r1") {
    return call("ai_complete", {{"reqId", req_id}, {"model", model}, {"system", "Ты переводчик"}, {"prompt", "Hi"}});
  }
  std::optional<Json> ask_json(std::string model) {
    return call("ai_json", {{"model", model}, {"system", "Схема"}, {"prompt", "Сцена"}});
  }

  static Json gen_status(bool active, const char* model) {
    return event("gen-status", {{"active", active}, {"model", model}});
  }
  static Json token(const char* content, const char* req_id = "r1") {
    return event("complete-token", {{"content", content}, {"req_id", req_id}});
  }
};

TEST_F(CompletionsTest, LocalCompletionStreamsBetweenGenStatus) {
  // Neither the thinking nor the empty piece becomes a token.
  local.script_chat({FakeAnswer{.thinking = {"hm"}, .content = {"При", "", "вет"}}});
  save_settings({{"default_model", "qwen3:4b"}, {"num_ctx", 2048}, {"keep_alive", "10m"}});
  // The empty model name falls back to default_model; num_ctx and keep_alive in the body come from
  // the settings too.
  EXPECT_EQ(ok(complete("")), "Привет");
  EXPECT_EQ(events(), (std::vector<Json>{gen_status(true, "qwen3:4b"), token("При"), token("вет"),
                                          gen_status(false, "qwen3:4b")}));
  const auto bodies = local.bodies("POST", "/api/chat");
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0], Json::parse(R"({"keep_alive":"10m","messages":[{"content":"Ты переводчик","role":"system"},
      {"content":"Hi","role":"user"}],"model":"qwen3:4b","options":{"num_ctx":2048},"stream":true,"think":false})"));
}

TEST_F(CompletionsTest, LocalRefusalsAndErrors) {
  // Refused once: the same body without `think`, and the pages see only the good stream.
  local.script_chat({FakeAnswer{.status = 400, .error = "think not supported"}, FakeAnswer{.content = {"ok"}}});
  EXPECT_EQ(ok(complete("qwen3:4b")), "ok");
  auto bodies = local.bodies("POST", "/api/chat");
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_FALSE(bodies[1].contains("think"));
  // Apart from think the two requests must be equal, so it is erased from the first before they
  // are compared.
  bodies[0].erase("think");
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_EQ(events(), (std::vector<Json>{gen_status(true, "qwen3:4b"), token("ok"), gen_status(false, "qwen3:4b")}));

  // Refused twice: the second refusal's text, no event.
  local.script_chat({FakeAnswer{.status = 404, .error = "model 'missing' not found"}});
  // The single scripted refusal serves both tries, as the last scripted answer is repeated.
  EXPECT_EQ(error_of(complete("missing")), "Ollama 404 Not Found: model 'missing' not found");
  EXPECT_TRUE(events().empty());

  // An error line ends the command with its text, after the answer's end is announced.
  local.script_chat({FakeAnswer{.content = {"на"}, .stream_error = "out of memory"}});
  EXPECT_EQ(error_of(complete("qwen3:4b")), "out of memory");
  EXPECT_EQ(events(), (std::vector<Json>{gen_status(true, "qwen3:4b"), token("на"), gen_status(false, "qwen3:4b")}));

  // With no name and no default the command fails before gen-status goes out.
  save_settings({{"default_model", ""}});
  EXPECT_EQ(error_of(complete("")), ollama::kNoModelChosen);
  EXPECT_TRUE(events().empty());
}

TEST_F(CompletionsTest, CancelTaskStopsBothPaths) {
  // Both servers send one piece and then stall, so the commands end through the cancel and not by
  // themselves.
  Reply stalled_local = Reply::stream(testing::chunks_of_lines({testing::ndjson::chat_line("раз")}, 1));
  stalled_local.stall = true;
  local.http().reply("POST", "/api/chat", stalled_local);
  Reply stalled_cloud = testing::FakeOpenAiServer::stream({testing::sse::content("два")});
  stalled_cloud.stall = true;
  cloud.script_chat_replies({stalled_cloud});

  struct Case {
    const char* model;
    const char* answer;
  };
  for (const Case c : {Case{"qwen3:4b", "раз"}, Case{"cloud:gpt", "два"}}) {
    // Sent by hand because call() waits for the reply, and the cancel has to go out while this
    // command is still open.
    const int id = ++next_id;
    ASSERT_TRUE(host->send(Json{{"id", id},
                                {"cmd", "ai_complete"},
                                {"args", {{"reqId", "stop-me"}, {"model", c.model}, {"system", ""}, {"prompt", "x"}}}}
                               .dump()));
    // A token proves that the answer is under way, so the cancel meets a running task that already
    // has some text.
    ASSERT_TRUE(host->wait_for([](const Json& line) { return line.value("event", "") == "complete-token"; }, 30s))
        << c.model;
    // The task key is complete: followed by the request id.
    ok(call("cancel_task", {{"key", "complete:stop-me"}}));
    const auto reply = host->reply(id, 30s);
    // A cancel is no error: the reply is the text received so far.
    EXPECT_EQ(ok(reply), c.answer) << c.model;
    const auto rest = events();
    ASSERT_FALSE(rest.empty()) << c.model;
    EXPECT_EQ(rest.back(), gen_status(false, c.model)) << c.model;
  }
}

TEST_F(CompletionsTest, CloudCompletion) {
  cloud.script_chat({FakeCloudAnswer{.reasoning = {"думаю"}, .content = {"Bon", "jour"}, .completion_tokens = 2}});
  // The events carry the full name cloud:gpt, while the request below has the bare gpt. The
  // reasoning gives no token.
  EXPECT_EQ(ok(complete("cloud:gpt")), "Bonjour");
  EXPECT_EQ(events(), (std::vector<Json>{gen_status(true, "cloud:gpt"), token("Bon"), token("jour"),
                                          gen_status(false, "cloud:gpt")}));
  // Compared as text, so the order of the keys counts as well. No keep_alive or options go to the
  // cloud.
  EXPECT_EQ(cloud.chat_requests().back().body,
            R"({"messages":[{"content":"Ты переводчик","role":"system"},{"content":"Hi","role":"user"}],)"
            R"("model":"gpt","stream":true,"stream_options":{"include_usage":true}})");
  EXPECT_TRUE(local.http().requests().empty());

  save_settings({{"allow_internet", false}});
  EXPECT_EQ(error_of(complete("cloud:gpt")), kCloudOff);
  // This refusal comes after the start was announced, so both gen-status events still appear,
  // unlike with a missing model name.
  EXPECT_EQ(events(), (std::vector<Json>{gen_status(true, "cloud:gpt"), gen_status(false, "cloud:gpt")}));

  // A local model whose name only mentions the cloud stays local.
  local.set_models({{.name = "my-cloud:1b"}});
  // The prefix decides, and here cloud: begins at index 3. Hello! is what the fake server answers
  // when nothing is scripted.
  EXPECT_EQ(ok(complete("my-cloud:1b")), "Hello!");
}

TEST_F(CompletionsTest, LocalJson) {
  local.script_chat({FakeAnswer{.content = {"\n  {\"a\": [1, 2]}  \n"}}});
  save_settings({{"keep_alive", "3m"}, {"num_ctx", 16384}, {"num_thread", 3}});
  // White space around the value is allowed by JSON. Of the settings, keep_alive is passed on,
  // num_ctx goes out as 4096 though 16384 is set, and num_thread is left out.
  EXPECT_EQ(ok(ask_json("qwen3:4b")), Json::parse(R"({"a":[1,2]})"));
  EXPECT_EQ(local.http().requests_to("POST", "/api/chat").back().body,
            R"({"format":"json","keep_alive":"3m","messages":[{"content":"Схема","role":"system"},)"
            R"({"content":"Сцена","role":"user"}],"model":"qwen3:4b","options":{"num_ctx":4096,)"
            R"("num_predict":600,"temperature":0.1},"stream":false,"think":false})");

  struct Case {
    const char* name;
    Reply reply;
    // Empty when an error is expected; its text must then begin with error_start.
    std::optional<Json> value;
    std::string error_start;
  };
  // A missing or non-text content gives an empty object, but fences make the parse fail here. An
  // error field counts even with status 200. The last case has an empty error_start, which fits
  // every text, so it asks just for some error text.
  const Case cases[] = {
      {"fenced content is not cleaned", Reply::json(200, R"({"message":{"content":"```json\n{}\n```"}})"),
       std::nullopt, "JSON: "},
      {"no message", Reply::json(200, R"({"done":true})"), Json::object(), ""},
      {"content that is no text", Reply::json(200, R"({"message":{"content":5}})"), Json::object(), ""},
      {"an array", Reply::json(200, R"({"message":{"content":"[1,\"x\"]"}})"), Json::parse(R"([1,"x"])"), ""},
      {"an error text in a 2xx body", Reply::json(200, R"({"error":"model is loading"})"), std::nullopt,
       "model is loading"},
      {"a body that is no JSON", Reply::text(200, "<html>"), std::nullopt, ""},
  };
  for (const auto& c : cases) {
    local.http().reply("POST", "/api/chat", c.reply);
    const auto reply = ask_json("qwen3:4b");
    if (c.value) {
      EXPECT_EQ(ok(reply), *c.value) << c.name;
    } else {
      const auto error = error_of(reply);
      EXPECT_FALSE(error.empty()) << c.name;
      EXPECT_TRUE(error.starts_with(c.error_start)) << c.name << ": " << error;
    }
  }

  local.http().reply_in_turn("POST", "/api/chat",
                             {Reply::json(400, R"({"error":"think"})"),
                              Reply::json(200, R"({"message":{"content":"{\"ok\":true}"}})")});
  EXPECT_EQ(ok(ask_json("qwen3:4b")), (Json{{"ok", true}}));
  auto bodies = local.bodies("POST", "/api/chat");
  auto second = bodies.back();
  // Counted from the end, so the requests of the cases above do not matter.
  auto first = bodies[bodies.size() - 2];
  EXPECT_FALSE(second.contains("think"));
  first.erase("think");
  EXPECT_EQ(first, second);

  local.http().reply("POST", "/api/chat", Reply::json(404, R"({"error":"model '' not found"})"));
  // An empty name does not stop ai_json by itself: the request goes out and the server's error
  // comes back.
  EXPECT_EQ(error_of(ask_json("")), "Ollama 404 Not Found: model '' not found");
  EXPECT_TRUE(events().empty()) << "ai_json sends no event";
}

TEST_F(CompletionsTest, CloudJsonStripsFences) {
  struct Case {
    std::string answer;
    std::optional<Json> value;
  };
  // Fences are stripped from both ends, repeated ones too: the second case loses two opening marks
  // and six closing backticks. The word json must be in lower case, and text before the value is
  // not skipped, so the last two cases fail to parse.
  const Case cases[] = {
      {"```json\n{\"a\":1}\n```", Json{{"a", 1}}},
      {"  ```json```json\n[1,2]\n``````  ", Json::array({1, 2})},
      {"```\n{\"b\":2}\n```", Json{{"b", 2}}},
      {"\"text\"", Json("text")},
      {"```JSON\n{\"a\":1}\n```", std::nullopt},
      {"Вот: {\"a\":1}", std::nullopt},
  };
  for (const auto& c : cases) {
    cloud.script_chat({FakeCloudAnswer{.content = {c.answer}}});
    const auto reply = ask_json("cloud:gpt");
    if (c.value) {
      EXPECT_EQ(ok(reply), *c.value) << c.answer;
    } else {
      EXPECT_TRUE(error_of(reply).starts_with("JSON: ")) << c.answer;
    }
  }
  // The cloud request has no format field; a line added to the system prompt asks for JSON
  // instead. The answer is streamed even though the command replies once.
  EXPECT_EQ(cloud.chat_requests().back().body,
            R"({"messages":[{"content":"Схема\nОтвечай только JSON.","role":"system"},{"content":"Сцена","role":"user"}],)"
            R"("model":"gpt","stream":true,"stream_options":{"include_usage":true}})");
  EXPECT_TRUE(events().empty()) << "ai_json sends no event";
  EXPECT_TRUE(local.http().requests().empty());

  save_settings({{"allow_internet", false}});
  EXPECT_EQ(error_of(ask_json("cloud:gpt")), kCloudOff);
}

TEST_F(CompletionsTest, BadArgumentsGetTheDispatchersText) {
  // The arguments are checked first, so the missing prompt is reported and not the empty model.
  EXPECT_EQ(error_of(call("ai_complete", {{"reqId", "r"}, {"model", ""}, {"system", ""}})),
            command::invalid_args("prompt", "ai_complete", command::missing_key("ai_complete", "prompt")));
  EXPECT_EQ(error_of(call("ai_json", {{"model", "m"}, {"system", 1}, {"prompt", ""}})),
            command::invalid_args("system", "ai_json", command::invalid_type(1, "a string")));
  EXPECT_TRUE(local.http().requests().empty());
}

}  // namespace
}  // namespace norvala::oneshot
