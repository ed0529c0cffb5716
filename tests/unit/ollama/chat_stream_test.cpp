/*
 * Runs whole chat rounds through stream_ollama_chat against a fake server and checks the gathered
 * reply, the events sent on the way and the bodies the server received. A test first scripts the
 * answer, then builds the body with request() and calls run(), which hands over the fixture's
 * state and cancel flag. Events go to whatever state.app_handle points at, by default the
 * fixture's recorder; some tests put a recorder or host of their own there.
 */
#include "ollama/chat_stream.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "app/headless_host.hpp"
#include "build_paths.hpp"
#include "ollama/server_endpoint.hpp"
#include "server_fixture.hpp"
#include "util/http_client.hpp"
#include "util/json_reader.hpp"

namespace {

using namespace std::chrono_literals;
using norvala::ollama::effective_keep_alive;
using norvala::ollama::kToolsUnsupportedNotice;
using norvala::ollama::ollama_options;
using norvala::ollama::OllamaChatRequest;
using norvala::ollama::stream_ollama_chat;
using norvala::ollama::StreamReply;
using norvala::testing::Chunk;
using norvala::testing::chunks_at;
using norvala::testing::EventRecorder;
using norvala::testing::FakeAnswer;
using norvala::testing::Gate;
using norvala::testing::Reply;
namespace ndjson = norvala::testing::ndjson;
using nlohmann::json;

class ChatStream : public norvala::ollama::test::ServerTest {
 protected:
  // Options and keep_alive are worked out from state.settings at this moment, so a test must
  // change the settings before calling this.
  OllamaChatRequest request(json extra = json::object()) {
    json body = {{"model", "qwen3:4b"},
                 {"messages", json::array({{{"role", "user"}, {"content", "Привет"}}})},
                 {"stream", true},
                 {"options", ollama_options(state.settings, 8)},
                 {"keep_alive", effective_keep_alive(state.settings)}};
    // Replaces members at the top level only: an extra messages list takes the place of the
    // default one instead of being merged into it.
    body.update(extra);
    return body;
  }

  norvala::Result<StreamReply> run(OllamaChatRequest body, std::int64_t chat_id = 7) {
    return stream_ollama_chat(std::move(body), state, cancel, chat_id);
  }

  std::vector<std::string> token_payloads() const { return token_payloads(events); }

  static std::vector<std::string> token_payloads(const EventRecorder& recorder) {
    std::vector<std::string> payloads;
    for (const auto& event : recorder.events_named("chat-token")) payloads.push_back(event.payload);
    return payloads;
  }

  void stream_body(std::vector<Chunk> chunks, bool cut_off = false) {
    auto reply = Reply::stream(std::move(chunks));
    reply.cut_off = cut_off;
    server.http().reply("POST", "/api/chat", std::move(reply));
  }

