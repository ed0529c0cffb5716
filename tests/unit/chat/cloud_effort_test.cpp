/*
 * Checks how cloud_effort turns chat options, read through read_chat_opts, into an effort name.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "chat/chat_opts.hpp"

namespace norvala::chat {
namespace {

using Json = nlohmann::json;

TEST(CloudEffort, FirstMatchingRuleWins) {
  struct Case {
    Json opts;
    std::string_view effort;
  };
  // Cases sit on the edges: an integer num_predict of 512 gives low even with think set, while 511
  // and 512.0 do not. With think, num_ctx 16384 gives xhigh and 16383 high.
  const Case cases[] = {
      {Json::object(), "medium"},
      {{{"options", {{"num_predict", 512}}}, {"think", true}, {"num_ctx", 32768}}, "low"},
      {{{"options", {{"num_predict", 512.0}}}}, "medium"},
      {{{"options", {{"num_predict", 511}}}, {"think", true}}, "high"},
      {{{"think", true}, {"num_ctx", 16384}}, "xhigh"},
      {{{"think", true}, {"num_ctx", 16383}}, "high"},
      {{{"think", true}}, "high"},
      {{{"max_rounds", 11}}, "high"},
      {{{"max_rounds", 10}}, "medium"},
      {{{"num_ctx", 65536}}, "medium"},
  };
  for (const auto& c : cases) {
    auto opts = read_chat_opts(c.opts);
    ASSERT_TRUE(opts) << c.opts.dump() << ": " << opts.error();
    EXPECT_EQ(cloud_effort(*opts), c.effort) << c.opts.dump();
  }
}

}  // namespace
}  // namespace norvala::chat
