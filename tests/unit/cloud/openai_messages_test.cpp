/*
 * Feeds chat messages to to_openai_messages and compares the whole result, so an extra or lost
 * field fails as well as a wrong value.
 */
#include "cloud/openai_messages.hpp"

#include <gtest/gtest.h>

namespace norvala::cloud {
namespace {

using Json = nlohmann::json;

TEST(OpenAiMessages, ConvertsEveryMessageInOrder) {
  // The assistant message stands at index 3, and calls without an id are named after message and
  // position: call_3_0 and call_3_2. The second call keeps its empty id. A missing role becomes
  // user, and an image that is not text leaves an empty data part.
  const Json input = Json::parse(R"([
    {"role":"system","content":"sys","thinking":"not sent"},
    {"content":null},
    {"role":"user","content":"","images":["AAA",5]},
    {"role":"assistant","content":"A","images":["x"],"thinking":"t","anthropic_content":[{"type":"text"}],
     "tool_calls":[{"function":{"name":"remember","arguments":{"fact":"кот"}}},
                   {"id":"","function":{"name":"run","arguments":"not json"}},
                   {"function":{}}]},
    {"role":"tool","content":"r1"},
    {"role":"tool","content":"own","tool_call_id":"mine"},
    {"role":"tool","content":"r2"},
    {"role":"tool","content":"r3"},
    {"role":"tool","content":"none left"},
    {"role":"assistant","content":"B","tool_calls":[]},
    {"role":"user","content":7,"images":[]}
  ])");
  // Tool results take the ids of the calls in order: r1 gets call_3_0, r2 the empty one, r3
  // call_3_2, and then nothing is left. A result with its own id uses up none. Arguments must be
  // text, so objects are serialised and missing ones become null.
  const Json expected = Json::parse(R"([
    {"role":"system","content":"sys"},
    {"role":"user","content":""},
    {"role":"user","content":[{"type":"text","text":""},
      {"type":"image_url","image_url":{"url":"data:image/png;base64,AAA"}},
      {"type":"image_url","image_url":{"url":"data:image/png;base64,"}}]},
    {"role":"assistant","content":"A","tool_calls":[
      {"id":"call_3_0","type":"function","function":{"name":"remember","arguments":"{\"fact\":\"кот\"}"}},
      {"id":"","type":"function","function":{"name":"run","arguments":"not json"}},
      {"id":"call_3_2","type":"function","function":{"name":null,"arguments":"null"}}]},
    {"role":"tool","tool_call_id":"call_3_0","content":"r1"},
    {"role":"tool","tool_call_id":"mine","content":"own"},
    {"role":"tool","tool_call_id":"","content":"r2"},
    {"role":"tool","tool_call_id":"call_3_2","content":"r3"},
    {"role":"tool","tool_call_id":"","content":"none left"},
    {"role":"assistant","content":"B"},
    {"role":"user","content":""}
  ])");
  EXPECT_EQ(to_openai_messages(input), expected);
}

TEST(OpenAiMessages, ToolMessageBeforeAnyCallAndOddInput) {
  EXPECT_EQ(to_openai_messages(Json::parse(R"([{"role":"tool","content":"x"}])")),
            Json::parse(R"([{"role":"tool","tool_call_id":"","content":"x"}])"));
  // Input that is not an array gives an empty list. Roles match case-sensitively, so Assistant
  // loses its tool_calls.
  EXPECT_EQ(to_openai_messages(Json::object()), Json::array());
  EXPECT_EQ(to_openai_messages(Json::parse(R"([{"role":"Assistant","content":"x","tool_calls":[{}]}])")),
            Json::parse(R"([{"role":"Assistant","content":"x"}])"));
}

}  // namespace
}  // namespace norvala::cloud
