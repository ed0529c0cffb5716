#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace norvala::shell {

// The local files a page may load by URL: what the user picked in a dialog or dropped on a window
// this session, and everything under the open project folder. Granted on the main thread and
// read by the loopback file server's threads too: any thread.
class FileGrants {
 public:
  void grant_file(const std::filesystem::path& path);
  void grant_folder(const std::filesystem::path& path);
  void set_project_folder(const std::filesystem::path& path);

  // The resolved file when `path` is granted; symbolic links cannot lead out of a granted folder.
  std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;

 private:
  mutable std::mutex m_mutex;
  std::set<std::filesystem::path> m_files;
  std::set<std::filesystem::path> m_folders;
  std::optional<std::filesystem::path> m_project_folder;
};

}  // namespace norvala::shell
