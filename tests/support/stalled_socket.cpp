/*
 * Listens on a Unix socket and has a background thread accept connections, which are kept in a
 * list and neither read nor written. The constructor doesn't throw: on failure no thread starts
 * and listening() stays false. The destructor wakes the thread through a pipe, joins it and then
 * closes the descriptors.
 */
#include "support/stalled_socket.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace norvala::testing {

StalledSocket::StalledSocket(std::filesystem::path path) : m_path(std::move(path)) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = m_path.string();
  // The path needs room for its terminating null, hence >= and the size() + 1 bytes copied below.
  if (text.size() >= sizeof(address.sun_path) || pipe(m_stop_pipe) != 0) return;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 64) != 0) {
    close(fd);
    return;
  }
  m_listen_fd = fd;
  m_thread = std::thread([this] { accept_loop(); });
}

StalledSocket::~StalledSocket() {
  if (m_stop_pipe[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const auto written = write(m_stop_pipe[1], &byte, 1);
  }
  // After the join nothing else touches m_clients, so the loop below needs no lock.
  if (m_thread.joinable()) m_thread.join();
  for (const int fd : m_clients) close(fd);
  for (const int fd : {m_listen_fd, m_stop_pipe[0], m_stop_pipe[1]}) {
    if (fd >= 0) close(fd);
  }
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

std::size_t StalledSocket::accepted() const {
  std::lock_guard lock(m_mutex);
  return m_clients.size();
}

void StalledSocket::accept_loop() {
  while (true) {
    std::array<pollfd, 2> watched{{{m_listen_fd, POLLIN, 0}, {m_stop_pipe[0], POLLIN, 0}}};
    if (poll(watched.data(), watched.size(), -1) < 0) continue;
    // Checked before accepting, so a stop request wins over waiting connections.
    if (watched[1].revents != 0) return;
    const int client = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(m_mutex);
    m_clients.push_back(client);
  }
}

}  // namespace norvala::testing
