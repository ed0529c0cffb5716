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

// A document as the library reads it, or its error in our words; and the same from our reader.
std::string as_the_library_reads(const std::string& text) {
  try {
    return Json::parse(text).dump();
  } catch (const Json::exception& error) {
    return json_error_text(error.what());
  }
}

std::string as_we_read(const std::string& text) {
  const auto read = parse_json(text);
  return read ? read->dump() : read.error();
}

TEST(JsonReader, ReadsWhatTheLibraryReads) {
  for (const char* text :
       {R"({"b":[1,-2,3.5,1e3,"x\u0000y",true,false,null],"a":{"c":{}}})", "  [1]  \n", "\"text\"\r\n", "0",
        R"({"k":1,"k":2})", R"({"k":{"a":1},"k":[2]})", R"(["\ud83d\ude00","é"])", "18446744073709551615",
        "-9223372036854775808", " { \"a\" : [ true , false , null , [ ] , { } ] , \"b\" : 1234567890123456789 } ",
        "\xef\xbb\xbf[1]", "[0,10,{\"x\":{\"y\":[\"z\"]}}]"}) {
    auto read = parse_json(text);
    ASSERT_TRUE(read) << text << ": " << read.error();
    EXPECT_EQ(*read, Json::parse(text)) << text;
  }
}

TEST(JsonReader, ErrorsSayWhereTheParserStoppedWithoutItsTag) {
  for (const char* text : {"", "{", "[1,]", "{} {}", "\xff", "1e999", R"({"a":"\ud800"})", "[01]", "[1 2]", "{\"a\" 1}",
                           "{\"a\":1,}", "[tru]", "{1:2}", "[1}", "{\"a\":1]", "\"x\" \"y\"", "[,]", "nul"}) {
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

// Long string values are read ahead of the library: every escape, every kind of UTF-8 and every
// way a string can be broken must come out as the library's own reading or error.
TEST(JsonReader, LongStringsReadAsTheLibraryReadsThem) {
  const std::string pad(200, 'p');
  for (const std::string& body :
       {pad, pad + R"(\n\"\\\/\b\f\r\t)", pad + R"(\u0000\u00e9\u20AC\ud83d\ude00)", pad + "Привет 😀 \x7f",
        pad + R"(\\)", R"(\\)" + pad, pad + R"(\ud800)", pad + R"(\ude00)", pad + R"(\ud83dx)", pad + R"(\u12g4)",
        pad + R"(\x)", pad + "\x01", pad + "\xff", pad + "\xed\xa0\x80", pad + "\xe2\x82", pad + "\t"}) {
    for (const std::string& text :
         {R"({"a":")" + body + R"(","b":[")" + body + R"(",""],")" + body + R"(":1, "c" : ")" + body + "\"}",
          "\"" + body + "\"", "[\"" + body + "\"", "[\"" + body + "\",]", "\"" + body}) {
      EXPECT_EQ(as_we_read(text), as_the_library_reads(text)) << text;
    }
  }
}

// Strings with escapes are decoded sixteen bytes at a time: strings of every length up to a few
// blocks, with escapes, UTF-8, bytes that are not UTF-8 and control characters anywhere, must
// read as the library reads them (or fail as it fails), at the end of a document or inside one.
TEST(JsonReader, EscapedStringsOfEveryShapeReadAsTheLibraryReadsThem) {
  const std::string pieces[] = {"a", "bc", "defgh", R"(\n)", R"(\")", R"(\\)", R"(\/)", R"(\u00e9)", R"(\ud83d\ude00)",
                                "é", "😀", "\x01", "\xff", R"(\q)", R"(\ud800x)", "\t"};
  std::uint64_t seed = 3;
  const auto below = [&](std::uint64_t bound) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % bound;
  };
  for (int round = 0; round < 3'000; ++round) {
    std::string body;
    const std::size_t length = below(round % 10 == 0 ? 300 : 60);
    // Mostly plain text with an escape here and there, as in a file's lines.
    const std::size_t odd_ones = round % 3 == 0 ? std::size(pieces) : 6;
    while (body.size() < length) body += pieces[below(100) < 80 ? below(3) : 3 + below(odd_ones - 3)];
    for (const std::string& text : {"[\"" + body + "\"]", "\"" + body + "\"",
                                    R"({"a":")" + body + R"(","b":1,"c":")" + body + "\"}", "[\"" + body}) {
      ASSERT_EQ(as_we_read(text), as_the_library_reads(text)) << text;
    }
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

// A text taken as written is passed on unread: it must be exactly what the writer gives for it.
TEST(WrittenJson, TakesOnlyWhatTheWriterWrites) {
  for (const char* text :
       {"null", "true", "[]", "{}", R"({"a":1,"b":[1,-2,"x"],"c":{"d":null}})", "1380", "-7", "41.7", "0.5", "1380.0",
        "0.0", "0.0001", "2.675", "123456789012345.0", "12345678901234.5", "999999999999999999", R"("tab\tquote\"\\\u001f")",
        R"({"model":"qwen2.5:7b","pipeline":null,"prompt_tokens":1380,"stopped":false,"tokens":412,"tools":[],"tps":41.7})",
        R"(["Привет","😀"])"}) {
    EXPECT_TRUE(is_written_json(text)) << text;
    EXPECT_EQ(json_text(Json::parse(text)), text) << text;
  }
  for (const char* text :
       {"", " null", "[1, 2]", R"({"b":1,"a":2})", R"({"a":1,"a":2})", R"({"\u0061":1})", "1.50", "1e3", "1E3", "01",
        "-0", "-0.0", "0.00001", "1234567890123456.0", "0.1234567890123456", "1234567890123456789", R"("\/")",
        R"("\u00e9")", R"("\u001F")", R"("\u0008")", "\"\xff\"", "[1,]", "{\"a\"}", "tru", "nul", "\"open", "[[1]",
        "1.", "-"}) {
    if (!is_written_json(text)) continue;
    // Only a text the check may take for the writer's own: it must then be right.
    EXPECT_EQ(json_text(Json::parse(text)), text) << text;
    ADD_FAILURE() << text << " was taken as written";
  }
  EXPECT_FALSE(is_written_json(nested(70)));
  EXPECT_TRUE(is_written_json(nested(60)));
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
