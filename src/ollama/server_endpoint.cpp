/*
 * Derives from the settings what model requests share: the endpoint address, the options object
 * and the keep-alive time. The short overloads fetch the settings or processor count and defer to
 * the ones holding the rule.
 */
#include "ollama/server_endpoint.hpp"

#include <algorithm>
#include <thread>

namespace norvala::ollama {

std::string ollama_endpoint(const state::AppState& state, std::string_view path) {
  return ollama_endpoint(state::settings_snapshot(state).ollama_url, path);
}

std::string ollama_endpoint(std::string_view ollama_url, std::string_view path) {
  // An address "host//" with path "/api/chat" gives "host/api/chat"; one that is empty or all
  // slashes leaves just the path.
  const auto end = ollama_url.find_last_not_of('/');
  std::string address(end == std::string_view::npos ? std::string_view{} : ollama_url.substr(0, end + 1));
  address += path;
  return address;
}

OllamaOptions ollama_options(const state::CoreSettings& settings) {
  return ollama_options(settings, std::thread::hardware_concurrency());
}

OllamaOptions ollama_options(const state::CoreSettings& settings, unsigned logical_processors) {
  OllamaOptions options = nlohmann::json::object();
  options["num_ctx"] = settings.num_ctx;
  // An explicit thread count wins over the energy saver, which otherwise halves the processors: 8
  // gives 4, 1 gives 1 through the lower bound, and an unknown 0 gives 2.
  if (settings.num_thread != 0) {
    options["num_thread"] = settings.num_thread;
  } else if (settings.energy_saver) {
    const unsigned count = logical_processors == 0 ? 4 : logical_processors;
    options["num_thread"] = std::max(count / 2, 1u);
  }
  if (settings.cpu_only) options["num_gpu"] = 0u;
  return options;
}

std::string effective_keep_alive(const state::CoreSettings& settings) {
  return settings.energy_saver ? std::string("30s") : settings.keep_alive;
}

}  // namespace norvala::ollama
