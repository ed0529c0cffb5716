#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

inline constexpr std::string_view kInvalidModelName = "Имя модели: латиница, цифры, - _ . :";

// The name trimmed and lower-cased; none when it is empty or holds anything but a-z, 0-9 and
// "-", "_", ".", ":".
std::optional<std::string> normalized_model_name(std::string_view name);

// The /api/create body: `system` only when it holds more than white space, `parameters` only
// when it is an object with members.
nlohmann::json model_create_request(std::string_view model, std::string_view from, std::string_view system,
                                    const nlohmann::json& parameters);

// Makes a new model on the server from an installed one.
Status model_create(const state::AppState& state, std::string_view name, std::string_view from,
                    std::string_view system, const nlohmann::json& parameters);

}  // namespace norvala::ollama
