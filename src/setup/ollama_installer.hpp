#pragma once

#include <filesystem>
#include <vector>

#include "command/command_spec.hpp"
#include "setup/sources.hpp"
#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::setup {

inline constexpr std::string_view kOllamaInstallFailed = "Установщик Ollama завершился с ошибкой";

// <data>/ollama: the unpacked model server, its program at bin/ollama.
std::filesystem::path ollama_folder(const std::filesystem::path& data_dir);

// Downloads the pinned model-server tarball into a private staging folder beside <data>/ollama
// under the id "ollama" and checks it against the pin (a mismatch deletes it and nothing runs),
// announces {what "ollama", installing true}, unpacks it there within the sources' bounds and runs
// its bin/ollama --version. Exit 0: the unpacked folder becomes <data>/ollama. Anything else
// (kOllamaInstallFailed, the system's text when it cannot start, the unpacking's text) leaves the
// old install as it was. The staging folder, tarball included, goes on every path. Blocking.
Status install_ollama(state::AppState& state, const EngineSources& sources);

// setup_install_ollama.
std::vector<command::CommandSpec> setup_commands();

}  // namespace norvala::setup
