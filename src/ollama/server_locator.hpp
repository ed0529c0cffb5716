#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace norvala::ollama {

// The places the server's executable may be, in the order they are tried: the user's own
// programs folder, the two system folders, the program's own installation under `data_dir`,
// then every entry of `path_variable` (an empty entry means the current folder). Without a home
// folder its candidate is left out; without PATH only the fixed places remain.
std::vector<std::filesystem::path> ollama_exe_candidates(const std::optional<std::filesystem::path>& home,
                                                         const std::filesystem::path& data_dir,
                                                         const std::optional<std::string>& path_variable);

// The first candidate that exists (a folder of that name counts too).
std::optional<std::filesystem::path> first_existing(const std::vector<std::filesystem::path>& candidates);

// The candidates of this process's HOME and PATH.
std::optional<std::filesystem::path> find_ollama_exe(const std::filesystem::path& data_dir);

}  // namespace norvala::ollama