  // Atomic because a stopper thread raises it while the round on the test's thread is reading it.
  std::atomic<bool> cancel{false};
};

TEST_F(ChatStream, GathersTheRoundAndForwardsEveryPieceAtOnce) {
  FakeAnswer answer;
  answer.thinking = {"Hmm", "…"};
  answer.content = {"При", "вет", "!"};
  answer.tool_calls = json::parse(R"([{"function":{"name":"open_app","arguments":{"name":"calc"}}}])");
  answer.eval_count = 42;
  answer.eval_duration = 1'234'567'890;
  answer.prompt_eval_count = 17;
  server.script_chat({answer});

  const auto reply = run(request(), 7);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "Привет!");
  EXPECT_EQ(reply->thinking, "Hmm…");
  ASSERT_EQ(reply->tool_calls.size(), 1u);
  EXPECT_EQ(reply->tool_calls[0].dump(), R"({"function":{"arguments":{"name":"calc"},"name":"open_app"}})");
  EXPECT_EQ(reply->eval_count, 42u);
  EXPECT_EQ(reply->eval_duration, 1'234'567'890u);
  EXPECT_EQ(reply->prompt_eval_count, 17u);
  // This kind of round leaves both of these unset, even after a done line.
  EXPECT_EQ(reply->stop_reason, "");
  EXPECT_FALSE(reply->anthropic_content);

  // The tool-call line and the final line carry no text and send nothing.
  EXPECT_EQ(token_payloads(), (std::vector<std::string>{
                                  R"({"chat_id":7,"content":"","thinking":"Hmm"})",
                                  R"({"chat_id":7,"content":"","thinking":"…"})",
                                  R"({"chat_id":7,"content":"При","thinking":""})",
                                  R"({"chat_id":7,"content":"вет","thinking":""})",
                                  R"({"chat_id":7,"content":"!","thinking":""})",
                              }));
  for (const auto& event : events.events()) EXPECT_EQ(event.target, "all");
}

// The event lines of a whole round as the headless host writes them, against the recording of
// what it has always written: the same events, in the same order, byte for byte.
TEST_F(ChatStream, TheHostWritesTheRecordedEventLines) {
  FakeAnswer answer;
  answer.thinking = {"Думаю", " \"в кавычках\"", "\t\\"};
  // The 40 pieces cycle through three kinds: i = 0 gives the Cyrillic word, 1 the word with a
  // newline that must be escaped, 2 the four-byte emoji, and 3 starts over.
  for (int i = 0; i < 40; ++i) answer.content.push_back(i % 3 == 0 ? " слово" : i % 3 == 1 ? " word\n" : "😀");
  // Three letters and a lone 0xFF byte, which is not valid UTF-8, so the recording also fixes how
  // such text is written.
  answer.content.push_back(std::string("bad\xff", 4));
  answer.tool_calls = json::parse(R"([{"function":{"name":"open_app","arguments":{"name":"calc"}}}])");
  answer.lines_per_chunk = 7;
  server.script_chat({answer});
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  norvala::app::HeadlessHost host(out);
  state.app_handle = &host;
  const auto reply = run(request(), 7);
  ASSERT_TRUE(reply) << reply.error();
  // Reading has to start at the front of the file the host has just written, and C wants a flush
  // or a seek between writing and reading one stream.
  std::fflush(out);
  std::rewind(out);
  std::string written;
  // c is an int so that EOF stays distinct from a 0xFF byte; the cast back to char comes only
  // after that check.
  for (int c; (c = std::fgetc(out)) != EOF;) written += static_cast<char>(c);
  std::fclose(out);
  std::ifstream recorded(std::filesystem::path(NORVALA_SOURCE_DIR) / "tests/unit/ollama/golden/chat_round_events.jsonl",
                         std::ios::binary);
  EXPECT_EQ(written, std::string(std::istreambuf_iterator<char>(recorded), {}));
}

TEST_F(ChatStream, ToolCallsOfEveryTypeAreKeptInArrivalOrder) {
  // The middle line has an object where the list belongs and adds nothing; the lists before and
  // after are appended, giving 2 + 2 = 4 entries, with null and a plain string kept as they came.
  stream_body({{.data = ndjson::chat_tool_calls_line(json::parse(R"([{"function":{"name":"a"}},"odd"])")) +
                        R"({"message":{"tool_calls":{"not":"an array"}}})"
                        "\n" +
                        ndjson::chat_tool_calls_line(json::parse(R"([null,{"id":"c3"}])"))}});
  const auto reply = run(request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(json(reply->tool_calls).dump(), R"([{"function":{"name":"a"}},"odd",null,{"id":"c3"}])");
  EXPECT_TRUE(token_payloads().empty());
}

struct BodyCase {
  const char* name;
  std::uint32_t num_ctx;
  std::uint32_t num_thread;
  bool energy_saver;
  bool cpu_only;
  const char* keep_alive;
  json extra;
  const char* expected;
};

// The body leaves exactly as the caller built it: held values, so keys in byte order.
TEST_F(ChatStream, SendsTheBodyAsBuiltForEverySetting) {
  const json images_message = {{"role", "user"}, {"content", "что на фото?"}, {"images", {"iVBORw0KGgo="}}};
  const json tool =
      json::parse(R"({"type":"function","function":{"name":"f","parameters":{"type":"object"}}})");
  server.script_chat({FakeAnswer{.content = {"ok"}}});
  // num_thread 0 leaves the option out and cpu_only adds num_gpu 0. The energy-saver row sets
  // keep_alive to 1h but expects 30s, and expects num_thread 4 though the setting is 0. An empty
  // keep_alive is still sent, as an empty string.
  const BodyCase cases[] = {
      {"defaults", 8192, 0, false, false, "5m", json::object(),
       R"({"keep_alive":"5m","messages":[{"content":"Привет","role":"user"}],"model":"qwen3:4b",)"
       R"("options":{"num_ctx":8192},"stream":true})"},
      {"threads and cpu only", 4096, 6, false, true, "10m", json::object(),
       R"({"keep_alive":"10m","messages":[{"content":"Привет","role":"user"}],"model":"qwen3:4b",)"
       R"("options":{"num_ctx":4096,"num_gpu":0,"num_thread":6},"stream":true})"},
      {"energy saver", 8192, 0, true, false, "1h", json::object(),
       R"({"keep_alive":"30s","messages":[{"content":"Привет","role":"user"}],"model":"qwen3:4b",)"
       R"("options":{"num_ctx":8192,"num_thread":4},"stream":true})"},
      {"empty keep alive, think and tools",
       8192,
       0,
       false,
       false,
       "",
       {{"think", true}, {"tools", {tool}}},
       R"({"keep_alive":"","messages":[{"content":"Привет","role":"user"}],"model":"qwen3:4b",)"
       R"("options":{"num_ctx":8192},"stream":true,"think":true,)"
       R"("tools":[{"function":{"name":"f","parameters":{"type":"object"}},"type":"function"}]})"},
      {"images",
       8192,
       0,
       false,
       false,
       "5m",
       {{"messages", {images_message}}},
       R"({"keep_alive":"5m","messages":[{"content":"что на фото?","images":["iVBORw0KGgo="],"role":"user"}],)"
       R"("model":"qwen3:4b","options":{"num_ctx":8192},"stream":true})"},
  };
  for (const auto& c : cases) {
    state.settings.num_ctx = c.num_ctx;
    state.settings.num_thread = c.num_thread;
    state.settings.energy_saver = c.energy_saver;
    state.settings.cpu_only = c.cpu_only;
    state.settings.keep_alive = c.keep_alive;
    ASSERT_TRUE(run(request(c.extra))) << c.name;
    const auto received = server.http().requests_to("POST", "/api/chat").back();
    EXPECT_EQ(received.body, c.expected) << c.name;
    EXPECT_EQ(received.header("Content-Type"), "application/json") << c.name;
  }
}

TEST_F(ChatStream, LinesAndCharactersSplitAcrossChunksAreJoinedBeforeReading) {
  const std::string first = ndjson::chat_line("Привет", "думаю");
  const std::string second = ndjson::chat_line("мир");
  const std::string body = first + second + ndjson::chat_done_line(2, 100, 3);
  const auto inside_character = first.find("ривет") + 1;  // between the two bytes of "р"
  // The first set cuts a character in two. The second cuts after one byte, just before the first
  // line's newline, and five bytes into the second line. The third falls inside "и", since "м"
  // takes two bytes and an offset of 3 is one byte into the next letter.
  for (const std::vector<std::size_t>& offsets : {std::vector<std::size_t>{inside_character},
                                                  {1, first.size() - 1, first.size() + 5},
                                                  {first.size() + second.find("мир") + 3}}) {
    EventRecorder recorder;
    state.app_handle = &recorder;
    stream_body(chunks_at(body, offsets));
    const auto reply = run(request());
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->content, "Приветмир");
    EXPECT_EQ(reply->thinking, "думаю");
    EXPECT_EQ(reply->eval_count, 2u);
    // Events follow lines, not chunks: content and thinking on one line share one event, and the
    // done line adds none.
    EXPECT_EQ(token_payloads(recorder),
              (std::vector<std::string>{R"({"chat_id":7,"content":"Привет","thinking":"думаю"})",
                                        R"({"chat_id":7,"content":"мир","thinking":""})"}));
  }
}

TEST_F(ChatStream, LinesThatAreNotJsonAreSkippedAndAnUnterminatedTailIgnored) {
  stream_body({{.data = "\n\r\nnot json\n{\"message\":{\"content\":\n" + ndjson::chat_line("a") +
                        "\xff\xfe\n" + "[1,2]\n\"text\"\n" + ndjson::chat_line("b") +
                        R"({"done":true,"eval_count":5.0,"eval_duration":1e3,"prompt_eval_count":-2})"
                        "\n" +
                        R"({"message":{"content":"never"}})"}});
  const auto reply = run(request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "ab");
  EXPECT_EQ(reply->eval_count, 0u);
  EXPECT_EQ(reply->eval_duration, 0u);
  EXPECT_EQ(reply->prompt_eval_count, 0u);
  EXPECT_EQ(token_payloads().size(), 2u);
}

TEST_F(ChatStream, ALaterDoneLineOverwritesTheCountsAndReadingGoesOn) {
  // The counts are replaced, not added up: eval_count ends as 4, not 1 + 4 = 5. The text between
  // the two done lines shows that done does not stop the reading.
  stream_body({{.data = ndjson::chat_done_line(1, 2, 3) + ndjson::chat_line("more") +
                        ndjson::chat_done_line(4, 5, 6)}});
  const auto reply = run(request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "more");
  EXPECT_EQ(reply->eval_count, 4u);
  EXPECT_EQ(reply->eval_duration, 5u);
  EXPECT_EQ(reply->prompt_eval_count, 6u);
}

TEST_F(ChatStream, AnErrorLineEndsTheRoundAfterItsTokensWereSent) {
  FakeAnswer answer;
  answer.content = {"one", "two"};
  answer.stream_error = "model runner has unexpectedly stopped";
  server.script_chat({answer});
  // The caller gets the error in place of the gathered "onetwo", although both tokens have already
  // gone out as events.
  const auto reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "model runner has unexpectedly stopped");
  EXPECT_EQ(token_payloads().size(), 2u);
}

