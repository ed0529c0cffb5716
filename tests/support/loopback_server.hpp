#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace norvala::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct ReceivedRequest {
  std::string method;
  std::string path;
  // The raw query text after '?', "" when there is none.
  std::string query;
  HeaderList headers;
  std::string body;

  // The first header of that name, compared case-insensitively.
  std::optional<std::string> header(std::string_view name) const;
};

// A latch a streamed answer can wait at; opened once by the test from any thread.
class Gate {
 public:
  void open();
  bool is_open() const;
  // True once open; false when `give_up` turned true first (checked every few milliseconds).
  bool wait(const std::atomic<bool>& give_up) const;

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  bool m_open = false;
};

// One piece of a streamed body, sent as its own HTTP chunk after the pause and the gate.
struct Chunk {
  std::string data;
  std::chrono::milliseconds pause_before{0};
  // When set, the piece waits until the gate opens (a stall); the server's stop also ends it.
  std::shared_ptr<Gate> gate;
};

// What a route answers.
struct Reply {
  int status = 200;
  HeaderList headers;
  std::string content_type = "text/plain";
  // The body with its length, unless `chunks` is not empty.
  std::string body;
  // A body in chunked transfer encoding, piece by piece, in order.
  std::vector<Chunk> chunks;
  // After the last chunk the connection is dropped without ending the body.
  bool cut_off = false;
  // After the chunks, this piece again and again until the peer leaves or the server stops:
  // a line or a body without end.
  std::string endless;
  // After the chunks, the body stalls until the server stops.
  bool stall = false;
  // The answer never starts: not even its head is sent until the server stops.
  bool hold = false;

  static Reply text(int status, std::string body, std::string content_type = "text/plain");
  static Reply json(int status, std::string json_text);
  static Reply stream(std::vector<Chunk> chunks, std::string content_type = "application/x-ndjson");
  static Reply redirect(int status, std::string location);
};

// A scriptable HTTP/1.1 server on 127.0.0.1 at a free port, serving from its own threads from
// construction to destruction. Each route (method + path, the query not included) has a handler;
// a request without one answers 404 "no route". Every request is recorded, whatever answers it.
// All members may be called from any thread.
class LoopbackServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;

  LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // Ends every stall and pause, then stops.
  ~LoopbackServer();

  int port() const { return m_port; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = "") const;

  // Replaces the route's handler.
  void on(std::string method, std::string path, Handler handler);
  // The same reply to every request of the route.
  void reply(std::string method, std::string path, Reply reply);
  // Replies in turn, one per request; the last one repeats.
  void reply_in_turn(std::string method, std::string path, std::vector<Reply> replies);
  // Answers requests that no route takes (instead of 404).
  void on_unrouted(Handler handler);

  // Bytes of chunked bodies written so far, over every request.
  std::uint64_t streamed_bytes() const { return m_streamed_bytes.load(); }

  std::vector<ReceivedRequest> requests() const;
  std::vector<ReceivedRequest> requests_to(std::string_view method, std::string_view path) const;
  // Waits until at least `count` requests have arrived; false after the timeout.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  Reply answer(const ReceivedRequest& request);

  std::unique_ptr<httplib::Server> m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::atomic<std::uint64_t> m_streamed_bytes{0};

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_arrived;
  std::map<std::pair<std::string, std::string>, Handler> m_routes;
  Handler m_unrouted;
  std::vector<ReceivedRequest> m_requests;
};

}  // namespace norvala::testing
