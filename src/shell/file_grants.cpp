/*
 * Keeps the granted files and folders and decides whether a path falls under them. Paths are made
 * canonical both when granted and when asked for, so links are already followed when the two are
 * compared. That file system work comes before the mutex is taken, so a slow disk does not hold up
 * other threads.
 */
#include "shell/file_grants.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace norvala::shell {
namespace {

// canonical needs the path to exist, so a missing file can be neither granted nor resolved.
std::optional<std::filesystem::path> resolved_path(const std::filesystem::path& path) {
  std::error_code error;
  auto resolved = std::filesystem::canonical(path, error);
  if (error) return std::nullopt;
  return resolved;
}

// Compares whole path elements, so "/a/bc" is not under "/a/b"; the folder itself does not count.
bool is_under(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const auto [folder_end, file_at] = std::ranges::mismatch(folder, file);
  return folder_end == folder.end() && file_at != file.end();
}

}  // namespace

void FileGrants::grant_file(const std::filesystem::path& path) {
  auto resolved = resolved_path(path);
  const std::lock_guard lock(m_mutex);
  if (resolved) m_files.insert(*std::move(resolved));
}

void FileGrants::grant_folder(const std::filesystem::path& path) {
  auto resolved = resolved_path(path);
  const std::lock_guard lock(m_mutex);
  if (resolved) m_folders.insert(*std::move(resolved));
}

void FileGrants::set_project_folder(const std::filesystem::path& path) {
  auto resolved = resolved_path(path);
  const std::lock_guard lock(m_mutex);
  // Replaces the previous project; a path that cannot be resolved leaves none.
  m_project_folder = std::move(resolved);
}

std::optional<std::filesystem::path> FileGrants::resolve(const std::filesystem::path& path) const {
  if (!path.is_absolute()) return std::nullopt;
  auto resolved = resolved_path(path);
  if (!resolved) return std::nullopt;
  const std::lock_guard lock(m_mutex);
  if (m_files.contains(*resolved)) return resolved;
  if (m_project_folder && is_under(*resolved, *m_project_folder)) return resolved;
  const bool in_folder =
      std::ranges::any_of(m_folders, [&](const auto& folder) { return is_under(*resolved, folder); });
  if (in_folder) return resolved;
  return std::nullopt;
}

}  // namespace norvala::shell
