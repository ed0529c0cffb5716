/*
 * Runs an in-process HTTP server that records each request and then answers it as the test
 * scripted. The handler built in the constructor takes the methods registered there for any path,
 * stores the request under m_mutex, wakes wait_for_requests, and asks answer() for a Reply. That
 * Reply is sent whole with its length or piece by piece through a chunked provider. Whatever
 * blocks on the way watches m_stopping, which the destructor sets before it stops and joins.
 */
#include "support/loopback_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>

namespace norvala::testing {
namespace {

using namespace std::chrono_literals;

// The unsigned char parameters matter: std::tolower is undefined for negative values, which a
// plain char above 0x7F can give.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// httplib files the peer's and its own address among the headers; they were never sent.
bool is_pseudo_header(std::string_view name) {
  static constexpr std::array<std::string_view, 4> names{"REMOTE_ADDR", "REMOTE_PORT", "LOCAL_ADDR",
                                                         "LOCAL_PORT"};
  return std::ranges::find(names, name) != names.end();
}

// The query is cut from the raw target, still percent-encoded: "/a?x=1&y=2" has its mark at 2, so
// the text from 3 on, "x=1&y=2", is kept.
ReceivedRequest received(const httplib::Request& in) {
  ReceivedRequest request;
  request.method = in.method;
  request.path = in.path;
  if (auto mark = in.target.find('?'); mark != std::string::npos) request.query = in.target.substr(mark + 1);
  for (const auto& [name, value] : in.headers) {
    if (!is_pseudo_header(name)) request.headers.emplace_back(name, value);
  }
  request.body = in.body;
  return request;
}

}  // namespace

std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const auto& [field, value] : headers) {
    if (equals_ignoring_case(field, name)) return value;
  }
  return std::nullopt;
}

// Notifies after the lock is released, so a woken waiter does not run straight into a held mutex.
// Nothing closes the gate again.
void Gate::open() {
  {
    std::lock_guard lock(m_mutex);
    m_open = true;
  }
  m_changed.notify_all();
}

bool Gate::is_open() const {
  std::lock_guard lock(m_mutex);
  return m_open;
}

// Nobody notifies m_changed when give_up changes, so the wait is cut into 10 ms slices to notice
// it. An open gate wins: the result is true even if give_up is set too.
bool Gate::wait(const std::atomic<bool>& give_up) const {
  std::unique_lock lock(m_mutex);
  while (!m_open) {
    if (give_up) return false;
    m_changed.wait_for(lock, 10ms);
  }
  return true;
}

Reply Reply::text(int status, std::string body, std::string content_type) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::json(int status, std::string json_text) {
  return text(status, std::move(json_text), "application/json");
}

// The status stays 200. With an empty list the reply counts as a plain one and goes out with an
// empty body.
Reply Reply::stream(std::vector<Chunk> chunks, std::string content_type) {
  Reply reply;
  reply.chunks = std::move(chunks);
  reply.content_type = std::move(content_type);
  return reply;
}

