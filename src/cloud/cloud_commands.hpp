#pragma once

#include <string>
#include <vector>

#include "command/command_spec.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::cloud {

inline constexpr std::string_view kTestQuestion = "Ответь одним словом: работает?";

// The ids of the configured cloud server's model list, in byte order, duplicates kept.
Result<std::vector<std::string>> cloud_model_ids(const state::AppState& state);

// The commands of the models page: cloud_models, cloud_test.
std::vector<command::CommandSpec> cloud_commands();

}  // namespace norvala::cloud
