/*
 * Checks how a command's result becomes its answer: values turn into compact JSON text, while
 * errors pass through unchanged as plain text.
 */
#include "command/reply.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace {

using namespace norvala::command;
using norvala::Result;

TEST(Reply, ValuesAreCompactWithSortedKeys) {
  EXPECT_EQ(reply_value(nlohmann::json::parse(R"({"b":1,"a":{"d":[1, 2],"c":null}})")),
            R"({"a":{"c":null,"d":[1,2]},"b":1})");
  EXPECT_EQ(reply_value(nlohmann::json()), "null");
}

TEST(Reply, ErrorsStayTextsEvenWhenTheyLookLikeJson) {
  // The error happens to be valid JSON, but must come back as the same two characters, neither
  // parsed nor quoted.
  auto answer = reply_value(norvala::fail("{}"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "{}");
  EXPECT_EQ(reply_null(norvala::fail("x")).error(), "x");
}

TEST(Reply, NumbersInDecimal) {
  EXPECT_EQ(reply_number(Result<std::int64_t>(0)), "0");
  EXPECT_EQ(reply_number(Result<std::int64_t>(-42)), "-42");
  // The largest int64, 2^63 - 1; a detour through a double would round it up.
  EXPECT_EQ(reply_number(Result<std::int64_t>(9223372036854775807)), "9223372036854775807");
  EXPECT_EQ(reply_number(Result<std::size_t>(7)), "7");
  EXPECT_EQ(reply_number(Result<std::int64_t>(norvala::fail("нет"))).error(), "нет");
  EXPECT_EQ(reply_bool(true), "true");
  EXPECT_EQ(reply_bool(false), "false");
}

TEST(Reply, TextsRoundTrip) {
  const std::string text = "a \"quoted\" \\ back\nslash\tтекст";
  auto answer = reply_text(text);
  ASSERT_TRUE(answer);
  // Compared after parsing, so the test doesn't depend on how characters are escaped.
  EXPECT_EQ(nlohmann::json::parse(*answer).get<std::string>(), text);
  EXPECT_EQ(reply_null(), "null");
  // Invalid UTF-8 from a stored text still gives one well-formed answer.
  EXPECT_EQ(reply_text(std::string("a\xff")), "\"a\xef\xbf\xbd\"");
}

}  // namespace