Reply Reply::redirect(int status, std::string location) {
  Reply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

LoopbackServer::LoopbackServer() : m_server(std::make_unique<httplib::Server>()) {
  httplib::Server::Handler handle = [this](const httplib::Request& in, httplib::Response& out) {
    ReceivedRequest request = received(in);
    {
      std::lock_guard lock(m_mutex);
      // Recorded before the answer is made, so a handler finds its own request in requests(). The
      // lock must end before answer(), which takes the same non-recursive mutex.
      m_requests.push_back(request);
    }
    m_arrived.notify_all();

    Reply reply = answer(request);
    if (reply.hold) {
      // A local gate that nobody can open turns the wait into a block until m_stopping.
      Gate never;
      never.wait(m_stopping);
      return;
    }
    out.status = reply.status;
    for (const auto& [name, value] : reply.headers) out.set_header(name, value);
    // Any streaming field selects the chunked path, where reply.body is ignored: cut_off with a
    // body of "abc" and no chunks sends none of it.
    if (reply.chunks.empty() && !reply.cut_off && reply.endless.empty() && !reply.stall) {
      out.set_content(reply.body, reply.content_type);
      return;
    }
    // The provider runs after this handler has returned, so it shares ownership of the reply
    // instead of referring to the local.
    auto shared = std::make_shared<Reply>(std::move(reply));
    out.set_chunked_content_provider(shared->content_type, [this, shared](std::size_t, httplib::DataSink& sink) {
      const auto write = [&](const std::string& data) {
        // An empty chunk would end the body on the wire.
        if (data.empty()) return true;
        if (!sink.write(data.data(), data.size())) return false;
        // Counts payload only, without the chunk framing, and only after the write succeeded.
        m_streamed_bytes += data.size();
        return true;
      };
      for (const Chunk& chunk : shared->chunks) {
        // Sleeps in slices of at most 5 ms so that a stop ends a long pause early; 12 ms becomes
        // roughly 5, 5 and 2.
        for (auto until = std::chrono::steady_clock::now() + chunk.pause_before;
             std::chrono::steady_clock::now() < until;) {
          if (m_stopping) return false;
          std::this_thread::sleep_for(
              std::min<std::chrono::steady_clock::duration>(5ms, until - std::chrono::steady_clock::now()));
        }
        if (chunk.gate && !chunk.gate->wait(m_stopping)) return false;
        if (!write(chunk.data)) return false;
      }
      if (!shared->endless.empty()) {
        while (!m_stopping) {
          if (!write(shared->endless)) return false;
        }
        return false;
      }
      if (shared->stall) {
        Gate never;
        never.wait(m_stopping);
        return false;
      }
      // Returning false makes httplib drop the connection without the final chunk, so the peer
      // sees a truncated body; sink.done() is what ends it properly.
      if (shared->cut_off) return false;
      sink.done();
      return true;
    });
  };
  m_server->Get(".*", handle);
  m_server->Post(".*", handle);
  m_server->Put(".*", handle);
  m_server->Patch(".*", handle);
  m_server->Delete(".*", handle);
  m_server->Options(".*", handle);
  // Small pieces must leave at once, and an idle kept-alive connection must not delay the stop.
  m_server->set_tcp_nodelay(true);
  m_server->set_keep_alive_timeout(1);

  // Binding here, before the thread starts, makes the port known to url() as soon as the
  // constructor returns.
  m_port = m_server->bind_to_any_port("127.0.0.1");
  if (m_port <= 0) throw std::runtime_error("loopback server: no free port");
  m_thread = std::thread([this] { m_server->listen_after_bind(); });
  // A stop before the accept loop runs would be lost and the join would never return.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!m_server->is_running()) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("loopback server: did not start");
    std::this_thread::sleep_for(1ms);
  }
}

LoopbackServer::~LoopbackServer() {
  // Must come first: a handler blocked at a gate or in a stall leaves only when it sees this flag,
  // and the join would wait for it.
  m_stopping = true;
  m_server->stop();
  m_thread.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void LoopbackServer::on(std::string method, std::string path, Handler handler) {
  std::lock_guard lock(m_mutex);
  m_routes[{std::move(method), std::move(path)}] = std::move(handler);
}

void LoopbackServer::reply(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path),
     [reply = std::move(reply)](const ReceivedRequest&) { return reply; });
}

void LoopbackServer::reply_in_turn(std::string method, std::string path, std::vector<Reply> replies) {
  if (replies.empty()) throw std::invalid_argument("reply_in_turn needs at least one reply");
  struct Turns {
    std::mutex mutex;
    std::vector<Reply> replies;
    std::size_t next = 0;
  };
  // Shared because answer() copies the handler for each request; a counter held by value would
  // start from 0 every time.
  auto turns = std::make_shared<Turns>();
  turns->replies = std::move(replies);
  on(std::move(method), std::move(path), [turns](const ReceivedRequest&) {
    std::lock_guard lock(turns->mutex);
    // With two replies, next = 0, 1, 2 picks index 0, 1, 1. The check for an empty list keeps
    // size() - 1 from wrapping.
    Reply reply = turns->replies[std::min(turns->next, turns->replies.size() - 1)];
    ++turns->next;
    return reply;
  });
}

void LoopbackServer::on_unrouted(Handler handler) {
  std::lock_guard lock(m_mutex);
  m_unrouted = std::move(handler);
}

std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

std::vector<ReceivedRequest> LoopbackServer::requests_to(std::string_view method,
                                                         std::string_view path) const {
  std::lock_guard lock(m_mutex);
  std::vector<ReceivedRequest> found;
  for (const auto& request : m_requests) {
    if (request.method == method && request.path == path) found.push_back(request);
  }
  return found;
}

// The count covers all requests since construction, not those after the call, so it returns at
// once if enough are already recorded.
bool LoopbackServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
}

// Copies the handler under the lock and calls it outside, so a handler may itself call on() or
// requests() without a deadlock. Replacing a route does not disturb a call already under way.
Reply LoopbackServer::answer(const ReceivedRequest& request) {
  Handler handler;
  {
    std::lock_guard lock(m_mutex);
    auto route = m_routes.find({request.method, request.path});
    handler = route != m_routes.end() ? route->second : m_unrouted;
  }
  if (!handler) return Reply::text(404, "no route");
  return handler(request);
}

}  // namespace norvala::testing
