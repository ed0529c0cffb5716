/*
 * Drives the OpenAI-compatible chat from a scripted byte stream to the finished reply. A test
 * scripts answers on the fake server, calls chat with a sink, and checks the reply against the
 * recorded requests and events. The sink decides who hears the stream: a chat_id yields chat-token
 * events, a req_id alone complete-token events, an empty sink none. Where a chat is stopped half
 * way, a helper thread sets the shared cancel flag and must be joined before the test returns.
 */
#include "cloud/openai_chat.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_config.hpp"
#include "cloud_fixture.hpp"
#include "support/fake_model_server.hpp"

namespace norvala::cloud::test {
namespace {

using Json = nlohmann::json;
using testing::Chunk;
using testing::FakeCloudAnswer;
using testing::FakeOpenAiServer;
using testing::Reply;
namespace sse = testing::sse;
using namespace std::chrono_literals;

const Json kTools = Json::array({{{"type", "function"}, {"function", {{"name", "remember"}}}}});

class OpenAiChatTest : public CloudTest {
 protected:
  void stream_lines(const std::vector<std::string>& lines, std::size_t per_chunk = 1) {
    server.script_chat_replies({FakeOpenAiServer::stream(lines, per_chunk)});
  }
};

// The internet switch is checked before the address, so the first case, where both are wrong,
// reports the switch. Whitespace alone counts as no address.
TEST_F(OpenAiChatTest, GateComesFirstAndSendsNothing) {
  struct Case {
    bool allow_internet;
    std::string url;
    std::string_view error;
  };
  const Case cases[] = {
      {false, "", kCloudOff},
      {false, server.url(), kCloudOff},
      {true, "", kNoCloudServer},
      {true, " \t\n ", kNoCloudServer},
  };
  for (const auto& c : cases) {
    state.settings.allow_internet = c.allow_internet;
    state.settings.cloud_url = c.url;
    const auto reply = chat({.chat_id = 1});
    ASSERT_FALSE(reply) << c.url;
    EXPECT_EQ(reply.error(), c.error) << c.url;
  }
  EXPECT_TRUE(server.http().requests().empty());
  EXPECT_TRUE(events.events().empty());
}

TEST_F(OpenAiChatTest, AddressKeyAndModelName) {
  struct Case {
    std::string url;
    std::string key;
    std::string base_url;
    std::string trimmed_key;
  };
  // Outer whitespace goes first and trailing slashes after it: the first address loses its spaces,
  // then both slashes, and ends in /v1.
  const Case cases[] = {
      {"  http://host:1/v1//  ", " sk-1 \n", "http://host:1/v1", "sk-1"},
      {"/", "", "", ""},
      {"http://host/v1", "", "http://host/v1", ""},
  };
  for (const auto& c : cases) {
    state.settings.cloud_url = c.url;
    state.settings.cloud_key = c.key;
    const auto endpoint = cloud_config(state);
    ASSERT_TRUE(endpoint) << endpoint.error();
    EXPECT_EQ(endpoint->base_url, c.base_url);
    EXPECT_EQ(endpoint->key, c.trimmed_key);
  }
  // Every leading cloud: is removed, while the bare word without its colon is an ordinary model
  // name.
  EXPECT_EQ(server_model_name("cloud:cloud:gpt-4o"), "gpt-4o");
  EXPECT_EQ(server_model_name("gpt-4o"), "gpt-4o");
  EXPECT_EQ(server_model_name("cloud"), "cloud");
  EXPECT_TRUE(is_anthropic("https://api.anthropic.com/v1"));
  EXPECT_FALSE(is_anthropic("https://API.ANTHROPIC.COM/v1"));
}

TEST_F(OpenAiChatTest, RequestCarriesTheBodyAndHeaders) {
  state.settings.cloud_url = "  " + server.url() + "//";
  state.settings.cloud_key = "  sk-test  ";
  // Three calls, three variations: tools passed on, an empty tools array that must leave the key
  // out of the body, and a blank key that must drop Authorization but keep the title.
  ASSERT_TRUE(chat({.chat_id = 1}, kTools, "cloud:cloud:gpt-4o"));
  ASSERT_TRUE(chat({.chat_id = 1}, Json::array(), "gpt-4o"));
  state.settings.cloud_key = " ";
  ASSERT_TRUE(chat({.chat_id = 1}));

  const auto requests = server.chat_requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].header("X-Title"), "Norvala");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Whole bodies can be compared as text because nlohmann::json writes object keys in alphabetical
  // order.
  EXPECT_EQ(requests[0].body,
            R"({"messages":[{"content":"Привет","role":"user"}],"model":"gpt-4o","stream":true,)"
            R"("stream_options":{"include_usage":true},"tools":[{"function":{"name":"remember"},"type":"function"}]})");
  EXPECT_EQ(requests[1].body,
            R"({"messages":[{"content":"Привет","role":"user"}],"model":"gpt-4o","stream":true,)"
            R"("stream_options":{"include_usage":true}})");
  EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[2].header("X-Title"), "Norvala");
}

