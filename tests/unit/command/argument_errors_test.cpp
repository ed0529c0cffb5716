/*
 * Pins word for word the texts that refuse a command's arguments. JSON sources from a table are
 * parsed and handed to unexpected_text, which names the value found; the other tests check the
 * sentences built around such a name and the cut that keeps long values short.
 */
#include "command/argument_errors.hpp"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

namespace {

using norvala::command::unexpected_text;

struct UnexpectedCase {
  // JSON source, not a built value: the parser picks the number's type from its spelling, so `5`
  // is an integer and `1.0` a float.
  const char* json;
  const char* text;
};

// How each JSON value is named inside an "invalid type"/"invalid value" reason.
class UnexpectedText : public ::testing::TestWithParam<UnexpectedCase> {};

TEST_P(UnexpectedText, NamesTheValue) {
  EXPECT_EQ(unexpected_text(nlohmann::json::parse(GetParam().json)), GetParam().text);
}

// 18446744073709551615 is 2^64 - 1, the largest integer the parser keeps; one more becomes a
// double and is named floating point. Doubles are spelled without an exponent and with a fraction,
// so 1e3 reads `1000.0`.
INSTANTIATE_TEST_SUITE_P(
    Forms, UnexpectedText,
    ::testing::Values(
        UnexpectedCase{R"("5")", R"(string "5")"},
        UnexpectedCase{R"("say \"hi\"\n\t\\")", R"(string "say \"hi\"\n\t\\")"},
        UnexpectedCase{R"("\u001b\u007f")", R"(string "\u{1b}\u{7f}")"},
        UnexpectedCase{R"("Привет")", R"(string "Привет")"}, UnexpectedCase{"-1", "integer `-1`"},
        UnexpectedCase{"5", "integer `5`"},
        UnexpectedCase{"18446744073709551615", "integer `18446744073709551615`"},
        UnexpectedCase{"5.5", "floating point `5.5`"}, UnexpectedCase{"1.0", "floating point `1.0`"},
        UnexpectedCase{"-0.0", "floating point `-0.0`"}, UnexpectedCase{"1e3", "floating point `1000.0`"},
        UnexpectedCase{"1e20", "floating point `100000000000000000000.0`"},
        UnexpectedCase{"0.1", "floating point `0.1`"},
        UnexpectedCase{"18446744073709551616", "floating point `18446744073709551616.0`"},
        UnexpectedCase{"true", "boolean `true`"}, UnexpectedCase{"false", "boolean `false`"},
        UnexpectedCase{"null", "null"}, UnexpectedCase{"[1,2]", "sequence"}, UnexpectedCase{"{}", "map"}));

TEST(ArgumentErrors, TextsWordForWord) {
  using namespace norvala::command;
  EXPECT_EQ(invalid_type(nlohmann::json("5"), "i64"), R"(invalid type: string "5", expected i64)");
  EXPECT_EQ(invalid_value(nlohmann::json(-1), "u32"), "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(missing_key("chat_send", "chatId"), "command chat_send missing required key chatId");
  // The doubled "key key" is right: the second one is the key's name in this call.
  EXPECT_EQ(bytes_payload("cancel_task", "key"),
            "command cancel_task expected a value for key key but the IPC call used a bytes payload");
  EXPECT_EQ(invalid_args("id", "delete_chat", "reason"),
            "invalid args `id` for command `delete_chat`: reason");
  EXPECT_EQ(command_not_found("get"), "Command get not found");
}

// A caller's value of megabytes is quoted by its first 200 characters.
TEST(ArgumentErrors, LongValuesAreCutInTheText) {
  using namespace norvala::command;
  const std::string exact(200, 'x');
  EXPECT_EQ(unexpected_text(nlohmann::json(exact)), "string \"" + exact + "\"");
  EXPECT_EQ(unexpected_text(nlohmann::json(std::string(10'000'000, 'x'))), "string \"" + exact + "…\"");
  std::string cyrillic;
  for (int i = 0; i < 201; ++i) cyrillic += "ж";
  // Each ж is two bytes in UTF-8, so 200 characters are 400 bytes. The limit counts characters;
  // counting bytes would keep only 100 letters.
  EXPECT_EQ(unexpected_text(nlohmann::json(cyrillic)), "string \"" + cyrillic.substr(0, 400) + "…\"");
  EXPECT_EQ(command_not_found(std::string(300, 'c')), "Command " + std::string(200, 'c') + "… not found");
}

}  // namespace
