#include "ollama/chat_chunk.hpp"

#include <gtest/gtest.h>

namespace {

using norvala::ollama::parse_chat_chunk;

TEST(ChatChunk, ReadsTextsToolCallsAndTheDoneCounts) {
  const auto chunk =
      parse_chat_chunk(R"({"model":"m","message":{"role":"assistant","content":"Привет","thinking":"hm",)"
                       R"("tool_calls":[{"function":{"name":"f","arguments":{"a":1}}},7]},"done":true,)"
                       R"("eval_count":12,"eval_duration":3400,"prompt_eval_count":5,"total_duration":9})"
                       "\r\n");
  ASSERT_TRUE(chunk);
  EXPECT_FALSE(chunk->error);
  EXPECT_EQ(chunk->content, "Привет");
  EXPECT_EQ(chunk->thinking, "hm");
  ASSERT_EQ(chunk->tool_calls.size(), 2u);
  EXPECT_EQ(chunk->tool_calls[0].dump(), R"({"function":{"arguments":{"a":1},"name":"f"}})");
  EXPECT_EQ(chunk->tool_calls[1], 7);
  EXPECT_TRUE(chunk->done);
  EXPECT_EQ(chunk->eval_count, 12u);
  EXPECT_EQ(chunk->eval_duration, 3400u);
  EXPECT_EQ(chunk->prompt_eval_count, 5u);
}

TEST(ChatChunk, MembersOfAnotherTypeCountAsAbsent) {
  const auto chunk = parse_chat_chunk(
      R"({"error":5,"message":{"content":3,"thinking":null,"tool_calls":{"a":1}},"done":true,)"
      R"("eval_count":12.0,"eval_duration":-4,"prompt_eval_count":"5"})");
  ASSERT_TRUE(chunk);
  EXPECT_FALSE(chunk->error);
  EXPECT_EQ(chunk->content, "");
  EXPECT_EQ(chunk->thinking, "");
  EXPECT_TRUE(chunk->tool_calls.empty());
  EXPECT_TRUE(chunk->done);
  EXPECT_EQ(chunk->eval_count, 0u);
  EXPECT_EQ(chunk->eval_duration, 0u);
  EXPECT_EQ(chunk->prompt_eval_count, 0u);

  const auto exponent = parse_chat_chunk(R"({"done":true,"eval_count":1e2})");
  ASSERT_TRUE(exponent);
  EXPECT_EQ(exponent->eval_count, 0u);

  const auto not_true = parse_chat_chunk(R"({"done":"true","eval_count":3})");
  ASSERT_TRUE(not_true);
  EXPECT_FALSE(not_true->done);
}

TEST(ChatChunk, ATextErrorIsKept) {
  const auto chunk = parse_chat_chunk(R"({"error":"model runner crashed"})");
  ASSERT_TRUE(chunk);
  EXPECT_EQ(chunk->error, "model runner crashed");
}

TEST(ChatChunk, LinesThatAreNotOneJsonDocumentAreRefused) {
  for (const char* line : {"", "\n", "\r\n", "{\"message\":", "data: {}", "{} {}", "\xff\n"}) {
    EXPECT_FALSE(parse_chat_chunk(line)) << line;
  }
  EXPECT_TRUE(parse_chat_chunk("  [1]  \n"));
  EXPECT_TRUE(parse_chat_chunk("\"text\"\n"));
}

}  // namespace