TEST_F(ChatStream, ABrokenConnectionFailsWithTheClientsText) {
  stream_body({{.data = ndjson::chat_line("partial")}}, true);
  const auto reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().empty());
  // The "Ollama" prefix goes with answers that carry an error status; a lost connection has none
  // and keeps the HTTP client's own wording.
  EXPECT_FALSE(reply.error().starts_with("Ollama"));
  EXPECT_EQ(token_payloads().size(), 1u);
}

// The server refuses first, with status and message, and would answer "ok" second, so the number
// of requests shows whether a retry took place.
struct RetryCase {
  const char* name;
  int status;
  const char* message;
  json extra;
  // The members the second request lacks; empty: there is none.
  std::vector<std::string> dropped;
  // True in the rows that drop tools; losing think is not announced.
  bool notice;
  const char* error;  // the call's error, "" for success
};

TEST_F(ChatStream, RetriesOnceWithoutTheMemberTheRefusalNames) {
  const json tools = json::array({{{"type", "function"}}});
  // A retry needs both a refusal that names the member and a body that has it. A think that is
  // false is dropped too, an upper-case TOOLS matches, and when both are named and sent, think
  // goes while tools stay. The rows that name an unsent member, and the unknown model, end with
  // the refusal as the error.
  const RetryCase cases[] = {
      {"think named",
       400,
       R"("registry.ollama.ai/library/gemma3:4b" does not support thinking)",
       {{"think", true}, {"tools", tools}},
       {"think"},
       false,
       ""},
      {"think false still dropped",
       400,
       "think value not supported",
       {{"think", false}},
       {"think"},
       false,
       ""},
      {"tools named",
       400,
       R"(registry.ollama.ai/library/gemma2:2b does not support tools)",
       {{"tools", tools}},
       {"tools"},
       true,
       ""},
      {"full unicode lower-casing", 400, "МОДЕЛЬ НЕ ЗНАЕТ TOOLS", {{"tools", tools}}, {"tools"}, true, ""},
      {"both named, think wins",
       400,
       "no think, no tools",
       {{"think", true}, {"tools", tools}},
       {"think"},
       false,
       ""},
      {"tools named but none sent",
       400,
       "does not support tools",
       json::object(),
       {},
       false,
       "Ollama 400 Bad Request: does not support tools"},
      {"think named but none sent",
       400,
       "does not support thinking",
       {{"tools", tools}},
       {},
       false,
       "Ollama 400 Bad Request: does not support thinking"},
      {"unknown model",
       404,
       R"(model "nope" not found, try pulling it first)",
       {{"think", true}},
       {},
       false,
       R"(Ollama 404 Not Found: model "nope" not found, try pulling it first)"},
  };
  for (const auto& c : cases) {
    EventRecorder recorder;
    state.app_handle = &recorder;
    FakeAnswer refusal;
    refusal.status = c.status;
    refusal.error = c.message;
    FakeAnswer answer;
    answer.content = {"ok"};
    server.script_chat({refusal, answer});
    // Requests pile up over the rows, so those of this row sit at before and, if there is a retry,
    // before + 1.
    const auto before = server.bodies("POST", "/api/chat").size();

    const auto first_body = request(c.extra);
    const auto reply = run(first_body, 12);
    const auto bodies = server.bodies("POST", "/api/chat");
    if (c.dropped.empty()) {
      ASSERT_FALSE(reply) << c.name;
      EXPECT_EQ(reply.error(), c.error) << c.name;
      EXPECT_EQ(bodies.size(), before + 1) << c.name;
    } else {
      ASSERT_TRUE(reply) << c.name << ": " << reply.error();
      EXPECT_EQ(reply->content, "ok") << c.name;
      ASSERT_EQ(bodies.size(), before + 2) << c.name;
      auto expected = first_body;
      for (const auto& key : c.dropped) expected.erase(key);
      EXPECT_EQ(bodies[before + 1], expected) << c.name;
    }
    const auto notices = recorder.events_named("chat-notice");
    if (c.notice) {
      ASSERT_EQ(notices.size(), 1u) << c.name;
      // Doubled braces are fmt's escapes for single ones. The notice goes in unescaped, so this
      // comparison holds only while its text has nothing JSON would escape.
      EXPECT_EQ(notices[0].payload, fmt::format(R"({{"chat_id":12,"text":"{}"}})", kToolsUnsupportedNotice));
      EXPECT_EQ(recorder.events().front().name, "chat-notice") << c.name;
    } else {
      EXPECT_TRUE(notices.empty()) << c.name;
    }
  }
}

