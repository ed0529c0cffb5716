#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "state/core_settings.hpp"

namespace norvala::ollama {

// The `options` object of model requests: `num_ctx` always, `num_thread` and `num_gpu` as the
// settings ask. A held value, so its keys are written in byte order; callers may change it.
using OllamaOptions = nlohmann::json;

// The configured server address with every trailing "/" removed, followed by `path` ("/api/chat").
// Reads a fresh settings snapshot; nothing else is normalised.
std::string ollama_endpoint(const state::AppState& state, std::string_view path);

// The same rule on an address already read from the settings.
std::string ollama_endpoint(std::string_view ollama_url, std::string_view path);

OllamaOptions ollama_options(const state::CoreSettings& settings);

// With the processor count given, so the energy-saver rule does not depend on the machine.
// A count of 0 (the system could not tell) counts as 4.
OllamaOptions ollama_options(const state::CoreSettings& settings, unsigned logical_processors);

// "30s" under the energy saver, else the `keep_alive` setting unchanged (also when empty).
std::string effective_keep_alive(const state::CoreSettings& settings);

}  // namespace norvala::ollama
