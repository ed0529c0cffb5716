#pragma once

#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace norvala::testing {

// A Unix socket server that accepts every connection and never answers: a sound server or bus
// peer that has hung. The connections stay open until this object goes.
class StalledSocket {
 public:
  explicit StalledSocket(std::filesystem::path path);
  StalledSocket(const StalledSocket&) = delete;
  StalledSocket& operator=(const StalledSocket&) = delete;
  ~StalledSocket();

  const std::filesystem::path& path() const { return m_path; }
  bool listening() const { return m_listen_fd >= 0; }
  // Connections accepted so far.
  std::size_t accepted() const;

 private:
  void accept_loop();

  std::filesystem::path m_path;
  int m_listen_fd = -1;
  int m_stop_pipe[2] = {-1, -1};
  mutable std::mutex m_mutex;
  std::vector<int> m_clients;
  std::thread m_thread;
};

}  // namespace norvala::testing
