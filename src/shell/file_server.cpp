#include "shell/file_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <httplib.h>
#include <sodium.h>

#include "shell/byte_range.hpp"
#include "shell/media_types.hpp"
#include "util/files.hpp"
#include "util/random_token.hpp"
#include "util/runtime.hpp"

namespace norvala::shell {
namespace {

constexpr const char* loopback = "127.0.0.1";
constexpr std::size_t read_step = 64 * 1024;

bool same_token(std::string_view given, const std::string& token) {
  return given.size() == token.size() && sodium_memcmp(given.data(), token.data(), token.size()) == 0;
}

// Each connection on a worker of an elastic pool: no thread waits idle before the first file is
// played, and a player holding a few connections open never starves the next one.
class WorkerQueue final : public httplib::TaskQueue {
 public:
  explicit WorkerQueue(util::Runtime& workers) : m_workers(workers) {}
  void enqueue(std::function<void()> task) override { m_workers.spawn(std::move(task)); }
  // The pool's owner waits for the connections still open.
  void shutdown() override {}

 private:
  util::Runtime& m_workers;
};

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
  m_server = std::make_unique<httplib::Server>();
  m_workers = std::make_unique<util::Runtime>();
  m_server->new_task_queue = [workers = m_workers.get()] { return new WorkerQueue(*workers); };
  // Every request is answered here, before the library's routing reads a body or looks for a
  // handler: only GET and HEAD of a granted file get anything but an error.
  m_server->set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
    answer(m_grants, m_token, m_page_origin, request, response);
    return httplib::Server::HandlerResponse::Handled;
  });
  m_port = m_server->bind_to_any_port(loopback);
  if (m_port < 0) return fail("Не удалось открыть локальный сервер файлов");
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
