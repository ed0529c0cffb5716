#include "util/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/json_text.hpp"
#include "util/text.hpp"

namespace norvala::util {
namespace {

using Json = nlohmann::json;
using namespace std::string_view_literals;

std::string nested(std::size_t depth, char open = '[', char close = ']') {
  return std::string(depth, open) + std::string(depth, close);
}

TEST(JsonReader, ReadsWhatTheLibraryReads) {
  for (const char* text :
       {R"({"b":[1,-2,3.5,1e3,"x\u0000y",true,false,null],"a":{"c":{}}})", "  [1]  \n", "\"text\"\r\n", "0",
        R"({"k":1,"k":2})", R"({"k":{"a":1},"k":[2]})", R"(["\ud83d\ude00","é"])", "18446744073709551615",
        "-9223372036854775808"}) {
    auto read = parse_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, Json::parse(text)) << text;
  }
}

TEST(JsonReader, ErrorsSayWhereTheParserStoppedWithoutItsTag) {
  for (const char* text : {"", "{", "[1,]", "{} {}", "\xff", "1e999", R"({"a":"\ud800"})"}) {
    std::string expected;
    try {
      const auto parsed = Json::parse(text);
      ADD_FAILURE() << text << " parsed as " << parsed.dump();
    } catch (const Json::exception& error) {
      expected = error.what();
    }
    ASSERT_FALSE(expected.empty()) << text;
    EXPECT_EQ(parse_json(text).error(), json_error_text(expected)) << text;
    EXPECT_FALSE(parse_json(text).error().contains("json.exception")) << text;
  }
}

TEST(JsonReader, NestingStopsAtFiveHundredTwelveLevels) {
  EXPECT_TRUE(parse_json(nested(512)));
  EXPECT_TRUE(parse_json(R"({"a":)" + nested(511) + "}"));
  EXPECT_EQ(parse_json(nested(513)).error(), kJsonTooDeep);
  EXPECT_EQ(parse_json(R"({"a":)" + nested(512) + "}").error(), kJsonTooDeep);
  // Deep enough to end the process when copied or written recursively, and unfinished too:
  // the depth is refused before the text is found broken.
  EXPECT_EQ(parse_json(nested(70'000)).error(), kJsonTooDeep);
  EXPECT_EQ(parse_json(std::string(70'000, '[')).error(), kJsonTooDeep);
  std::string objects;
  for (int i = 0; i < 70'000; ++i) objects += R"({"a":)";
  EXPECT_EQ(parse_json(objects).error(), kJsonTooDeep);
}

TEST(JsonString, WritesWhatTheLibraryWrites) {
  std::string every_byte;
  for (int byte = 0; byte < 0x80; ++byte) every_byte += static_cast<char>(byte);
  for (const std::string& text : {std::string(), every_byte, std::string("Привет \"мир\" \\ 😀\x7f"),
                                  std::string("a\0b", 3), std::string("tab\there\nline\r\f\b")}) {
    std::string written;
    append_json_string(written, text);
    EXPECT_EQ(written, Json(text).dump()) << text;
    EXPECT_EQ(json_string(text), written) << text;
  }
}

// Long runs are passed over eight bytes at a time: a byte to escape, or one that is not UTF-8,
// is found at every place of such a run, and next to its neighbours.
TEST(JsonString, EveryPlaceInALongRunIsLookedAt) {
  for (const std::string_view special : {"\0"sv, "\x1f"sv, "\""sv, "\\"sv, "\x7f"sv, "я"sv, "\x21"sv}) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'a');
      text.replace(at, 1, special);
      std::string written;
      append_json_string(written, text);
      EXPECT_EQ(written, Json(text).dump()) << at;
      std::string broken(24, 'b');
      broken.insert(at, "\xff");
      EXPECT_FALSE(is_utf8(broken)) << at;
      EXPECT_TRUE(is_utf8(text)) << at;
    }
  }
}

TEST(JsonString, BytesThatAreNotUtf8AreReplaced) {
  EXPECT_EQ(json_string("a\xff"), "\"a\xef\xbf\xbd\"");
}

TEST(Utf8, WellFormedOnly) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8(std::string("a\0b", 3)));
  EXPECT_TRUE(is_utf8("Привет 😀"));
  for (const char* bad : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xd0", "\xe2\x82"}) {
    EXPECT_FALSE(is_utf8(bad)) << bad;
  }
}

}  // namespace
}  // namespace norvala::util