TEST_F(ChatStream, ThereIsNoThirdAttempt) {
  FakeAnswer think_refusal{.status = 400, .error = "does not support thinking"};
  FakeAnswer tools_refusal{.status = 400, .error = "does not support tools"};
  server.script_chat({think_refusal, tools_refusal});
  // The retry drops think but still holds tools, which the second refusal names; even so the round
  // ends with that refusal, and no notice goes out.
  const auto reply = run(request({{"think", true}, {"tools", json::array()}}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "Ollama 400 Bad Request: does not support tools");
  EXPECT_EQ(server.bodies("POST", "/api/chat").size(), 2u);
  EXPECT_TRUE(events.events().empty());
}

TEST_F(ChatStream, AServerThatIsDownGivesTheClientsText) {
  state.settings.ollama_url = closed_address();
  const auto reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with("Couldn't connect to server")) << reply.error();
}

TEST_F(ChatStream, CancelBetweenChunksEndsQuietlyWithWhatWasGathered) {
  const auto gate = std::make_shared<Gate>();
  // Three lines share one chunk and the fourth waits behind the gate with the done line, so its
  // counts are still unread when the flag goes up.
  stream_body({{.data = ndjson::chat_line("a") + ndjson::chat_line("b") + ndjson::chat_line("c")},
               {.data = ndjson::chat_line("d") + ndjson::chat_done_line(4, 4, 4), .gate = gate}});
  std::thread stopper([&] {
    events.wait_for("chat-token", 10s, 3);
    // The flag must be up before the gate opens; otherwise line d could be read and the content
    // would be "abcd".
    cancel = true;
    gate->open();
  });
  const auto reply = run(request());
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a
  // joinable thread would terminate the process.
  stopper.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "abc");
  EXPECT_EQ(reply->eval_count, 0u);
  EXPECT_EQ(token_payloads().size(), 3u);
}

