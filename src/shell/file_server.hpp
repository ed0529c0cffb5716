#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/file_grants.hpp"
#include "util/result.hpp"

namespace norvala::shell {

class MediaServer;

// Serves the granted audio and video files over HTTP on loopback, because WebKit's media player
// (GStreamer) reads no custom URI scheme. Each address carries a token made for this session;
// GET and HEAD only, with byte ranges so that videos seek. Requests from `page_origin` get the
// CORS answer that lets a page read the frames back. `grants` outlives the server.
class FileServer {
 public:
  FileServer(const FileGrants& grants, std::string page_origin);
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  // "http://127.0.0.1:<port>/<token>": a file's address is this followed by its absolute path,
  // each name percent-encoded. The server starts on the first call of either, which comes as the
  // first page loads: its policy and its script must name the port, and neither changes later.
  // Any thread.
  Result<std::string> address();
  // "http://127.0.0.1:<port>", for the pages' Content-Security-Policy. Starts it too.
  Result<std::string> origin();

 private:
  Status start();

  const FileGrants& m_grants;
  const std::string m_page_origin;
  std::mutex m_mutex;
  std::optional<Status> m_started;
  std::string m_token;
  int m_port = 0;
  std::unique_ptr<MediaServer> m_server;
  std::thread m_listener;
  std::atomic<bool> m_listener_done = false;
};

}  // namespace norvala::shell
