/*
 * Checks how a model's answer becomes benchmark figures and how the benchmark asks for that
 * answer. The figure tests call the conversion directly with hand-made answers, while the fixture
 * tests run the full call against scripted replies, including the second attempt made after a
 * refusal.
 */
#include "ollama/model_benchmark.hpp"

#include <gtest/gtest.h>

#include "server_fixture.hpp"

namespace {

using nlohmann::json;
using norvala::ollama::benchmark_result;
using norvala::testing::Reply;

class ModelBenchmark : public norvala::ollama::test::ServerTest {};

TEST(BenchmarkFigures, FollowTheServersCounters) {
  struct Case {
    json answer;
    json tps, prompt_tps, load_ms, tokens;
  };
  // Durations are in nanoseconds. 100 tokens in 2,000,000,000 ns give 50.0 per second, and 77 in
  // 1.3 s give 59.23, rounded to 59.2. A load of 1,234,567,890 ns rounds to 1235.0 ms. A missing,
  // zero or negative duration gives 0.0 rather than a division by zero. Counters written as floats
  // yield no rate, yet the token count is passed on as it came, and it is null when absent.
  const std::vector<Case> cases = {
      {{{"eval_count", 100}, {"eval_duration", 2000000000}}, 50.0, 0.0, 0.0, 100},
      {{{"eval_count", 77}, {"eval_duration", 1300000000}}, 59.2, 0.0, 0.0, 77},
      {{{"prompt_eval_count", 35}, {"prompt_eval_duration", 70000000}}, 0.0, 500.0, 0.0, nullptr},
      {{{"prompt_eval_count", 35}, {"prompt_eval_duration", 0}}, 0.0, 0.0, 0.0, nullptr},
      {{{"load_duration", 1234567890}}, 0.0, 0.0, 1235.0, nullptr},
      {{{"load_duration", 0}}, 0.0, 0.0, 0.0, nullptr},
      {{{"load_duration", -5}}, 0.0, 0.0, 0.0, nullptr},
      {{{"eval_duration", 1000000000}}, 0.0, 0.0, 0.0, nullptr},
      {json::parse(R"({"eval_count":10.0,"eval_duration":1e9})"), 0.0, 0.0, 0.0, 10.0},
      {json::array(), 0.0, 0.0, 0.0, nullptr},
  };
  for (const auto& c : cases) {
    const auto result = benchmark_result(c.answer, 42);
    EXPECT_EQ(result["tps"], c.tps) << c.answer;
    // JSON equality treats 0 and 0.0 as equal, so the comparison above cannot tell an integer from
    // a float.
    EXPECT_TRUE(result["tps"].is_number_float()) << c.answer;
    EXPECT_EQ(result["prompt_tps"], c.prompt_tps) << c.answer;
    EXPECT_TRUE(result["load_ms"].is_number_float()) << c.answer;
    EXPECT_EQ(result["load_ms"], c.load_ms) << c.answer;
    EXPECT_EQ(result["tokens"], c.tokens) << c.answer;
    EXPECT_EQ(result["total_ms"], 42);
  }
}

TEST(BenchmarkFigures, TheSampleIsTheFirst300CharactersOfATextResponse) {
  std::string response;
  for (int i = 0; i < 1000; ++i) response += "ж";
  // The letter takes two bytes in UTF-8, so 300 characters are 600 bytes. A cut at 300 bytes would
  // keep only 150 of them.
  EXPECT_EQ(benchmark_result({{"response", response}}, 0)["sample"], response.substr(0, 600));
  EXPECT_EQ(benchmark_result({{"response", 5}}, 0)["sample"], "");
  // Comparing the dumped text also fixes the member order. A "tps" in the answer itself is
  // ignored, since the rate comes from the counters alone.
  EXPECT_EQ(benchmark_result({{"tps", 1}}, 0).dump(),
            R"({"tps":0.0,"prompt_tps":0.0,"load_ms":0.0,"total_ms":0,"tokens":null,"sample":""})");
}

TEST_F(ModelBenchmark, SendsTheFixedRequestAndRetriesWithoutThink) {
  state.settings.keep_alive = "10m";
  // The replies are used up one per request: the refusal meets the first attempt and the answer
  // meets the retry.
  server.http().reply_in_turn(
      "POST", "/api/generate",
      {Reply::json(400, R"({"error":"model does not support thinking"})"),
       Reply::json(200, R"({"response":"Компьютер считает.","eval_count":100,"eval_duration":2000000000})")});
  const auto result = norvala::ollama::model_benchmark(state, "qwen3:4b");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["tps"], 50.0);
  EXPECT_EQ((*result)["sample"], "Компьютер считает.");
  // The elapsed time differs from run to run, so only its type can be checked.
  EXPECT_TRUE((*result)["total_ms"].is_number_integer());

  const json first = {{"model", "qwen3:4b"},
                      {"prompt", "Напиши 5 предложений о том, как работает компьютер."},
                      {"stream", false},
                      {"think", false},
                      {"options", {{"num_predict", 160}, {"temperature", 0.2}, {"num_ctx", 2048}}},
                      {"keep_alive", "10m"}};
  // The retry differs from the first body in the missing "think" member and nothing else.
  json second = first;
  second.erase("think");
  EXPECT_EQ(server.bodies("POST", "/api/generate"), (std::vector<json>{first, second}));
}

TEST_F(ModelBenchmark, TwoRefusalsGiveTheSecondOnesText) {
  state.settings.energy_saver = true;
  server.http().reply_in_turn(
      "POST", "/api/generate",
      {Reply::json(400, R"({"error":"first"})"), Reply::json(404, R"({"error":"second"})")});
  const auto result = norvala::ollama::model_benchmark(state, "ghost");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Ollama 404 Not Found: second");
  // Energy saving replaces the configured keep-alive with 30 seconds.
  EXPECT_EQ(server.bodies("POST", "/api/generate")[0]["keep_alive"], "30s");
}

}  // namespace