// The gate never opens: only the cancel flag can end the wait.
TEST_F(ChatStream, CancelDuringAStallIsNoticed) {
  const auto gate = std::make_shared<Gate>();
  stream_body({{.data = ndjson::chat_line("a")}, {.data = ndjson::chat_line("b"), .gate = gate}});
  std::thread stopper([&] {
    // The first token proves that the round has read chunk one, so what remains is the wait for
    // the next.
    events.wait_for("chat-token", 10s);
    cancel = true;
  });
  const auto reply = run(request());
  stopper.join();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "a");
  gate->open();
}

TEST_F(ChatStream, CancelledBeforeTheFirstAnswerGivesAnEmptyRound) {
  // Set before run(), the flag still gives a success with nothing in it, not an error.
  cancel = true;
  const auto reply = run(request());
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(reply->content, "");
  EXPECT_TRUE(events.events().empty());
}

}  // namespace

namespace {

using norvala::testing::FakeModelServer;

// Hostile answers end the round with a clear error; the tokens before them stay sent.
TEST_F(ChatStream, HostileAnswersEndTheRoundWithTheirError) {
  // The chunk reader reports the depth as an error on the line, which ends the round just as an
  // error line from the server does.
  server.script_chat({FakeAnswer{.content = {"a"}, .tool_call_depth = 65'000}});
  auto reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), norvala::util::kJsonTooDeep);
  EXPECT_EQ(token_payloads().size(), 1u);

  server.http().reply("POST", "/api/chat", FakeModelServer::endless_line());
  reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), norvala::util::http::kLineTooLong);

  server.http().reply("POST", "/api/chat", FakeModelServer::endless_error_body());
  // The kept part of the body stops before its JSON closes, so the raw text follows the status
  // instead of the error member's value.
  reply = run(request());
  ASSERT_FALSE(reply);
  EXPECT_TRUE(reply.error().starts_with(R"(Ollama 500 Internal Server Error: {"error":"eee)")) << reply.error().substr(0, 80);
  // Twice the limit leaves room for the status text in front of the kept body.
  EXPECT_LT(reply.error().size(), 2 * norvala::util::http::kMaxErrorBodyBytes);
}

// Deep but within the limit, a tool call arrives whole.
TEST_F(ChatStream, AToolCallAtTheDepthLimitIsKept) {
  // 507 is also the deepest nesting of arguments the chunk tests let through; here it goes through
  // the whole stream.
  server.script_chat({FakeAnswer{.tool_call_depth = 507}});
  const auto reply = run(request());
  ASSERT_TRUE(reply) << reply.error();
  ASSERT_EQ(reply->tool_calls.size(), 1u);
  EXPECT_EQ(reply->tool_calls[0]["function"]["name"], "remember");
}

}  // namespace
