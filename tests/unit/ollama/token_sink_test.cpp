/*
 * Checks which event a piece of model output becomes, given the sink's chat id and request id. The
 * helper makes one emit_token call against a fresh state and recorder and hands back pairs of name
 * and payload, so an expectation sees that call alone.
 */
#include "ollama/token_sink.hpp"

#include <gtest/gtest.h>

#include "state/app_state.hpp"
#include "support/event_recorder.hpp"

namespace {

using norvala::ollama::emit_token;
using norvala::ollama::TokenSink;
using norvala::testing::RecordedEvent;

std::vector<std::pair<std::string, std::string>> emitted(const TokenSink& sink, std::string_view content,
                                                         std::string_view thinking) {
  norvala::testing::EventRecorder events;
  norvala::state::AppState state;
  state.app_handle = &events;
  emit_token(state, sink, content, thinking);
  std::vector<std::pair<std::string, std::string>> seen;
  for (const RecordedEvent& event : events.events()) seen.emplace_back(event.name, event.payload);
  return seen;
}

using Events = std::vector<std::pair<std::string, std::string>>;

TEST(TokenSink, AChatGetsEveryPieceARequestOnlyAnswerText) {
  // An id of -1 still counts as a chat, and even empty pieces are sent to it.
  EXPECT_EQ(emitted({.chat_id = -1}, "", ""),
            (Events{{"chat-token", R"({"chat_id":-1,"content":"","thinking":""})"}}));
  // With both ids set the chat wins and the request gets no event.
  EXPECT_EQ(emitted({.chat_id = 3, .req_id = "r1"}, "a\"b", "t"),
            (Events{{"chat-token", R"({"chat_id":3,"content":"a\"b","thinking":"t"})"}}));
  EXPECT_EQ(emitted({.req_id = "r1"}, "Привет", "t"),
            (Events{{"complete-token", R"({"content":"Привет","req_id":"r1"})"}}));
  // A request drops the thinking text, so nothing is left to send.
  EXPECT_EQ(emitted({.req_id = "r1"}, "", "only reasoning"), Events{});
  EXPECT_EQ(emitted({}, "text", "t"), Events{});
}

TEST(TokenSink, InvalidUtf8FromACallerIsReplacedNotThrown) {
  // The byte ff cannot occur in UTF-8 and comes out as U+FFFD, the bytes ef bf bd.
  EXPECT_EQ(emitted({.chat_id = 1}, "a\xff", ""),
            (Events{{"chat-token", "{\"chat_id\":1,\"content\":\"a\xef\xbf\xbd\",\"thinking\":\"\"}"}}));
}

}  // namespace
