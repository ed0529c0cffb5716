/*
 * Measures a model with one short generation and turns the server's counters into rates.
 * model_benchmark sends the body of benchmark_request, times the exchange and gives the parsed
 * answer to benchmark_result, which does no input or output of its own. The clock starts before
 * the first attempt, so `total_ms` includes a refused one, while the rates rest on the counters of
 * the reported answer alone.
 */
#include "ollama/model_benchmark.hpp"

#include <chrono>
#include <cmath>

#include "ollama/response_check.hpp"
#include "ollama/server_endpoint.hpp"
#include "util/http_client.hpp"
#include "util/text.hpp"

namespace norvala::ollama {
namespace {

namespace http = util::http;

// A whole non-negative number written without fraction or exponent, as the server writes its
// counters.
bool is_count(const nlohmann::json& answer, const char* key) {
  if (!answer.is_object()) return false;
  const auto found = answer.find(key);
  // A signed value can still be non-negative when the JSON was built in code, so its sign is
  // looked at: 5 passes in either form, -5 and 5.0 do not.
  return found != answer.end() && found->is_number_integer() &&
         (found->is_number_unsigned() || found->get<std::int64_t>() >= 0);
}

// Anything that is not a count counts as 0.
double count(const nlohmann::json& answer, const char* key) {
  return is_count(answer, key) ? static_cast<double>(answer[key].get<std::uint64_t>()) : 0.0;
}

// JSON has no infinity or NaN, so these become null.
nlohmann::ordered_json finite(double value) {
  return std::isfinite(value) ? nlohmann::ordered_json(value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

nlohmann::json benchmark_request(std::string_view model, std::string_view keep_alive) {
  return {{"model", model},
          {"prompt", kBenchmarkPrompt},
          {"stream", false},
          {"think", false},
          {"options", {{"num_predict", 160}, {"temperature", 0.2}, {"num_ctx", 2048}}},
          {"keep_alive", keep_alive}};
}

nlohmann::ordered_json benchmark_result(const nlohmann::json& answer, std::int64_t total_ms) {
  constexpr double kNanosPerSecond = 1e9;
  const double eval_duration = count(answer, "eval_duration");
  const double prompt_duration = count(answer, "prompt_eval_duration");
  // Rounded to one decimal by way of tenths: 160 tokens in 3000000000 ns are 53.33 per second,
  // 533.3 tenths, rounded to 533, so 53.3. A missing or zero duration gives 0 and avoids the
  // division.
  const double tps =
      eval_duration > 0
          ? std::round(count(answer, "eval_count") / (eval_duration / kNanosPerSecond) * 10) / 10
          : 0.0;
  // Rounded to whole tokens: 26 tokens in 130000000 ns give 200.
  const double prompt_tps =
      prompt_duration > 0
          ? std::round(count(answer, "prompt_eval_count") / (prompt_duration / kNanosPerSecond))
          : 0.0;
  // Nanoseconds to whole milliseconds: 2345600000 gives 2346.
  const double load_ms =
      is_count(answer, "load_duration") ? std::round(count(answer, "load_duration") / 1e6) : 0.0;

  nlohmann::ordered_json result;
  result["tps"] = finite(tps);
  result["prompt_tps"] = finite(prompt_tps);
  result["load_ms"] = finite(load_ms);
  result["total_ms"] = total_ms;
  // Unlike the rates, this is the server's value as it stands, without the check of is_count; null
  // means the member is absent.
  const bool has_tokens = answer.is_object() && answer.contains("eval_count");
  result["tokens"] =
      has_tokens ? nlohmann::ordered_json(answer["eval_count"]) : nlohmann::ordered_json(nullptr);
  const bool has_text = answer.is_object() && answer.contains("response") && answer["response"].is_string();
  result["sample"] =
      has_text ? util::truncate_chars(answer["response"].get<std::string>(), 300) : std::string();
  return result;
}

Result<nlohmann::ordered_json> model_benchmark(const state::AppState& state, std::string_view model) {
  auto body = benchmark_request(model, effective_keep_alive(state::settings_snapshot(state)));
  // The steady clock does not jump when the system time is set.
  const auto started = std::chrono::steady_clock::now();

  http::Request request{.method = http::Method::Post, .url = ollama_endpoint(state, "/api/generate")};
  http::set_json_body(request, body);
  auto sent = state.http->send(request);
  // A request that fails outright ends the measurement; only a refusing status is tried again.
  if (!sent) return fail(std::move(sent.error()));
  if (!sent->ok()) {
    // Servers and models that do not know `think` refuse it; the second answer is the one reported.
    body.erase("think");
    http::set_json_body(request, body);
    sent = state.http->send(request);
    if (!sent) return fail(std::move(sent.error()));
    sent = NORVALA_TRY(check_ollama_response(std::move(*sent)));
  }
  const auto answer = NORVALA_TRY(response_json(*sent));
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  return benchmark_result(answer, elapsed.count());
}

}  // namespace norvala::ollama