TEST_F(OpenAiChatTest, RefusedRequestIsRetriedOnceWithoutToolsAndStreamOptions) {
  struct Case {
    const char* name;
    bool chat_sink;
    std::optional<Json> tools;
    bool notice;
  };
  const Case cases[] = {
      {"chat sink with tools", true, kTools, true},
      {"request sink with tools", false, kTools, false},
      {"chat sink without tools", true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // A new server and recorder for each case keep the counts below free of the previous case's
    // traffic.
    FakeOpenAiServer fresh;
    state.settings.cloud_url = fresh.url();
    testing::EventRecorder recorder;
    state.app_handle = &recorder;
    fresh.script_chat({FakeCloudAnswer{.status = 400, .body = R"({"error":{"message":"no tools"}})"},
                       FakeCloudAnswer{.content = {"Да"}}});
    const auto sink = c.chat_sink ? ollama::TokenSink{.chat_id = 7} : ollama::TokenSink{.req_id = "r1"};
    const auto reply = chat(sink, c.tools);
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->content, "Да") << c.name;

    auto bodies = fresh.chat_bodies();
    ASSERT_EQ(bodies.size(), 2u) << c.name;
    EXPECT_FALSE(bodies[1].contains("tools")) << c.name;
    EXPECT_FALSE(bodies[1].contains("stream_options")) << c.name;
    // Without the two dropped keys the first body must equal the second: the retry changes nothing
    // else.
    bodies[0].erase("tools");
    bodies[0].erase("stream_options");
    EXPECT_EQ(bodies[0], bodies[1]) << c.name;

    const auto notices = recorder.events_named("chat-notice");
    // The notice needs both a chat to show it in and tools that were given up; a retry that only
    // lost stream_options stays silent.
    ASSERT_EQ(notices.size(), c.notice ? 1u : 0u) << c.name;
    if (c.notice) {
      EXPECT_EQ(notices[0].payload,
                R"({"chat_id":7,"text":"Эта облачная модель не поддерживает инструменты — управление ПК недоступно."})");
      EXPECT_EQ(recorder.events().front().name, "chat-notice") << "told before the answer";
    }
  }
}

TEST_F(OpenAiChatTest, RefusalsAndFailuresEndWithTheirTexts) {
  struct Case {
    const char* name;
    std::vector<Reply> replies;
    std::string error;
    // Two when the refusal came as a status and the request was repeated, one when the error
    // arrived inside an accepted stream, which is not retried.
    std::size_t requests;
  };
  // After two refusals the second one's text is reported. It is error.message when that is a
  // string; otherwise, as with the number 5 or plain text, the raw body is quoted, and an empty
  // body leaves just the prefix.
  const Case cases[] = {
      {"message of the second refusal",
       {Reply::text(500, "first"), Reply::json(429, R"({"error":{"message":"Rate limit"}})")},
       "Norvala Cloud: Rate limit", 2},
      {"body that is not JSON", {Reply::text(401, "first"), Reply::text(401, "Unauthorized")},
       "Norvala Cloud: Unauthorized", 2},
      {"JSON without a message text",
       {Reply::text(404, "first"), Reply::json(404, R"({"error":{"message":5}})")},
       R"(Norvala Cloud: {"error":{"message":5}})", 2},
      {"empty refusal", {Reply::text(503, "first"), Reply::text(503, "")}, "Norvala Cloud: ", 2},
      {"error inside the stream",
       {FakeOpenAiServer::stream({sse::content("частично"), sse::error("Model overloaded"), sse::content("x")})},
       "Model overloaded", 1},
  };
  for (const auto& c : cases) {
    FakeOpenAiServer fresh;
    state.settings.cloud_url = fresh.url();
    fresh.script_chat_replies(c.replies);
    const auto reply = chat({.chat_id = 1}, kTools);
    ASSERT_FALSE(reply) << c.name;
    EXPECT_EQ(reply.error(), c.error) << c.name;
    EXPECT_EQ(fresh.chat_requests().size(), c.requests) << c.name;
  }
}

TEST_F(OpenAiChatTest, UnreachableServerAndBrokenStream) {
  std::string closed;
  {
    testing::LoopbackServer gone;
    closed = gone.url("/v1");
  }
  state.settings.cloud_url = closed;
  auto reply = chat({.chat_id = 1});
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Нет связи с сервером Norvala Cloud: ")) << reply.error();
  EXPECT_GT(reply.error().size(), std::string_view("Нет связи с сервером Norvala Cloud: ").size());

  state.settings.cloud_url = server.url();
  // Here the server was reached and the connection broke during the answer, so the chat fails,
  // despite the received A, with a text other than the no-connection one.
  Reply cut = FakeOpenAiServer::stream({sse::content("A")});
  cut.cut_off = true;
  server.script_chat_replies({cut});
  reply = chat({.chat_id = 1});
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().starts_with("Нет связи")) << reply.error();
  EXPECT_FALSE(reply.error().empty());
}

