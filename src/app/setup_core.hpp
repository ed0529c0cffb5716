#pragma once

#include <filesystem>
#include <memory>

#include "state/app_host.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::app {

// The windowless part of start-up shared by the program and the headless host: data folder and
// `images`, database, settings, HTTP client, state, administrator flag. The error is the failing
// step's own message.
Result<std::shared_ptr<state::AppState>> setup_core(const std::filesystem::path& data_dir,
                                                    state::AppHost* host);

}  // namespace norvala::app
