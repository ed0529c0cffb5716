#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

inline constexpr std::string_view kBenchmarkPrompt = "Напиши 5 предложений о том, как работает компьютер.";

// The fixed /api/generate body of a measurement: no user options reach it.
nlohmann::json benchmark_request(std::string_view model, std::string_view keep_alive);

// {"tps", "prompt_tps", "load_ms", "total_ms", "tokens", "sample"} from the server's counters
// (nanoseconds) and the measured wall time. Counters that are not whole non-negative numbers
// count as 0.
nlohmann::ordered_json benchmark_result(const nlohmann::json& answer, std::int64_t total_ms);

// One short non-streamed generation; a refused first attempt is repeated without `think`.
Result<nlohmann::ordered_json> model_benchmark(const state::AppState& state, std::string_view model);

}  // namespace norvala::ollama
