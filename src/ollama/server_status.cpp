/*
 * Tells whether the server runs and starts it when it does not. The version request serves as the
 * liveness probe for both the status report and the start, so they agree on what running means.
 * The locator supplies the executable's path; starting needs it only when the first probe fails.
 */
#include "ollama/server_status.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "ollama/server_endpoint.hpp"
#include "ollama/server_locator.hpp"
#include "util/http_client.hpp"
#include "util/json_text.hpp"
#include "util/process.hpp"
#include "util/json_reader.hpp"

namespace norvala::ollama {

std::optional<std::string> ollama_version(const state::AppState& state) {
  const util::http::Request request{.method = util::http::Method::Get,
                                    .url = ollama_endpoint(state, "/api/version"),
                                    .timeout = kVersionTimeLimit};
  const auto response = state.http->send(request);
  if (!response) return std::nullopt;
  // A server that answers with its version is running, whatever status it gives.
  const auto read = util::parse_json(response->body);
  // An answer from something else on that address, without a JSON object holding a text version,
  // counts as not running.
  if (!read || !read->is_object()) return std::nullopt;
  const nlohmann::json& body = *read;
  const auto version = body.find("version");
  if (version == body.end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

std::string ollama_status_json(const state::AppState& state) {
  const auto version = ollama_version(state);
  const auto exe = find_ollama_exe(state.data_dir);
  // An ordered object keeps the keys in the order they are set here; the plain json type would
  // sort them.
  nlohmann::ordered_json status;
  status["running"] = version.has_value();
  status["version"] = version ? nlohmann::ordered_json(*version) : nlohmann::ordered_json(nullptr);
  status["installed"] = exe.has_value();
  status["exe"] = exe ? nlohmann::ordered_json(exe->string()) : nlohmann::ordered_json(nullptr);
  return util::json_text(status);
}

Result<bool> ollama_start(const state::AppState& state, int probes) {
  if (ollama_version(state)) return true;
  const auto exe = find_ollama_exe(state.data_dir);
  if (!exe) return fail("Ollama не установлена");
  const util::Process server{.argv = {exe->string(), "serve"}};
  // Success here means only that the process was launched, not that it answers yet, hence the
  // probes below.
  NORVALA_TRY_VOID(server.start_detached());
  // The default 30 pauses of 500 ms add up to 15 seconds; the time the probes themselves take
  // comes on top.
  for (int probe = 0; probe < probes; ++probe) {
    std::this_thread::sleep_for(kStartProbePause);
    if (ollama_version(state)) return true;
  }
  return fail("Ollama не ответила за 15 секунд");
}

}  // namespace norvala::ollama
