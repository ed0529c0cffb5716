#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace norvala::util::http {

namespace detail {
struct Transfer;
}

// What a caller gets in memory unless it asks for another cap (release lists, API answers).
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 8 * 1024 * 1024;
// How long a silent transfer waits before it looks at its cancel flag and idle limit again.
inline constexpr std::chrono::milliseconds kWaitSlice{100};

enum class Method { Get, Post, Put, Delete, Head };

// Header fields in the order given or received. Names compare case-insensitively.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  // Sent for POST, PUT and DELETE (a DELETE with an empty body sends none).
  std::string body;
  // Limit on the whole exchange, body included; without one only the connect limit applies.
  std::optional<std::chrono::milliseconds> timeout;
  // Set by another thread to stop the transfer: checked before sending, at every received or sent
  // piece and every kWaitSlice while the peer is silent, name lookup and connect included. Must
  // outlive the call.
  const std::atomic<bool>* cancel = nullptr;
  // The most bytes a 2xx body may bring: collected in memory by send, written to the file by
  // download (the bytes a resume keeps included). A larger announced length fails before the first
  // byte, a body that runs past it fails when it does, with body_too_large_text. stream_lines
  // bounds its lines instead.
  std::uint64_t max_body = kDefaultMaxBodyBytes;
  // No byte received or sent for this long fails the call with idle_text; without one a peer may
  // stay silent for as long as the overall limit allows.
  std::optional<std::chrono::milliseconds> idle_timeout;
};

struct Response {
  int status = 0;
  // Of the final response when redirects were followed.
  Headers headers;
  std::string body;

  bool ok() const { return status >= 200 && status <= 299; }
  // The first field with this name, compared case-insensitively.
  std::optional<std::string_view> header(std::string_view name) const;
};

// The error text of every transfer stopped by its cancel flag. A caller that treats a stop as
// a normal end (a stream keeps what it has gathered) tells it from a failure with is_cancelled.
inline constexpr std::string_view kCancelled = "Отменено";
bool is_cancelled(std::string_view error);

// "Ответ сервера больше {cap}: {url}".
std::string body_too_large_text(std::string_view url, std::uint64_t cap);
// "Сервер не отвечает {seconds} с: {url}".
std::string idle_text(std::string_view url, std::chrono::milliseconds idle);

// The body as compact JSON (invalid UTF-8 in strings replaced by U+FFFD) and Content-Type
// application/json in place of any earlier Content-Type.
void set_json_body(Request& request, const nlohmann::json& body);

// Bytes moved so far and the announced total, 0 when the total is unknown.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// One line of a streamed body, without its line feed and a carriage return before it.
// Returning false ends the transfer; the call then succeeds with what it has.
using LineHandler = std::function<bool(std::string_view line)>;

// The one HTTP client of the program: user agent "Norvala/1.0", connect limit 10 s, no overall
// limit unless a request sets one, at most 10 redirects, http and https only (redirects too).
// Held by shared_ptr; every holder shares its idle connections. Any thread may call any member
// at any time, also several at once. Errors are libcurl's own texts, or the operating system's
// for the local file of an upload or download, or kCancelled, or the texts of the caps and the
// idle limit above.
class Client {
 public:
  static Result<std::shared_ptr<Client>> create();

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  // The whole response in memory: a 2xx body up to request.max_body, a body with another status
  // cut after kMaxErrorBodyBytes.
  Result<Response> send(const Request& request);

  // A 2xx body goes to on_line line by line as it arrives; a line split across pieces of the
  // body, inside a UTF-8 character or not, arrives once and whole. The response then holds the
  // bytes after the last line feed as its body. A line longer than kMaxLineBytes fails the call
  // with kLineTooLong. Any other status: the body is collected (up to kMaxErrorBodyBytes) and
  // on_line is never called, so the caller can read the server's error. `on_piece_read`
  // (optional) follows the lines of each read from the connection (all the chunks of a chunked
  // body that one read brought) and the last lines once the transfer ends, so a caller can send
  // on at once, and together, what those lines gave it.
  Result<Response> stream_lines(const Request& request, const LineHandler& on_line,
                                const std::function<void()>& on_piece_read = {});

  // A 2xx body is written to `file` (created or truncated when the answer's head has arrived) and
  // the response body stays empty; on_progress (optional) follows every written piece. Any other
  // status: the file is not touched and the body is collected. After a failure or a cancel the
  // file may hold part of the body; it is the caller's to remove.
  // With `resume_from` above 0 the request asks for the bytes from there on (Range): a 206 answer
  // keeps the file's first `resume_from` bytes and appends the rest, and progress then counts the
  // whole file; any other 2xx answer is the whole body and starts the file over.
  Result<Response> download(const Request& request, const std::filesystem::path& file,
                            const Progress& on_progress, std::uint64_t resume_from = 0);

  // The request body is read from `file` piece by piece, never held whole, with the file's size
  // as Content-Length (Content-Type application/octet-stream unless the request names one);
  // request.body is ignored. on_progress (optional) follows the bytes handed to the connection.
  Result<Response> upload(const Request& request, const std::filesystem::path& file,
                          const Progress& on_progress);

 private:
  struct EasyDeleter {
    void operator()(void* handle) const;
  };
  using Easy = std::unique_ptr<void, EasyDeleter>;
  struct MultiDeleter {
    void operator()(void* handle) const;
  };
  using Multi = std::unique_ptr<void, MultiDeleter>;
  // A transfer handle and the driver it runs in; the driver keeps the live connections.
  struct Handle {
    Easy easy;
    Multi multi;
  };

  Client() = default;
  Result<Response> perform(detail::Transfer& transfer);
  Result<Handle> acquire();
  void release(Handle handle);

  std::mutex m_mutex;
  std::vector<Handle> m_idle;
};

// A line of a streamed body may be this long, its line feed not counted; a longer one ends the
// transfer with kLineTooLong, so a peer that never ends a line cannot fill the memory.
inline constexpr std::size_t kMaxLineBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kLineTooLong = "Строка ответа сервера длиннее 16 МБ";
// Of a body with a status outside 2xx only this much is read; the transfer then ends.
inline constexpr std::size_t kMaxErrorBodyBytes = 64 * 1024;

// The standard reason phrase of a status code ("Not Found" for 404), "<unknown status code>"
// for a code without one.
std::string_view reason_phrase(int status);

}  // namespace norvala::util::http
