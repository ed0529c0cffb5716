/*
 * Pins down how a model's tool call becomes a view, and how that view becomes JSON records.
 * read_tool_call takes the name, arguments, id and invalid mark out of raw JSON without failing on
 * odd shapes; tool_run_record and tool_message then combine the view with a result text.
 * tokens_per_second is checked on its own, as a rate from a token count and nanoseconds. The
 * functions are called directly, with no server or database.
 */
#include "chat/chat_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

TEST(ReadToolCall, ReadsWhatIsThereAndDefaultsTheRest) {
  struct Case {
    Json call;
    std::string name;
    Json args;
    Json id;
    bool invalid;
  };
  // A missing part gets its default: an empty name, null args, null id, invalid false. A name that
  // is not a string counts as missing, and so does a function that is a plain string. Only a JSON
  // true sets invalid; 1, "true" and [true] do not.
  const std::vector<Case> cases = {
      {{{"id", "c1"}, {"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}},
       "remember",
       {{"fact", "кот"}},
       "c1",
       false},
      {Json::object(), "", nullptr, nullptr, false},
      {{{"function", "remember"}}, "", nullptr, nullptr, false},
      {{{"function", {{"arguments", {{"a", 1}}}}}}, "", {{"a", 1}}, nullptr, false},
      {{{"function", {{"name", 5}, {"arguments", Json::array({1, 2})}}}}, "", Json::array({1, 2}), nullptr, false},
      {{{"function", {{"name", nullptr}}}}, "", nullptr, nullptr, false},
      // Arguments keep their JSON type, a text included: nothing parses or replaces them.
      {{{"function", {{"name", "x"}, {"arguments", R"({"a":1})"}}}}, "x", R"({"a":1})", nullptr, false},
      {{{"function", {{"name", "x"}, {"arguments", 7}}}}, "x", 7, nullptr, false},
      {{{"function", {{"name", "x"}}}, {"id", ""}}, "x", nullptr, "", false},
      {{{"function", {{"name", "x"}}}, {"id", 17}}, "x", nullptr, 17, false},
      {{{"function", {{"name", "x"}}}, {"invalid", true}}, "x", nullptr, nullptr, true},
      {{{"function", {{"name", "x"}}}, {"invalid", false}}, "x", nullptr, nullptr, false},
      {{{"function", {{"name", "x"}}}, {"invalid", "true"}}, "x", nullptr, nullptr, false},
      {{{"function", {{"name", "x"}}}, {"invalid", 1}}, "x", nullptr, nullptr, false},
      {{{"function", {{"name", "x"}}}, {"invalid", nullptr}}, "x", nullptr, nullptr, false},
      {{{"function", {{"name", "x"}}}, {"invalid", Json::array({true})}}, "x", nullptr, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call.dump());
    const auto view = read_tool_call(c.call);
    EXPECT_EQ(view.name, c.name);
    EXPECT_EQ(view.args, c.args);
    EXPECT_EQ(view.id, c.id);
    EXPECT_EQ(view.invalid, c.invalid);
  }
}

TEST(ReadToolCall, ArgumentsAreACopy) {
  Json call = {{"function", {{"name", "x"}, {"arguments", {{"list", {1, {{"deep", "a"}}}}}}}}};
  const auto view = read_tool_call(call);
  // Changing the source after the read must not reach the view, however deep the value lies.
  call["function"]["arguments"]["list"][1]["deep"] = "changed";
  EXPECT_EQ(view.args["list"][1]["deep"], "a");
}

TEST(TokensPerSecond, OneDecimalRoundedHalfAwayFromZero) {
  struct Case {
    std::uint64_t tokens;
    std::uint64_t duration_ns;
    double expected;
  };
  // 125 tokens in 2.5 s make 50.0; 1 token in 4 s is 0.25 and rounds to 0.3. A zero duration
  // answers 0.0 instead of dividing.
  const std::vector<Case> cases = {
      {125, 2'500'000'000, 50.0},
      {1, 3'000'000'000, 0.3},
      {0, 0, 0.0},
      {500, 0, 0.0},
      {0, 1'000'000'000, 0.0},
      // 2.5 and 12.5 tenths: halves go up, not to the even neighbour.
      {1, 4'000'000'000, 0.3},
      {5, 4'000'000'000, 1.3},
      {2, 3'000'000'000, 0.7},
      {1, 1, 1e9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.tokens << " tokens in " << c.duration_ns << " ns");
    const auto tps = tokens_per_second(c.tokens, c.duration_ns);
    // An integer 50 would pass the numeric comparison but print without its decimal, so the JSON
    // type is checked too.
    ASSERT_TRUE(tps.is_number_float()) << tps.dump();
    EXPECT_DOUBLE_EQ(tps.get<double>(), c.expected);
  }
  EXPECT_EQ(tokens_per_second(125, 2'500'000'000).dump(), "50.0");
  EXPECT_EQ(tokens_per_second(0, 0).dump(), "0.0");
}

TEST(ToolRecords, KeepNameArgsAndIdAsRead) {
  const auto call = read_tool_call({{"function", {{"name", "remember"}, {"arguments", {{"fact", "кот"}}}}}});
  // nlohmann::json keeps object keys sorted, so the dumped text is stable and can be compared
  // whole.
  EXPECT_EQ(tool_run_record(call, "Запомнено: кот", true).dump(),
            R"({"args":{"fact":"кот"},"name":"remember","ok":true,"result":"Запомнено: кот"})");
  // The answered call had no id: the key stays, with null.
  EXPECT_EQ(tool_message(call, "Запомнено: кот").dump(),
            R"({"content":"Запомнено: кот","role":"tool","tool_call_id":null,"tool_name":"remember"})");

  const auto nameless = read_tool_call({{"id", "c9"}, {"function", {{"arguments", nullptr}}}});
  EXPECT_EQ(tool_run_record(nameless, "Неизвестный инструмент ", false),
            (Json{{"name", ""}, {"args", nullptr}, {"result", "Неизвестный инструмент "}, {"ok", false}}));
  EXPECT_EQ(tool_message(nameless, ""),
            (Json{{"role", "tool"}, {"content", ""}, {"tool_name", ""}, {"tool_call_id", "c9"}}));
}

}  // namespace
}  // namespace norvala::chat