TEST_F(OpenAiChatTest, StreamLinesAreReadAsTheServerMeansThem) {
  // Only a, b and c survive. A missing space after data:, CRLF endings and an indented line are
  // accepted; comments, event lines, broken JSON and unusable choices are skipped. [DONE]x is no
  // terminator, as c still arrives after it, whereas the padded [DONE] ends the reading.
  stream_lines({
      "data:" + Json{{"choices", {{{"delta", {{"content", "a"}}}}}}}.dump() + "\n",
      ": keep-alive comment\n",
      "event: message\n",
      "data: " + Json{{"choices", {{{"delta", {{"content", "b"}}}}}}}.dump() + "\r\n",
      "data: not json\n",
      "data: [DONE]x\n",
      "data: {\"choices\":[]}\n",
      "data: {\"choices\":\"no\"}\n",
      "   data: " + Json{{"choices", {{{"delta", {{"content", "c"}}}}}}}.dump() + "  \n",
      "data:   [DONE] \r\n",
      sse::content("after the end"),
  });
  const auto reply = chat({.req_id = "r"});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "abc");
}

TEST_F(OpenAiChatTest, PiecesCutAcrossReadsArriveWhole) {
  const std::string body = sse::content("При") + sse::content("вет") + sse::done() + "data: {\"choices\"";
  // Cuts inside "data:", inside the two bytes of "р", inside the JSON and between "\n" and "\n".
  const auto first = body.find("data:") + 3;
  // A Cyrillic letter takes two bytes in UTF-8, so one byte past its start is the middle of it.
  // The text comes out whole only if the pieces are joined before they are decoded.
  const auto inside_char = body.find("р") + 1;
  const auto second = body.find("вет") + 1;
  std::vector<std::size_t> cuts = {first, inside_char, second, body.find("\n\n", second) + 1};
  std::ranges::sort(cuts);
  server.script_chat_replies({Reply::stream(testing::chunks_at(body, cuts), "text/event-stream")});
  const auto reply = chat({.chat_id = 3});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "Привет");
  const auto tokens = events.events_named("chat-token");
  // One event for each content line, however many reads it took.
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].json()["content"], "При");
  EXPECT_EQ(tokens[1].json()["content"], "вет");

  // Without a terminator the unterminated last line is not read.
  server.script_chat_replies({Reply::stream({Chunk{.data = sse::content("A") + "data: " +
                                                           Json{{"choices", {{{"delta", {{"content", "B"}}}}}}}.dump()}},
                                            "text/event-stream")});
  const auto cut = chat({.chat_id = 3});
  ASSERT_TRUE(cut) << cut.error();
  EXPECT_EQ(cut->content, "A");
}

TEST_F(OpenAiChatTest, ReasoningGoesToChatsOnly) {
  // Where a delta has both fields, reasoning_content wins; reasoning counts only in its absence.
  // The sink has both ids as well, and there the chat takes precedence.
  stream_lines({sse::delta({{"reasoning_content", "думаю"}, {"reasoning", "ignored"}}),
                sse::delta({{"reasoning", "ещё"}}), sse::content("Ответ"), sse::done()});
  auto reply = chat({.chat_id = 5, .req_id = "both"});
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->thinking, "думаюещё");
  EXPECT_EQ(reply->content, "Ответ");
  EXPECT_GT(reply->eval_duration, 0u);
  EXPECT_EQ(event_names(), (std::vector<std::string>{"chat-token", "chat-token", "chat-token"}));
  EXPECT_EQ(events.events()[0].payload, R"({"chat_id":5,"content":"","thinking":"думаю"})");

  testing::EventRecorder request_events;
  state.app_handle = &request_events;
  // The script is not renewed, so the same answer comes again, but a request sink is told only the
  // content.
  reply = chat({.req_id = "q1"});
  ASSERT_TRUE(reply) << reply.error();
  const auto sent = request_events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "complete-token");
  EXPECT_EQ(sent[0].payload, R"({"content":"Ответ","req_id":"q1"})");

  testing::EventRecorder silent;
  state.app_handle = &silent;
  reply = chat({});
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->content, "Ответ");
  EXPECT_TRUE(silent.events().empty());
}

