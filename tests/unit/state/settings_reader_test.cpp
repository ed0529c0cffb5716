#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "state/core_settings.hpp"

namespace {

using nlohmann::json;
using norvala::state::CoreSettings;
using norvala::state::default_settings;
using norvala::state::settings_from_json;
using norvala::state::settings_from_value;

const std::string num_ctx_rule = "num_ctx: нужно целое число от 0 до 4294967295";
const std::string not_a_record = "настройки должны быть объектом или массивом JSON";

struct Case {
  std::string name;
  std::string text;
  // Changes to the defaults that the reading must give, or the reason it must fail with.
  std::function<void(CoreSettings&)> expect_record;
  std::optional<std::string> expect_error;
  // Whether an already parsed value of the same text reads the same way (duplicates collapse and
  // members come in key order once parsed).
  bool same_as_value = true;
};

Case ok(
    std::string name, std::string text, std::function<void(CoreSettings&)> change = [](CoreSettings&) {}) {
  return {std::move(name), std::move(text), std::move(change), std::nullopt};
}

Case bad(std::string name, std::string text, std::string reason, bool same_as_value = true) {
  return {std::move(name), std::move(text), nullptr, std::move(reason), same_as_value};
}

std::vector<Case> cases() {
  using namespace std::string_literals;
  return {
      ok("empty object", "{}"),
      ok("one integer", R"({"num_ctx":4096})", [](auto& s) { s.num_ctx = 4096; }),
      ok("largest integer", R"({"num_ctx":4294967295})", [](auto& s) { s.num_ctx = 4294967295u; }),
      ok("zero", R"({"num_ctx":0})", [](auto& s) { s.num_ctx = 0; }),
      bad("integer above range", R"({"num_ctx":4294967296})", num_ctx_rule),
      bad("integer far above 64 bits", R"({"num_ctx":18446744073709551616})", num_ctx_rule),
      bad("negative integer", R"({"num_ctx":-1})", num_ctx_rule),
      bad("fraction", R"({"num_ctx":8192.5})", num_ctx_rule),
      bad("zero fraction", R"({"num_ctx":8192.0})", num_ctx_rule),
      bad("exponent", R"({"num_ctx":8e3})", num_ctx_rule),
      bad("upper-case exponent", R"({"num_thread":8E3})", "num_thread: нужно целое число от 0 до 4294967295"),
      bad("integer as text", R"({"num_ctx":"8192"})", num_ctx_rule),
      bad("integer as null", R"({"num_ctx":null})", num_ctx_rule),
      bad("text as null", R"({"vision_model":null})", "vision_model: нужна строка"),
      bad("text as number", R"({"language":1})", "language: нужна строка"),
      bad("text as object", R"({"ollama_url":{}})", "ollama_url: нужна строка"),
      bad("text as array", R"({"language":["ru"]})", "language: нужна строка"),
      bad("flag as number", R"({"cpu_only":1})", "cpu_only: нужно true или false"),
      bad("flag as text", R"({"cpu_only":"true"})", "cpu_only: нужно true или false"),
      bad("flag as null", R"({"allow_files":null})", "allow_files: нужно true или false"),
      ok("flags", R"({"cpu_only":true,"memory_enabled":false})",
         [](auto& s) {
           s.cpu_only = true;
           s.memory_enabled = false;
         }),
      ok("key in another case is not a field", R"({"Language":"en"})"),
      ok("key with a blank is not a field", R"({" language":"en","language ":"en"})"),
      ok("other keys of any shape are skipped",
         R"({"theme":"dark","setup_done":true,"deep":{"a":[1,{"b":null,"language":5}],"num_ctx":-1},"x":8e3,"n":null})"),
      ok("a skipped key may repeat", R"({"theme":1,"theme":[2]})"),
      ok("deeply nested skipped value", "{\"x\":" + std::string(10000, '[') + std::string(10000, ']') + "}"),
      ok("texts are taken as they come", R"({"language":"de","cloud_key":" sk-1 ","ollama_url":""})",
         [](auto& s) {
           s.language = "de";
           s.cloud_key = " sk-1 ";
           s.ollama_url = "";
         }),
      ok("escapes are decoded", R"({"language":"\u0434\u0430\n","num\u005fctx":7})",
         [](auto& s) {
           s.language = "да\n";
           s.num_ctx = 7;
         }),
      bad("repeated field", R"({"language":"en","language":"uk"})", "language: ключ повторяется", false),
      bad("repeated field with the same value", R"({"num_ctx":1,"num_ctx":1})", "num_ctx: ключ повторяется",
          false),
      ok("white space around the value", " \t\r\n{\"num_ctx\": 1 }\n\n ", [](auto& s) { s.num_ctx = 1; }),
      ok("empty array", "[]"),
      ok("short array keeps trailing defaults", R"(["http://127.0.0.1:1","m","10m",4096,4,true])",
         [](auto& s) {
           s.ollama_url = "http://127.0.0.1:1";
           s.default_model = "m";
           s.keep_alive = "10m";
           s.num_ctx = 4096;
           s.num_thread = 4;
           s.cpu_only = true;
         }),
      ok("full array",
         R"(["u","m","1h",1,2,true,true,true,true,true,"e","en","small",true,"v",true,false,"c","k",true])",
         [](auto& s) {
           s = CoreSettings{"u", "m",  "1h",    1,    2,   true, true,  true, true, true,
                            "e", "en", "small", true, "v", true, false, "c",  "k",  true};
         }),
      bad("array of twenty-one",
          R"(["u","m","1h",1,2,true,true,true,true,true,"e","en","small",true,"v",true,false,"c","k",true,1])",
          "в массиве настроек больше 20 элементов"),
      bad("array element of the wrong type", R"(["u","m","1h","4096"])", num_ctx_rule),
      bad("array element null", "[null]", "ollama_url: нужна строка"),
      bad("array element nested", R"([[]])", "ollama_url: нужна строка"),
      bad("string", R"("text")", not_a_record),
      bad("number", "5", not_a_record),
      bad("true", "true", not_a_record),
      bad("null", "null", not_a_record),
      bad("first error in text order", R"({"num_ctx":-1,"cpu_only":1})", num_ctx_rule, false),
      bad("type error before broken text", R"({"num_ctx":-1, )", num_ctx_rule, false),
      bad("empty text", "", "настройки не читаются как JSON: ошибка на позиции 1"),
      bad("only white space", "  ", "настройки не читаются как JSON: ошибка на позиции 3"),
      bad("trailing comma", R"({"num_ctx":1,})", "настройки не читаются как JSON: ошибка на позиции 14"),
      bad("byte order mark", "\xEF\xBB\xBF{}", "настройки не читаются как JSON: ошибка на позиции 1", false),
      bad("invalid UTF-8 in a text", "{\"language\":\"a\xFF\"}",
          "настройки не читаются как JSON: ошибка на позиции 15"),
      bad("comment", "{} // x", "лишний текст после настроек на позиции 4"),
      bad("trailing text", "{} x", "лишний текст после настроек на позиции 4"),
      bad("second value", "{}{}", "лишний текст после настроек на позиции 3"),
      bad("trailing NUL", "{} \0"s, "лишний текст после настроек на позиции 4", false),
      bad("NUL inside a value", "{\"language\":\"a\0\"}"s,
          "настройки не читаются как JSON: ошибка на позиции 15"),
      bad("error before a NUL comes first", "{\"num_ctx\":-1}\0"s, num_ctx_rule, false),
  };
}

TEST(SettingsReader, ReadsTheStoredTextByTheRules) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto read = settings_from_json(c.text);
    if (c.expect_error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.expect_error);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      CoreSettings expected = default_settings();
      c.expect_record(expected);
      EXPECT_EQ(*read, expected);
    }
  }
}

