/*
 * Checks how one line of a streamed chat answer becomes a chunk, mostly by holding
 * parse_chat_chunk against a plain nlohmann tree of the same line. The tree helper spells out the
 * rules in simple form, and the other tests pin results as literals, so a mistake shared by both
 * readers can still show. A line that is not one JSON document gives an empty optional, while a
 * line nested too deep gives a chunk whose error is set.
 */
#include "ollama/chat_chunk.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "util/json_reader.hpp"

namespace {

using norvala::ollama::OllamaChatChunk;
using norvala::ollama::parse_chat_chunk;
using nlohmann::json;

// The chunk as a tree built from the whole line gives it: what the reader must match.
std::optional<OllamaChatChunk> chunk_from_tree(std::string_view line) {
  const auto document = json::parse(line, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  const auto member = [](const json& object, const char* key) -> const json* {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    // nlohmann keeps the last value of a repeated key, so the reader under test must let a later
    // duplicate replace an earlier one, whatever its type.
    return it == object.end() ? nullptr : &*it;
  };
  const auto text = [](const json* value) {
    return value && value->is_string() ? value->get<std::string>() : std::string();
  };
  const auto count = [&](const char* key) -> std::uint64_t {
    const auto* value = member(document, key);
    // Only integers written without a sign, fraction or exponent pass: 12 counts, while 12.0, 1e2
    // and -4 give 0.
    return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
  };
  OllamaChatChunk chunk;
  if (const auto* error = member(document, "error"); error && error->is_string())
    chunk.error = error->get<std::string>();
  if (const auto* message = member(document, "message")) {
    chunk.content = text(member(*message, "content"));
    chunk.thinking = text(member(*message, "thinking"));
    if (const auto* calls = member(*message, "tool_calls"); calls && calls->is_array())
      chunk.tool_calls.assign(calls->begin(), calls->end());
  }
  const auto* done = member(document, "done");
  chunk.done = done && done->is_boolean() && done->get<bool>();
  // Counts are taken once the whole document is known, so eval_count may stand before done in the
  // line, but without a true done it stays 0.
  if (chunk.done) {
    chunk.eval_count = count("eval_count");
    chunk.eval_duration = count("eval_duration");
    chunk.prompt_eval_count = count("prompt_eval_count");
  }
  return chunk;
}

// Many rows repeat a member. In the first, the second message replaces the whole first one, so
// content is "c" and thinking is empty rather than "t". In the sixth, the last done is 1, not a
// boolean, so done is false and eval_count 3 is dropped.
TEST(ChatChunk, ReadsEveryLineAsATreeOfItWould) {
  for (const char* line : {
           R"({"message":{"content":"a","content":"b","thinking":"t"},"message":{"content":"c"}})",
           R"({"message":{"content":"a"},"message":5})",
           R"({"message":{"content":"a","content":7,"tool_calls":[1],"tool_calls":[[2,{"x":[3]}],null,"s",true,1.5,-1]}})",
           R"({"message":{"tool_calls":[{"function":{"name":"f","arguments":{"k":1,"k":2}}}],"tool_calls":{}}})",
           R"({"message":{"tool_calls":[{"function":{"name":"f","arguments":{"k":1,"k":2}}}]}})",
           R"({"error":"x","error":null,"done":true,"done":1,"eval_count":3})",
           R"({"done":true,"eval_count":3,"eval_count":"3","eval_duration":18446744073709551615,"prompt_eval_count":-0})",
           R"({"eval_count":3,"done":true,"x":{"message":{"content":"no"}},"y":[{"content":"no"}]})",
           R"({"message":{"content":"\u0000\"\\\/\b\f\n\r\t\u001f\ud83d\ude00é"}})",
           R"({"message":[{"content":"no"}],"done":[true]})",
           R"({"message":{"role":"assistant","content":"Hi"},"done":false,"created_at":"2025"})",
           R"([{"message":{"content":"no"}}])", "5", R"({"done":true})",
       }) {
    const auto expected = chunk_from_tree(line);
    const auto read = parse_chat_chunk(line);
    ASSERT_TRUE(expected) << line;
    ASSERT_TRUE(read) << line;
    EXPECT_EQ(read->error, expected->error) << line;
    EXPECT_EQ(read->content, expected->content) << line;
    EXPECT_EQ(read->thinking, expected->thinking) << line;
    // Wrapped as JSON arrays so the entries compare by value, nested repeated keys included: k
    // ends as 2 in both.
    EXPECT_EQ(json(read->tool_calls), json(expected->tool_calls)) << line;
    EXPECT_EQ(read->done, expected->done) << line;
    EXPECT_EQ(read->eval_count, expected->eval_count) << line;
    EXPECT_EQ(read->eval_duration, expected->eval_duration) << line;
    EXPECT_EQ(read->prompt_eval_count, expected->prompt_eval_count) << line;
  }
}

TEST(ChatChunk, ALineNestingTooDeepIsAnErrorLine) {
  const auto call = [](std::size_t depth) {
    return R"({"message":{"content":"x","tool_calls":[{"function":{"name":"f","arguments":)" +
           std::string(depth, '[') + std::string(depth, ']') + "}}]}}";
  };
  // The line's object, the message, the list, the call and the function take five levels.
  const auto deepest = parse_chat_chunk(call(507));
  ASSERT_TRUE(deepest);
  EXPECT_FALSE(deepest->error);
  ASSERT_EQ(deepest->tool_calls.size(), 1u);
  // 507 brackets plus those five make 512 levels and pass; 508 make 513 and are refused, and
  // 65'000 must end the same way. The refused chunk holds the error but no text, though content
  // "x" stood before the deep part.
  for (const std::size_t depth : {508u, 65'000u}) {
    const auto refused = parse_chat_chunk(call(depth));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->error, norvala::util::kJsonTooDeep);
    EXPECT_EQ(refused->content, "");
    EXPECT_TRUE(refused->tool_calls.empty());
  }
  // Deep in a member the reader passes over counts as well.
  EXPECT_EQ(parse_chat_chunk(R"({"x":)" + std::string(600, '[') + std::string(600, ']') + "}")->error,
            norvala::util::kJsonTooDeep);
}

TEST(ChatChunk, ReadsTextsToolCallsAndTheDoneCounts) {
  // The trailing CR LF is whitespace to JSON, so the line can be passed with its ending still on.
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
  // nlohmann dumps keys in byte order, so arguments comes before name here although the line had
  // them the other way round.
  EXPECT_EQ(chunk->tool_calls[0].dump(), R"({"function":{"arguments":{"a":1},"name":"f"}})");
  EXPECT_EQ(chunk->tool_calls[1], 7);
  EXPECT_TRUE(chunk->done);
  EXPECT_EQ(chunk->eval_count, 12u);
  EXPECT_EQ(chunk->eval_duration, 3400u);
  EXPECT_EQ(chunk->prompt_eval_count, 5u);
}

TEST(ChatChunk, MembersOfAnotherTypeCountAsAbsent) {
  // With done true, the zero counts below can only come from the types: a float, a negative number
  // and a string.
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
  // Two documents on one line are refused just like a cut-off one, and a blank line holds no
  // document at all.
  for (const char* line : {"", "\n", "\r\n", "{\"message\":", "data: {}", "{} {}", "\xff\n"}) {
    EXPECT_FALSE(parse_chat_chunk(line)) << line;
  }
  // A complete document is accepted even when it is no object; it gives a chunk with nothing set.
  EXPECT_TRUE(parse_chat_chunk("  [1]  \n"));
  EXPECT_TRUE(parse_chat_chunk("\"text\"\n"));
}

}  // namespace