TEST_F(OpenAiChatTest, TokenCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::uint64_t eval_count;
    std::uint64_t prompt_eval_count;
  };
  // The estimate counts characters, not bytes: "Привет мир" is 10 characters and 19 bytes, and 10
  // / 4 gives 2 where bytes would give 4. It also replaces a completion count of 0, though that
  // usage's prompt count is kept. A negative completion count discards the whole usage, so the
  // prompt's 8 becomes 0; a negative prompt count alone becomes 0 and leaves the 4 in force.
  const Case cases[] = {
      {"later usage replaces earlier",
       {sse::usage(3, 30), sse::content("abcdefgh"), sse::usage(9, 90), sse::done()}, 9, 90},
      {"no usage: characters / 4, prompt 0", {sse::content("Привет мир"), sse::done()}, 2, 0},
      {"completion 0: the estimate",
       {sse::content("abcdefgh"), sse::usage(0, 12), sse::done()}, 2, 12},
      {"prompt count that is no integer",
       {sse::content("x"), sse::data({{"usage", {{"completion_tokens", 4}, {"prompt_tokens", -1}}}}), sse::done()},
       4, 0},
      {"negative completion count ignored",
       {sse::content("abcd"), sse::data({{"usage", {{"completion_tokens", -4}, {"prompt_tokens", 8}}}}),
        sse::done()},
       1, 0},
  };
  for (const auto& c : cases) {
    stream_lines(c.lines);
    const auto reply = chat({});
    ASSERT_TRUE(reply) << c.name << ": " << reply.error();
    EXPECT_EQ(reply->eval_count, c.eval_count) << c.name;
    EXPECT_EQ(reply->prompt_eval_count, c.prompt_eval_count) << c.name;
  }
}

TEST_F(OpenAiChatTest, ToolCallFragmentsAreJoinedByIndex) {
  // Index 0 joins its name from rem and ember and its arguments from two halves that parse only
  // together. At index 3 the later id replaces the earlier. Index 1025 and the call without a name
  // are dropped. A fragment with no index opens an entry of its own, and arguments that are not
  // JSON become an empty object.
  stream_lines({
      sse::tool_call(0, "call_a", "rem", R"({"fa)"),
      sse::tool_call(0, std::nullopt, "ember", R"(ct":"кот"})"),
      sse::tool_call(3, "call_x", "first", "{}"),
      sse::tool_call(3, "call_y", std::nullopt, std::nullopt),
      sse::tool_call(1025, "huge", "absurd", "{}"),
      sse::tool_call(std::nullopt, "", "opened", "not json"),
      sse::tool_call(2, "no name", std::nullopt, "{}"),
      sse::done(),
  });
  const auto reply = chat({.chat_id = 1});
  ASSERT_TRUE(reply) << reply.error();
  // No text arrived, so there is nothing to time and nothing to estimate from.
  EXPECT_EQ(reply->eval_duration, 0u);
  EXPECT_EQ(reply->eval_count, 0u);
  EXPECT_EQ(Json(reply->tool_calls),
            Json::parse(R"([
              {"id":"call_a","function":{"name":"remember","arguments":{"fact":"кот"}}},
              {"id":"call_y","function":{"name":"first","arguments":{}}},
              {"id":"","function":{"name":"opened","arguments":{}}}])"));
}

TEST_F(OpenAiChatTest, StopReturnsWhatArrived) {
  Reply stalled = FakeOpenAiServer::stream({sse::content("Раз"), sse::content("два")});
  // The server sends both pieces and then goes quiet without ending the answer, so it takes the
  // stop to finish the chat.
  stalled.stall = true;
  server.script_chat_replies({stalled});
  std::thread stopper([this] {
    if (events.wait_for("chat-token", 10s, 2)) cancel = true;
  });
  const auto reply = chat({.chat_id = 1});
  // Joined before the assertion: ASSERT_TRUE returns on failure, and destroying a thread that is
  // still joinable ends the program.
  stopper.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "Раздва");

  // A gate after the first piece: the piece behind it is dropped once the stop is set.
  cancel = false;
  auto gate = std::make_shared<testing::Gate>();
  server.script_chat_replies({Reply::stream(
      {Chunk{.data = sse::content("A")}, Chunk{.data = sse::content("B") + sse::done(), .gate = gate}},
      "text/event-stream")});
  testing::EventRecorder second;
  // A new recorder, because events already holds tokens of the first chat and waiting on it would
  // return at once.
  state.app_handle = &second;
  std::thread opener([&] {
    // The flag is set before the gate opens, so B arrives after the stop. The gate opens even when
    // the wait times out; otherwise the server would go on holding B back.
    if (second.wait_for("chat-token", 10s)) cancel = true;
    gate->open();
  });
  const auto stopped = chat({.chat_id = 1});
  opener.join();
  ASSERT_TRUE(stopped) << stopped.error();
  EXPECT_EQ(stopped->content, "A");
}

}  // namespace
}  // namespace norvala::cloud::test
