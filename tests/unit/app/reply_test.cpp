/*
 * Pins the exact text of the reply helpers: values become compact JSON, ids become decimal digits,
 * and failures keep their text unquoted.
 */
#include "app/reply.hpp"

#include <gtest/gtest.h>

namespace {

using namespace norvala::app;

TEST(Reply, ValuesAreCompactWithSortedKeys) {
  EXPECT_EQ(reply_value(nlohmann::json::parse(R"({"b":1,"a":{"d":[1, 2],"c":null}})")),
            R"({"a":{"c":null,"d":[1,2]},"b":1})");
  EXPECT_EQ(reply_value(nlohmann::json()), "null");
}

TEST(Reply, ErrorsStayTextsEvenWhenTheyLookLikeJson) {
  // The text {} is itself valid JSON, so this catches a helper that parses or quotes an error on
  // its way through.
  auto answer = reply_value(norvala::fail("{}"));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "{}");
  EXPECT_EQ(reply_error("нет").error(), "нет");
  EXPECT_EQ(reply_null(norvala::fail("x")).error(), "x");
}

TEST(Reply, IdsInDecimal) {
  EXPECT_EQ(reply_id(0), "0");
  EXPECT_EQ(reply_id(-42), "-42");
  // The largest 64-bit signed value; a detour through double would round it up to
  // 9223372036854775808.
  EXPECT_EQ(reply_id(9223372036854775807), "9223372036854775807");
}

TEST(Reply, TextsRoundTrip) {
  const std::string text = "a \"quoted\" \\ back\nslash\tтекст";
  auto answer = reply_text(text);
  ASSERT_TRUE(answer);
  EXPECT_EQ(nlohmann::json::parse(*answer).get<std::string>(), text);
  EXPECT_EQ(reply_null({}), "null");
  // Invalid UTF-8 from a stored text still gives one well-formed answer.
  EXPECT_EQ(reply_text(std::string("a\xff")), "\"a\xef\xbf\xbd\"");
}

}  // namespace
