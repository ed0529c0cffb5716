#include "shell/file_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

#include "shell/byte_range.hpp"
#include "shell/file_server_connections.hpp"
#include "shell/media_types.hpp"
#include "util/files.hpp"
#include "util/random_token.hpp"

namespace norvala::shell {
namespace {

constexpr const char* loopback = "127.0.0.1";
constexpr std::size_t read_step = 64 * 1024;

bool same_token(std::string_view given, const std::string& token) {
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

// The library's own limits for one read or write of a connection.
constexpr std::chrono::milliseconds read_timeout{5000};
constexpr std::chrono::milliseconds write_timeout{5000};

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd watched{fd, events, 0};
  int ready = -1;
  do {
    ready = ::poll(&watched, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void address_of(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  const int got = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length)
                       : ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  char text[INET_ADDRSTRLEN] = {};
  if (got != 0 || address.sin_family != AF_INET || !::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text)) return;
  ip = text;
  port = ntohs(address.sin_port);
}

// A held connection as the library reads and writes it: first the bytes already read while its
// head arrived, then the socket, each wait bounded as the library bounds its own.
class HeldStream final : public httplib::Stream {
 public:
  HeldStream(int fd, std::string& pending) : m_fd(fd), m_pending(pending) {}

  bool is_readable() const override { return !m_pending.empty() || wait_for(m_fd, POLLIN, read_timeout); }
  bool is_writable() const override { return wait_for(m_fd, POLLOUT, write_timeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (!m_pending.empty()) {
      const std::size_t taken = std::min(size, m_pending.size());
      std::memcpy(ptr, m_pending.data(), taken);
      m_pending.erase(0, taken);
      return static_cast<ssize_t>(taken);
    }
    if (!wait_for(m_fd, POLLIN, read_timeout)) return -1;
    ssize_t got = -1;
    do {
      got = ::recv(m_fd, ptr, size, MSG_DONTWAIT);
    } while (got < 0 && errno == EINTR);
    return got;
  }

  ssize_t write(const char* ptr, size_t size) override {
    std::size_t sent = 0;
    while (sent < size) {
      if (!wait_for(m_fd, POLLOUT, write_timeout)) return -1;
      const ssize_t put = ::send(m_fd, ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (put < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (put < 0) return -1;
      sent += static_cast<std::size_t>(put);
    }
    return static_cast<ssize_t>(sent);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(m_fd, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(m_fd, false, ip, port); }
  socket_t socket() const override { return m_fd; }

 private:
  int m_fd;
  std::string& m_pending;
};

// Hands each accepted connection on at once, on the accept loop's own thread: taking it over
// never waits on the connection.
class HandOver final : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override { task(); }
  void shutdown() override {}
};

}  // namespace

// The library's server with its connections taken off the accept loop: they wait in a queue
// until a request head has come, and a few workers answer one request at a time.
class MediaServer final : public httplib::Server {
 public:
  MediaServer()
      : m_connections(ConnectionQueue::Limits{},
                      [this](int fd, std::string& pending) { return answer_one(fd, pending); }) {
    new_task_queue = [] { return new HandOver; };
  }

  // The library listens with a backlog of five, which a burst of connections overflows.
  void widen_backlog() { ::listen(svr_sock_.load(), SOMAXCONN); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    m_connections.add(sock);
    return true;
  }

  bool answer_one(int fd, std::string& pending) {
    HeldStream stream(fd, pending);
    bool closed = false;
    const bool answered = process_request(stream, false, closed, nullptr);
    return answered && !closed && is_running();
  }

  // Last: its workers end before anything they use goes.
  ConnectionQueue m_connections;
};

namespace {

struct RequestedFile {
  std::filesystem::path resolved;
  // By the name asked for, as the page chose this server by it (a link may point at a bare name).
  std::string_view type;
};

// The file under "/<token>/<absolute path>" when the token is this session's and the file is a
// granted audio or video file.
std::optional<RequestedFile> requested_file(const FileGrants& grants, const std::string& token,
                                            std::string_view path) {
  if (!path.starts_with('/') || path.find('\0') != std::string_view::npos) return std::nullopt;
  const auto slash = path.find('/', 1);
  if (slash == std::string_view::npos || !same_token(path.substr(1, slash - 1), token)) return std::nullopt;
  const auto name = path.substr(slash);
  if (!is_streamed_media(name)) return std::nullopt;
  auto file = grants.resolve(std::filesystem::path(name));
  if (!file) return std::nullopt;
  return RequestedFile{*std::move(file), mime_type_of(name)};
}

// One step of the body at a time: the library checks between steps whether the server is stopping.
bool send_step(int fd, std::uint64_t offset, std::size_t length, httplib::DataSink& sink) {
  char buffer[read_step];
  ssize_t got = -1;
  do {
    got = ::pread(fd, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  // A file that shrank since its size was sent ends the connection: its length is a promise.
  return got > 0 && sink.write(buffer, static_cast<std::size_t>(got));
}

void answer(const FileGrants& grants, const std::string& token, const std::string& page_origin,
            const httplib::Request& request, httplib::Response& response) {
  // The library would apply the ranges it parsed once more, without holding them to the file's
  // size (an end past it promises bytes that never come); the answer here does it. The request object
  // itself is not const: the library hands its own to the handler as const.
  const_cast<httplib::Request&>(request).ranges.clear();
  if (request.method != "GET" && request.method != "HEAD") {
    response.status = 405;
    response.set_header("Allow", "GET, HEAD");
    return;
  }
  const auto file = requested_file(grants, token, request.path);
  auto opened = file ? util::open_regular_file(file->resolved, O_RDONLY) : Result<util::UniqueFd>(fail(""));
  struct stat info {};
  if (!opened || ::fstat(opened->get(), &info) != 0) {
    response.status = 404;
    return;
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);

  response.set_header("Accept-Ranges", "bytes");
  response.set_header("X-Content-Type-Options", "nosniff");
  // The pages ask for media with CORS, so that a frame of a video can be read back from a canvas.
  if (request.get_header_value("Origin") == page_origin) {
    response.set_header("Access-Control-Allow-Origin", page_origin);
    response.set_header("Vary", "Origin");
  }

  const auto ask = read_range(request.get_header_value("Range"), size);
  if (ask.kind == RangeAsk::Kind::unsatisfiable) {
    response.status = 416;
    response.set_header("Content-Range", fmt::format("bytes */{}", size));
    return;
  }
  const std::string type(file->type);
  response.status = 200;
  if (size == 0) {
    response.set_header("Content-Type", type);
    return;
  }
  ByteRange part{0, size - 1};
  if (ask.kind == RangeAsk::Kind::part) {
    part = ask.range;
    response.status = 206;
    response.set_header("Content-Range", fmt::format("bytes {}-{}/{}", part.first, part.last, size));
  }
  const std::uint64_t length = part.last - part.first + 1;
  auto fd = std::make_shared<util::UniqueFd>(std::move(*opened));
  response.set_content_provider(
      static_cast<std::size_t>(length), type,
      [fd, first = part.first](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
        return send_step(fd->get(), first + offset, count, sink);
      });
}

}  // namespace

FileServer::FileServer(const FileGrants& grants, std::string page_origin)
    : m_grants(grants), m_page_origin(std::move(page_origin)) {}

FileServer::~FileServer() {
  if (!m_listener.joinable()) return;
  // A stop before the listener has begun is lost on the library: ask until the listener ends.
  while (!m_listener_done) {
    m_server->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  m_listener.join();
}

Status FileServer::start() {
  m_token = util::random_hex_token(32);
  m_server = std::make_unique<MediaServer>();
  // Every request is answered here, before the library's routing reads a body or looks for a
  // handler: only GET and HEAD of a granted file get anything but an error.
  m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    answer(m_grants, m_token, m_page_origin, request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  m_port = m_server->bind_to_any_port(loopback);
  if (m_port < 0) return fail("Не удалось открыть локальный сервер файлов");
  m_server->widen_backlog();
  m_listener = std::thread([this] {
    m_server->listen_after_bind();
    m_listener_done = true;
  });
  return {};
}

Result<std::string> FileServer::origin() {
  const std::lock_guard lock(m_mutex);
  if (!m_started) m_started = start();
  if (!*m_started) return fail(m_started->error());
  return fmt::format("http://{}:{}", loopback, m_port);
}

Result<std::string> FileServer::address() {
  auto origin = NORVALA_TRY(this->origin());
  return origin + "/" + m_token;
}

}  // namespace norvala::shell
