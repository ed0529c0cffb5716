#include "cloud/anthropic_messages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norvala::cloud {
namespace {

using Json = nlohmann::json;

TEST(AnthropicMessages, ConversationEdgeCases) {
  struct Case {
    const char* name;
    const char* input;
    std::string system;
    const char* messages;
  };
  const Case cases[] = {
      {"empty input", "[]", "", "[]"},
      {"system rows joined, an empty one included",
       R"j([{"role":"system","content":"A"},{"role":"user","content":"hi"},{"role":"system","content":"B"},
           {"role":"system","content":""}])j",
       "A\n\nB\n\n", R"j([{"role":"user","content":[{"type":"text","text":"hi"}]}])j"},
      {"blank user text without and with an image; media types",
       R"j([{"role":"user","content":"  \n"},
           {"role":"user","content":" ","images":["/9j/4AAQ","iVBOR","/9j",7]},
           {"content":" text ","images":[]}])j",
       "",
       R"j([{"role":"user","content":[
             {"type":"image","source":{"type":"base64","media_type":"image/jpeg","data":"/9j/4AAQ"}},
             {"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBOR"}},
             {"type":"image","source":{"type":"base64","media_type":"image/png","data":"/9j"}},
             {"type":"image","source":{"type":"base64","media_type":"image/png","data":""}}]},
           {"role":"user","content":[{"type":"text","text":" text "}]}])j"},
      {"\"Assistant\" is a user", R"j([{"role":"Assistant","content":"x","tool_calls":[{"id":"t"}]}])j", "",
       R"j([{"role":"user","content":[{"type":"text","text":"x"}]}])j"},
      {"made ids, arguments of every kind, the queue and merged results",
       R"j([{"role":"system","content":"s"},{"role":"user","content":"q"},
           {"role":"assistant","content":" ","tool_calls":[
             {"function":{"name":"a","arguments":"{\"x\":1}"}},
             {"id":"","function":{"name":"b","arguments":"not json"}},
             {"function":{"arguments":{"y":2}}},
             {"id":"own","function":{"name":"d"}},
             {"function":{"name":"e","arguments":[1,2]}}]},
           {"role":"tool","content":"r0"},
           {"role":"tool","content":"","tool_call_id":""},
           {"role":"tool","content":" ","tool_call_id":"named"},
           {"role":"user","content":"then"},
           {"role":"tool","content":"r3"},
           {"role":"tool","content":"r4"},
           {"role":"tool","content":"r5"},
           {"role":"tool","content":"none left"}])j",
       "s",
       R"j([{"role":"user","content":[{"type":"text","text":"q"}]},
           {"role":"assistant","content":[
             {"type":"tool_use","id":"toolu_2_0","name":"a","input":{"x":1}},
             {"type":"tool_use","id":"","name":"b","input":{}},
             {"type":"tool_use","id":"toolu_2_2","name":null,"input":{"y":2}},
             {"type":"tool_use","id":"own","name":"d","input":null},
             {"type":"tool_use","id":"toolu_2_4","name":"e","input":[1,2]}]},
           {"role":"user","content":[
             {"type":"tool_result","tool_use_id":"toolu_2_0","content":"r0"},
             {"type":"tool_result","tool_use_id":"","content":"(пусто)"},
             {"type":"tool_result","tool_use_id":"named","content":" "}]},
           {"role":"user","content":[{"type":"text","text":"then"}]},
           {"role":"user","content":[
             {"type":"tool_result","tool_use_id":"toolu_2_2","content":"r3"},
             {"type":"tool_result","tool_use_id":"own","content":"r4"},
             {"type":"tool_result","tool_use_id":"toolu_2_4","content":"r5"},
             {"type":"tool_result","tool_use_id":"","content":"none left"}]}])j"},
      {"stored blocks replayed, the empty text left out, their ids queued",
       R"j([{"role":"assistant","content":"ignored","tool_calls":[{"id":"ignored"}],"anthropic_content":[
             {"type":"thinking","thinking":"t","signature":"s"},
             {"type":"redacted_thinking","data":"xyz"},
             {"type":"text","text":""},
             {"type":"text","text":"A"},
             {"type":"tool_use","id":"toolu_01","name":"remember","input":{"fact":"кот"}},
             {"type":"tool_use","name":"noid","input":{}}]},
           {"role":"tool","content":"done"},{"role":"tool","content":"second"}])j",
       "",
       R"j([{"role":"assistant","content":[
             {"type":"thinking","thinking":"t","signature":"s"},
             {"type":"redacted_thinking","data":"xyz"},
             {"type":"text","text":"A"},
             {"type":"tool_use","id":"toolu_01","name":"remember","input":{"fact":"кот"}},
             {"type":"tool_use","name":"noid","input":{}}]},
           {"role":"user","content":[
             {"type":"tool_result","tool_use_id":"toolu_01","content":"done"},
             {"type":"tool_result","tool_use_id":"","content":"second"}]}])j"},
      {"empty stored list, or only an empty text left: text and calls instead",
       R"j([{"role":"assistant","content":"A","anthropic_content":[]},
           {"role":"assistant","content":"B","tool_calls":[{"function":{"name":"f","arguments":"{}"}}],
            "anthropic_content":[{"type":"text","text":""}]},
           {"role":"assistant","content":"","anthropic_content":"not a list"}])j",
       "",
       R"j([{"role":"assistant","content":[{"type":"text","text":"A"}]},
           {"role":"assistant","content":[{"type":"text","text":"B"},
             {"type":"tool_use","id":"toolu_1_0","name":"f","input":{}}]}])j"},
  };
  for (const auto& c : cases) {
    const auto converted = to_anthropic_messages(Json::parse(c.input));
    EXPECT_EQ(converted.system, c.system) << c.name;
    EXPECT_EQ(converted.messages, Json::parse(c.messages)) << c.name << "\n" << converted.messages.dump();
  }
  EXPECT_EQ(to_anthropic_messages(Json::object()).messages, Json::array());
}

}  // namespace
}  // namespace norvala::cloud
