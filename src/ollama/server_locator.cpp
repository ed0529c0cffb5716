/*
 * Finds the server's executable by building an ordered list of candidate paths and taking the
 * first that exists. Building the list touches neither the disk nor the environment; only the last
 * function reads HOME and PATH and joins the steps.
 */
#include "ollama/server_locator.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace norvala::ollama {
namespace {

constexpr std::string_view kExeName = "ollama";

// Keeps an unset variable apart from an empty one, and copies the text because a later change of
// the environment may invalidate the pointer.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::vector<std::filesystem::path> ollama_exe_candidates(const std::optional<std::filesystem::path>& home,
                                                         const std::filesystem::path& data_dir,
                                                         const std::optional<std::string>& path_variable) {
  std::vector<std::filesystem::path> candidates;
  if (home && !home->empty()) candidates.push_back(*home / ".local" / "bin" / kExeName);
  candidates.emplace_back("/usr/local/bin/ollama");
  candidates.emplace_back("/usr/bin/ollama");
  candidates.push_back(data_dir / "ollama" / "bin" / kExeName);
  if (path_variable) {
    std::string_view rest = *path_variable;
    // A path of "/a::/b" adds /a/ollama, then the relative ollama for the empty entry, then
    // /b/ollama. The exit test follows the push so that the last entry, which has no colon after
    // it, is still added.
    while (true) {
      const auto colon = rest.find(':');
      const std::string_view entry = rest.substr(0, colon);
      candidates.push_back(std::filesystem::path(entry) / kExeName);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return candidates;
}

std::optional<std::filesystem::path> first_existing(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    // With an error code, a candidate that cannot be examined counts as absent instead of throwing
    // and ending the search.
    std::error_code error;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> find_ollama_exe(const std::filesystem::path& data_dir) {
  const auto home = environment("HOME");
  return first_existing(ollama_exe_candidates(
      home ? std::optional<std::filesystem::path>(*home) : std::nullopt, data_dir, environment("PATH")));
}

}  // namespace norvala::ollama