TEST(SettingsReader, ReadsAParsedValueAsTheText) {
  for (const auto& c : cases()) {
    const json value = json::parse(c.text, nullptr, false);
    if (!c.same_as_value || value.is_discarded()) continue;
    SCOPED_TRACE(c.name);
    const auto read = settings_from_value(value);
    if (c.expect_error) {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), *c.expect_error);
    } else {
      ASSERT_TRUE(read.has_value()) << read.error();
      CoreSettings expected = default_settings();
      c.expect_record(expected);
      EXPECT_EQ(*read, expected);
    }
  }
}

TEST(SettingsReader, ParsedValueKeepsTheLastOfARepeatedKey) {
  const auto read = settings_from_value(json::parse(R"({"language":"en","language":"uk"})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->language, "uk");
}

TEST(SettingsReader, ParsedValueRefusesValuesTheTextCannotHold) {
  const std::vector<std::pair<json, std::string>> refused = {
      {json{{"num_ctx", 8192.0}}, num_ctx_rule},
      {json{{"num_ctx", std::numeric_limits<std::uint64_t>::max()}}, num_ctx_rule},
      {json{{"num_ctx", std::numeric_limits<std::int64_t>::min()}}, num_ctx_rule},
      {json{{"cloud_key", json::binary({1, 2})}}, "cloud_key: нужна строка"},
      {json(json::value_t::discarded), not_a_record},
      {json::binary({1}), not_a_record},
  };
  for (const auto& [value, reason] : refused) {
    const auto read = settings_from_value(value);
    ASSERT_FALSE(read.has_value()) << value.dump();
    EXPECT_EQ(read.error(), reason);
  }
  const auto signed_in_range = settings_from_value(json{{"num_thread", std::int64_t{12}}});
  ASSERT_TRUE(signed_in_range.has_value());
  EXPECT_EQ(signed_in_range->num_thread, 12u);
}

TEST(SettingsReader, DefaultsAndFieldIndex) {
  const CoreSettings d = default_settings();
  EXPECT_EQ(d.ollama_url, "http://127.0.0.1:11434");
  EXPECT_EQ(d.keep_alive, "5m");
  EXPECT_EQ(d.num_ctx, 8192u);
  EXPECT_EQ(d.embed_model, "bge-m3");
  EXPECT_EQ(d.language, "ru");
  EXPECT_EQ(d.whisper_model, "base");
  EXPECT_TRUE(d.memory_enabled);
  EXPECT_FALSE(d.allow_internet || d.allow_files || d.allow_control || d.allow_screen ||
               d.admin_unrestricted);

  const char* names[] = {"ollama_url",     "default_model", "keep_alive",   "num_ctx",
                         "num_thread",     "cpu_only",      "energy_saver", "allow_internet",
                         "allow_files",    "allow_control", "embed_model",  "language",
                         "whisper_model",  "allow_screen",  "vision_model", "operator_confirm_all",
                         "memory_enabled", "cloud_url",     "cloud_key",    "admin_unrestricted"};
  for (std::size_t i = 0; i < std::size(names); ++i)
    EXPECT_EQ(norvala::state::settings_field_index(names[i]), i);
  for (const char* other : {"", "Language", "language ", "theme"}) {
    EXPECT_EQ(norvala::state::settings_field_index(other), 20u) << other;
  }
  EXPECT_EQ(norvala::state::settings_field_index(std::string_view("num_ctx\0", 8)), 20u);
}

}  // namespace
