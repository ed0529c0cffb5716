/*
 * Runs the HTTP client against servers on the loopback interface, which answer with scripted
 * pieces, delays, stalls and broken bodies. Most tests set a reply for a method and path, send a
 * request through the fixture's shared client, and compare the outcome with what the server saw or
 * what reached a file. A call that gets an error status still succeeds and carries that status;
 * failure is kept for transport errors, cancels and exceeded limits. Gates hold a piece back until
 * a test opens them, so the order of cancel and data does not depend on timing.
 */
#include "util/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
using norvala::testing::Chunk;
using norvala::testing::Gate;
using norvala::testing::LoopbackServer;
using norvala::testing::Reply;
using norvala::testing::TempDir;
namespace http = norvala::util::http;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Long enough that two pieces never share one read, so a split really is a split.
constexpr auto kApart = 30ms;

class HttpClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<http::Client> make_client() {
    auto client = http::Client::create();
    EXPECT_TRUE(client.has_value()) << client.error();
    return *client;
  }

  // Fills in the URL alone; tests that need another method, a body, a limit or a cancel flag
  // change the request they get back.
  http::Request get(std::string path) {
    http::Request request;
    request.url = server.url(path);
    return request;
  }

  // Declared before the client so that the client's connections close first.
  LoopbackServer server;
  std::shared_ptr<http::Client> client = make_client();
};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(HttpClientTest, LinesSplitAcrossPiecesArriveWhole) {
  // "при" is D0 BF D1 80 D0 B8: the second piece starts inside "р".
  server.reply("POST", "/api/chat",
               Reply::stream({{"{\"t\":\"hello wo"},
                              {"rld\"}\n{\"t\":\"п\xD1", kApart},
                              {"\x80и\"}\r\n", kApart},
                              {"first\nsecond\n\nlast without end", kApart}}));
  http::Request request = get("/api/chat");
  request.method = http::Method::Post;
  std::vector<std::string> lines;
  auto response = client->stream_lines(request, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  // The split letter comes out whole, the carriage return before the newline is dropped, and the
  // blank line arrives as an empty string. The text after the last newline is not given to the
  // handler but left in the response body.
  EXPECT_THAT(lines, ElementsAre("{\"t\":\"hello world\"}", "{\"t\":\"при\"}", "first", "second", ""));
  EXPECT_EQ(response->body, "last without end");
}

// A server that writes its whole answer, head and every chunk, in one send: the client reads it
// in one go, as it reads a model server that got ahead of it.
class OneSendServer {
 public:
  explicit OneSendServer(std::string answer) {
    m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(m_listen, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(m_listen, 1), 0);
    // The address was bound with port 0, which lets the system choose a free one, so the port has
    // to be read back for url().
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started after listen, so a client that connects before the thread reaches accept waits in
    // the queue instead of being refused.
    m_thread = std::thread([this, answer = std::move(answer)] {
      const int client = accept(m_listen, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // A request head ends with an empty line and may arrive over several reads. The requests
      // sent here have no body, so nothing more needs to be read before answering.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = read(client, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
      }
      // MSG_NOSIGNAL turns a connection closed by the client into an error from send, where the
      // default would be a signal that ends the whole test program.
      EXPECT_EQ(send(client, answer.data(), answer.size(), MSG_NOSIGNAL), static_cast<ssize_t>(answer.size()));
      // Held open until the client has read it all and gone.
      while (read(client, buffer, sizeof buffer) > 0) {
      }
      close(client);
    });
  }
  OneSendServer(const OneSendServer&) = delete;
  OneSendServer& operator=(const OneSendServer&) = delete;
  ~OneSendServer() {
    // Wakes a thread still blocked in accept when no client ever came; without it the join would
    // hang. The descriptor is closed after the join, so the thread cannot be left using a number
    // that has been given to something else.
    shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    close(m_listen);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/stream"; }

 private:
  int m_listen = -1;
  int m_port = 0;
  std::thread m_thread;
};

// The lines each on_piece_read call follows: one call per read from the connection, however
// many chunks of the body that read held, and one per read when the pieces come apart.
TEST_F(HttpClientTest, PieceReadFollowsEachReadOfTheConnection) {
  // Counts the lines since the last on_piece_read call and notes the count when the next call
  // comes. The leftover count must be zero at the end, which shows that no line was delivered
  // without a call after it.
  const auto lines_per_call = [&](const http::Request& request) {
    std::vector<int> calls;
    int lines = 0;
    auto response = client->stream_lines(
        request,
        [&](std::string_view) {
          ++lines;
          return true;
        },
        [&] {
          calls.push_back(lines);
          lines = 0;
        });
    EXPECT_TRUE(response) << response.error();
    EXPECT_EQ(lines, 0);
    return calls;
  };

  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/x-ndjson\r\nTransfer-Encoding: chunked\r\n"
                       "Connection: close\r\n\r\n";
  for (const std::string line : {"{\"n\":1}\n", "{\"n\":2}\n", "{\"n\":3}\n{\"n\":4}\n", "{\"n\":5}\n"}) {
    // A chunk is its size in hexadecimal, a line end, the data and another line end. The first
    // line is 8 bytes and gets "8"; the third entry holds two lines, 16 bytes, and gets "10".
    answer += fmt::format("{:x}\r\n{}\r\n", line.size(), line);
  }
  // A chunk of size zero ends the body.
  answer += "0\r\n\r\n";
  OneSendServer at_once(answer);
  http::Request together;
  together.url = at_once.url();
  // Four chunks carry five lines, so a call per chunk would give 1, 1, 2, 1 instead of a single 5.
  EXPECT_THAT(lines_per_call(together), ElementsAre(5));

  server.reply("GET", "/apart", Reply::stream({{"one\ntwo\n"}, {"three\n", kApart}, {"no line yet", kApart}, {"\n", kApart}}));
  // Four pieces give three calls: the piece "no line yet" completes no line and causes none, and
  // the newline after it completes one.
  EXPECT_THAT(lines_per_call(get("/apart")), ElementsAre(2, 1, 1));
}

TEST_F(HttpClientTest, CancelBetweenPiecesDropsTheNextOne) {
  auto gate = std::make_shared<Gate>();
  server.reply("GET", "/stream", Reply::stream({{"one\n"}, {"two\n", 0ms, gate}, {"three\n"}}));
  std::atomic<bool> cancel = false;
  http::Request request = get("/stream");
  request.cancel = &cancel;
  std::vector<std::string> lines;
  auto response = client->stream_lines(request, [&](std::string_view line) {
    lines.emplace_back(line);
    // The flag is set before the gate opens, so "two" cannot reach the client until the cancel is
    // visible. The other order would let the second line slip through now and then.
    cancel = true;
    gate->open();
    return true;
  });
  ASSERT_FALSE(response);
  EXPECT_TRUE(http::is_cancelled(response.error())) << response.error();
  EXPECT_THAT(lines, ElementsAre("one"));
}

TEST_F(HttpClientTest, CancelEndsAStalledStream) {
  auto never = std::make_shared<Gate>();
  server.reply("GET", "/stall", Reply::stream({{"one\n"}, {"two\n", 0ms, never}}));
  std::atomic<bool> cancel = false;
  http::Request request = get("/stall");
  request.cancel = &cancel;
  std::atomic<bool> first_line = false;
  auto pending = std::async(std::launch::async, [&] {
    return client->stream_lines(request, [&](std::string_view) {
      // Tells the test's thread that the stream has begun, so the cancel falls into the wait for
      // the second piece and not before the request is sent.
      first_line = true;
      return true;
    });
  });
  while (!first_line) std::this_thread::sleep_for(1ms);
  cancel = true;
  // A stream that ignored the flag would wait for the gate forever: open it only to end the test.
  if (pending.wait_for(20s) != std::future_status::ready) {
    // The future returned by std::async waits for its task when it is destroyed, so leaving the
    // test with the gate closed would hang it instead of reporting the failure.
    never->open();
    FAIL() << "the stalled stream did not notice its cancel flag";
  }
  auto response = pending.get();
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), http::kCancelled);
}

TEST_F(HttpClientTest, LineHandlerStopsTheTransferWithSuccess) {
  auto never = std::make_shared<Gate>();
  server.reply("GET", "/stall", Reply::stream({{"one\ntwo\n"}, {"three\n", 0ms, never}}));
  std::vector<std::string> lines;
  auto pending = std::async(std::launch::async, [&] {
    return client->stream_lines(get("/stall"), [&](std::string_view line) {
      lines.emplace_back(line);
      // Both "one" and "two" come in the first piece, so stopping must also drop lines that have
      // already been received. Unlike a cancel, this ends the call as a success with the status
      // kept.
      return false;
    });
  });
  if (pending.wait_for(20s) != std::future_status::ready) {
    never->open();
    FAIL() << "returning false did not stop the transfer";
  }
  auto response = pending.get();
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_THAT(lines, ElementsAre("one"));
}

TEST_F(HttpClientTest, CancelSetBeforeSendingSendsNothing) {
  std::atomic<bool> cancel = true;
  http::Request request = get("/x");
  request.cancel = &cancel;
  auto response = client->send(request);
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), http::kCancelled);
  // The flag is looked at before anything goes out: the server must not have seen a request at
  // all.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, ErrorStatusBodyIsReadable) {
  server.reply("POST", "/api/chat", Reply::json(404, R"({"error":"model 'x' not found"})"));
  http::Request request = get("/api/chat");
  request.method = http::Method::Post;

  auto sent = client->send(request);
  // An HTTP error status is not a failed call: the result holds a value, and ok() is what tells
  // 404 apart from success.
  ASSERT_TRUE(sent) << sent.error();
  EXPECT_EQ(sent->status, 404);
  EXPECT_FALSE(sent->ok());
  EXPECT_EQ(sent->body, R"({"error":"model 'x' not found"})");
  EXPECT_EQ(sent->header("content-type"), "application/json");

  bool called = false;
  // The assignment both records the call and returns true. For an error status the body must go to
  // the response as a whole, and the line handler must not run.
  auto streamed = client->stream_lines(request, [&](std::string_view) { return called = true; });
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_EQ(streamed->status, 404);
  EXPECT_EQ(streamed->body, R"({"error":"model 'x' not found"})");
  EXPECT_FALSE(called);
}

TEST_F(HttpClientTest, JsonBodyAndHeadersReachTheServer) {
  server.reply("POST", "/v1/chat/completions", Reply::json(200, "{}"));
  http::Request request = get("/v1/chat/completions?stream=1&x=%20");
  request.method = http::Method::Post;
  request.headers = {{"Authorization", "Bearer k"}, {"Content-Type", "text/plain"}};
  // Replaces the text/plain set just above, since the server has to receive application/json. The
  // byte FF is not valid UTF-8 and arrives as EF BF BD, the replacement character, and the keys
  // are written in sorted order, which puts "n" before "text".
  http::set_json_body(request, {{"model", "m"}, {"text", std::string("ok \xFF end")}, {"n", 1}});
  auto response = client->send(request);
  ASSERT_TRUE(response) << response.error();

  auto received = server.requests_to("POST", "/v1/chat/completions");
  ASSERT_EQ(received.size(), 1u);
  // The query must arrive as written, with %20 not decoded on the way.
  EXPECT_EQ(received[0].query, "stream=1&x=%20");
  EXPECT_EQ(received[0].body, "{\"model\":\"m\",\"n\":1,\"text\":\"ok \xEF\xBF\xBD end\"}");
  EXPECT_EQ(received[0].header("content-type"), "application/json");
  EXPECT_EQ(received[0].header("authorization"), "Bearer k");
  EXPECT_EQ(received[0].header("user-agent"), "Norvala/1.0");
  // An Expect header would ask the server for an interim answer before the body is sent, so the
  // request must go out without one.
  EXPECT_EQ(received[0].header("expect"), std::nullopt);
}

TEST_F(HttpClientTest, EachMethodSendsItsBody) {
  struct Case {
    http::Method method;
    std::string name;
    std::string body;
    std::string expected_body;
  };
  // A body set on a GET is not sent, while DELETE sends one if it is there. POST without a body
  // must still go through as a request.
  const std::vector<Case> cases = {
      {http::Method::Get, "GET", "ignored", ""},
      {http::Method::Head, "HEAD", "", ""},
      {http::Method::Post, "POST", "", ""},
      {http::Method::Put, "PUT", "put body", "put body"},
      {http::Method::Delete, "DELETE", R"({"model":"m"})", R"({"model":"m"})"},
      {http::Method::Delete, "DELETE", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.body);
    server.reply(c.name, "/m", Reply::text(200, "answer"));
    http::Request request = get("/m");
    request.method = c.method;
    request.body = c.body;
    // The server keeps its requests from all rounds, so each round checks that exactly one was
    // added and looks at the last.
    auto before = server.requests().size();
    auto response = client->send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 200);
    // The same reply is set for each method, but an answer to HEAD carries no body.
    EXPECT_EQ(response->body, c.method == http::Method::Head ? "" : "answer");
    auto received = server.requests();
    ASSERT_EQ(received.size(), before + 1);
    EXPECT_EQ(received.back().method, c.name);
    EXPECT_EQ(received.back().body, c.expected_body);
  }
}

TEST_F(HttpClientTest, RefusesSchemesOtherThanHttp) {
  TempDir dir;
  std::ofstream(dir.path() / "secret") << "secret";
  // A redirect is held to the same rule as the first URL: the file exists and could be read, so an
  // accepted file scheme would show its content in the body.
  server.reply("GET", "/to-file", Reply::redirect(302, "file://" + (dir.path() / "secret").string()));
  server.reply("GET", "/to-ftp", Reply::redirect(301, "ftp://127.0.0.1/x"));

  http::Request direct;
  direct.url = "file://" + (dir.path() / "secret").string();
  auto refused = client->send(direct);
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error(), HasSubstr("Unsupported protocol"));

  for (std::string path : {"/to-file", "/to-ftp"}) {
    SCOPED_TRACE(path);
    auto redirected = client->send(get(path));
    ASSERT_FALSE(redirected) << redirected->body;
    EXPECT_THAT(redirected.error(), HasSubstr("Unsupported protocol"));
  }
}

TEST_F(HttpClientTest, FollowsAtMostTenRedirects) {
  for (int hop = 0; hop < 11; ++hop) {
    server.reply("GET", "/hop" + std::to_string(hop), Reply::redirect(302, "/hop" + std::to_string(hop + 1)));
  }
  server.reply("GET", "/hop11", Reply::text(200, "arrived"));
  // This redirect joins the chain at /hop2. It and the nine from /hop2 to /hop10 make ten, which
  // are all followed; starting at /hop0 takes eleven and fails.
  server.reply("GET", "/start", Reply::redirect(307, server.url("/hop2")));

  auto ten = client->send(get("/start"));
  ASSERT_TRUE(ten) << ten.error();
  EXPECT_EQ(ten->status, 200);
  EXPECT_EQ(ten->body, "arrived");

  auto eleven = client->send(get("/hop0"));
  ASSERT_FALSE(eleven);
  EXPECT_THAT(eleven.error(), HasSubstr("redirect"));
}

TEST_F(HttpClientTest, ConnectionRefusedNamesTheCause) {
  int closed_port = 0;
  {
    // The server is started to obtain a port and destroyed at the end of the block, which leaves a
    // port number where nobody is listening.
    LoopbackServer gone;
    closed_port = gone.port();
  }
  http::Request request;
  request.url = "http://127.0.0.1:" + std::to_string(closed_port) + "/";
  auto response = client->send(request);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("Couldn't connect to server"));
  // Besides the general message, the error carries the system's cause; 111 is ECONNREFUSED on
  // Linux.
  EXPECT_THAT(response.error(), HasSubstr("Соединение отклонено (os error 111)"));
}

TEST_F(HttpClientTest, BodyBrokenOffIsAnError) {
  Reply reply = Reply::stream({{"one\n"}, {"tw", kApart}});
  reply.cut_off = true;
  server.reply("GET", "/broken", reply);
  std::vector<std::string> lines;
  auto response = client->stream_lines(get("/broken"), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  ASSERT_FALSE(response);
  // A connection lost in the middle of a body must not look like a cancel. The unfinished "tw" is
  // not passed on as a line.
  EXPECT_FALSE(http::is_cancelled(response.error()));
  EXPECT_THAT(lines, ElementsAre("one"));
}

TEST_F(HttpClientTest, RequestTimeLimitEndsAStall) {
  auto never = std::make_shared<Gate>();
  server.reply("GET", "/stall", Reply::stream({{"one\n"}, {"two\n", 0ms, never}}));
  http::Request request = get("/stall");
  // This limit covers the whole request, so the first piece having arrived does not save the call;
  // the gate is never opened.
  request.timeout = 300ms;
  auto response = client->send(request);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("Timeout was reached"));
}

TEST_F(HttpClientTest, DownloadWritesTheBodyToTheFile) {
  TempDir dir;
  std::string body(300'000, 'x');
  // Replaces five characters with five, so the length stays at 300,000 while the beginning becomes
  // recognisable.
  body.replace(0, 5, "start");
  server.reply("GET", "/file.bin", Reply::text(200, body, "application/octet-stream"));
  server.reply("GET", "/missing.bin", Reply::text(404, "not here"));
  server.reply("GET", "/empty.bin", Reply::text(200, ""));

  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  auto target = dir.path() / "file.part";
  // An existing file must be replaced: if the download appended to it, this text would stand
  // before the body.
  std::ofstream(target) << "old content that is longer than nothing";
  auto response = client->download(get("/file.bin"), target, [&](std::uint64_t done, std::uint64_t total) {
    progress.emplace_back(done, total);
  });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 200);
  EXPECT_TRUE(response->body.empty());
  EXPECT_EQ(read_file(target), body);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, body.size());
  EXPECT_EQ(progress.back().second, body.size());

  auto untouched = dir.path() / "missing.part";
  auto missing = client->download(get("/missing.bin"), untouched, {});
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "not here");
  // For an error status the body is returned in the response and the file is not even created,
  // whereas an empty body with status 200 still leaves an empty file.
  EXPECT_FALSE(std::filesystem::exists(untouched));

  auto empty = dir.path() / "empty.part";
  ASSERT_TRUE(client->download(get("/empty.bin"), empty, {}));
  EXPECT_TRUE(std::filesystem::exists(empty));
  EXPECT_EQ(std::filesystem::file_size(empty), 0u);

  auto unwritable = client->download(get("/file.bin"), dir.path() / "no-such-folder" / "f", {});
  ASSERT_FALSE(unwritable);
  EXPECT_EQ(unwritable.error(), "Нет такого файла или папки (os error 2)");
}

TEST_F(HttpClientTest, DownloadStopsOnCancel) {
  TempDir dir;
  auto gate = std::make_shared<Gate>();
  server.reply("GET", "/big", Reply::stream({{std::string(1000, 'a')}, {std::string(1000, 'b'), 0ms, gate}}));
  std::atomic<bool> cancel = false;
  http::Request request = get("/big");
  request.cancel = &cancel;
  auto response = client->download(request, dir.path() / "big.part", [&](std::uint64_t, std::uint64_t) {
    // Raised while the first piece is being reported and before the gate lets the second one go,
    // so no "b" may reach the file. What was written before the cancel stays there.
    cancel = true;
    gate->open();
  });
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error(), http::kCancelled);
  std::string written = read_file(dir.path() / "big.part");
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(written.find_first_not_of('a'), std::string::npos) << "a piece after the cancel was written";
}

TEST_F(HttpClientTest, UploadStreamsTheFile) {
  TempDir dir;
  std::string content;
  // Counting upwards makes about three megabytes that do not repeat, so a block sent twice,
  // skipped or out of order would change the content.
  for (int i = 0; content.size() < 3'000'000; ++i) content += std::to_string(i) + ",";
  auto file = dir.path() / "model.gguf";
  std::ofstream(file, std::ios::binary) << content;
  server.reply("POST", "/api/blobs/sha256:abc", Reply::text(201, ""));

  http::Request request = get("/api/blobs/sha256:abc");
  request.method = http::Method::Post;
  // An upload takes its body from the file, so this text must not be sent.
  request.body = "ignored";
  std::uint64_t last_done = 0;
  std::uint64_t last_total = 0;
  auto response = client->upload(request, file, [&](std::uint64_t done, std::uint64_t total) {
    last_done = done;
    last_total = total;
  });
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status, 201);
  EXPECT_EQ(last_done, content.size());
  EXPECT_EQ(last_total, content.size());

  auto received = server.requests_to("POST", "/api/blobs/sha256:abc");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].header("content-length"), std::to_string(content.size()));
  EXPECT_EQ(received[0].header("content-type"), "application/octet-stream");
  // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of three megabytes.
  EXPECT_TRUE(received[0].body == content);

  auto missing = client->upload(request, dir.path() / "absent.gguf", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Нет такого файла или папки (os error 2)");
}

TEST_F(HttpClientTest, CopiesOfTheClientServeManyThreadsAtOnce) {
  server.on("GET", "/echo",
            [](const norvala::testing::ReceivedRequest& request) { return Reply::text(200, request.query); });
  std::vector<std::future<bool>> results;
  for (int worker = 0; worker < 8; ++worker) {
    // The capture copies the shared pointer, so all eight workers use one client at the same time.
    results.push_back(std::async(std::launch::async, [this, worker, shared = client] {
      for (int round = 0; round < 10; ++round) {
        // Each request has its own query, such as "3-7", which the server sends back. An answer
        // handed to the wrong thread would therefore be noticed.
        std::string query = std::to_string(worker) + "-" + std::to_string(round);
        auto response = shared->send(get("/echo?" + query));
        if (!response || response->body != query) return false;
      }
      return true;
    }));
  }
  for (auto& result : results) EXPECT_TRUE(result.get());
  EXPECT_EQ(server.requests().size(), 80u);
}

TEST(ReasonPhrase, StandardCodesAndTheRest) {
  // Unlisted codes get one fixed text, whether they lie inside the usual range, like 299, or
  // outside it, like 0 and 999. 103 is a registered status but belongs to that group here, and 203
  // is spelled without a hyphen.
  const std::vector<std::pair<int, std::string_view>> cases = {
      {200, "OK"},
      {203, "Non Authoritative Information"},
      {404, "Not Found"},
      {418, "I'm a teapot"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      {103, "<unknown status code>"},
      {299, "<unknown status code>"},
      {0, "<unknown status code>"},
      {999, "<unknown status code>"},
  };
  for (const auto& [status, phrase] : cases) EXPECT_EQ(http::reason_phrase(status), phrase) << status;
}

}  // namespace

namespace {

// A peer that never ends a line, or an error body: the client reads to its cap and hangs up.
TEST_F(HttpClientTest, EndlessLinesAndErrorBodiesAreCut) {
  Reply endless_line = Reply::stream({{.data = "first line\n"}});
  // The server goes on sending this block, which has no newline, so the second line cannot end and
  // the client has to give up by itself.
  endless_line.endless = std::string(64 * 1024, 'a');
  server.reply("GET", "/line", endless_line);
  std::vector<std::string> lines;
  auto streamed = client->stream_lines(get("/line"), [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  ASSERT_FALSE(streamed);
  // A line beyond its cap fails the call, but the complete line before it has already been
  // delivered.
  EXPECT_EQ(streamed.error(), http::kLineTooLong);
  EXPECT_THAT(lines, ElementsAre("first line"));
  // The peer was left at the cap, give or take what the sockets hold.
  EXPECT_LT(server.streamed_bytes(), http::kMaxLineBytes + 16 * 1024 * 1024);

  Reply endless_error = Reply::stream({{.data = R"({"error":")"}});
  endless_error.status = 500;
  endless_error.endless = std::string(64 * 1024, 'e');
  server.reply("GET", "/error", endless_error);
  for (const bool stream : {false, true}) {
    auto answered = stream ? client->stream_lines(get("/error"), [](std::string_view) { return true; })
                           : client->send(get("/error"));
    ASSERT_TRUE(answered) << answered.error();
    EXPECT_EQ(answered->status, 500);
    // An error body beyond its cap is cut and the call still succeeds, so the status and the start
    // of the message remain usable. Both send and stream_lines have to do this.
    EXPECT_EQ(answered->body.size(), http::kMaxErrorBodyBytes);
    EXPECT_TRUE(answered->body.starts_with(R"({"error":"eee)"));
  }
}

// Exactly at the cap is still a line.
TEST_F(HttpClientTest, ALineAsLongAsTheCapArrives) {
  // The newline is not counted against the cap: the line has exactly kMaxLineBytes characters
  // before it. The short line after it shows that reading goes on normally.
  server.reply("GET", "/line", Reply::stream({{.data = std::string(http::kMaxLineBytes, 'x') + "\nnext\n"}}));
  std::vector<std::size_t> sizes;
  auto streamed = client->stream_lines(get("/line"), [&](std::string_view line) {
    sizes.push_back(line.size());
    return true;
  });
  ASSERT_TRUE(streamed) << streamed.error();
  EXPECT_THAT(sizes, ElementsAre(http::kMaxLineBytes, 4u));
}

// A 2xx body kept in memory stops at its cap, whether the peer announces more or never ends;
// exactly the cap still arrives.
TEST_F(HttpClientTest, SendKeepsAtMostItsCapInMemory) {
  constexpr std::uint64_t kCap = 1024 * 1024;
  Reply endless = Reply::stream({{.data = "{\"assets\":["}}, "application/json");
  endless.endless = std::string(64 * 1024, ' ');
  struct Case {
    const char* label;
    Reply reply;
    std::uint64_t cap;
    bool fits;
  };
  // The cap has to hold in two situations: when the length is announced and can be refused early,
  // and when the size shows only as the data arrives. The streamed case passes the cap by its
  // single "y".
  const std::vector<Case> cases{
      {"endless JSON, the default cap", endless, http::kDefaultMaxBodyBytes, false},
      {"endless JSON, the caller's cap", endless, kCap, false},
      {"a length above the cap", Reply::text(200, std::string(kCap + 1, 'x')), kCap, false},
      {"a streamed body one byte over", Reply::stream({{.data = std::string(kCap, 'x')}, {.data = "y"}}), kCap, false},
      {"exactly the cap", Reply::text(200, std::string(kCap, 'x')), kCap, true},
  };
  for (const auto& [label, reply, cap, fits] : cases) {
    SCOPED_TRACE(label);
    server.reply("GET", "/body", reply);
    http::Request request = get("/body");
    request.max_body = cap;
    const auto answer = client->send(request);
    if (fits) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer->body.size(), cap);
    } else {
      ASSERT_FALSE(answer);
      // Unlike an error body, a successful body that is too large is not cut but refused, with a
      // text built from the URL and the cap in force.
      EXPECT_EQ(answer.error(), http::body_too_large_text(request.url, cap));
    }
  }
  // The reply of the last case is still set, so this request gets a body of 1 MiB under the
  // default cap, after four transfers were broken off on the same client.
  EXPECT_TRUE(client->send(get("/body"))) << "the client still answers";
}

// A silent peer ends the call at its idle limit: before its head, or between two pieces.
TEST_F(HttpClientTest, AnIdleLimitEndsASilentPeer) {
  Reply no_head;
  // With hold the peer takes the request and sends no head; with stall it sends the head and the
  // first piece and then falls silent. The idle limit has to end both.
  no_head.hold = true;
  Reply stalled = Reply::stream({{.data = "first\n"}});
  stalled.stall = true;
  for (const auto& reply : {no_head, stalled}) {
    server.reply("GET", "/silent", reply);
    http::Request request = get("/silent");
    request.idle_timeout = 300ms;
    for (const bool stream : {false, true}) {
      SCOPED_TRACE(reply.hold ? "no head" : "stalled body");
      const auto answer = stream ? client->stream_lines(request, [](std::string_view) { return true; })
                                 : client->send(request);
      ASSERT_FALSE(answer);
      // The error names the URL and the limit, and it must be the same for send and stream_lines.
      EXPECT_EQ(answer.error(), http::idle_text(request.url, 300ms));
    }
  }
}

// The cancel flag reaches a call whose peer never even answers.
TEST_F(HttpClientTest, CancelEndsAWaitForTheHead) {
  Reply no_head;
  no_head.hold = true;
  server.reply("GET", "/silent", no_head);
  std::atomic<bool> cancel = false;
  http::Request request = get("/silent");
  request.cancel = &cancel;
  auto pending = std::async(std::launch::async, [&] { return client->send(request); });
  // Waiting until the server has the request places the cancel inside the wait for the head. Set
  // any earlier, the flag could stop the call before sending, which is a different case.
  ASSERT_TRUE(server.wait_for_requests(1, 30s));
  cancel = true;
  ASSERT_EQ(pending.wait_for(60s), std::future_status::ready) << "the wait did not notice its cancel flag";
  const auto answer = pending.get();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), http::kCancelled);
}

// A download stops at its cap too, and never follows a link planted at its file.
TEST_F(HttpClientTest, DownloadStopsAtItsCapAndRefusesALinkAtItsFile) {
  TempDir temp;
  Reply endless = Reply::stream({}, "application/octet-stream");
  // There is no first piece and no end: the body consists of this block over and over, so the cap
  // alone can stop the download.
  endless.endless = std::string(64 * 1024, 'z');
  server.reply("GET", "/big", endless);
  http::Request request = get("/big");
  request.max_body = 512 * 1024;
  const auto file = temp.path() / "big.bin";
  const auto stopped = client->download(request, file, {});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), http::body_too_large_text(request.url, 512 * 1024));
  // The part already written stays on disk, but it may not exceed the cap of 524,288 bytes.
  EXPECT_LE(std::filesystem::file_size(file), 512u * 1024u);

  const auto victim = temp.path() / "victim";
  std::ofstream(victim) << "precious";
  const auto link = temp.path() / "planted";
  // The link stands where the download should be written and leads to an existing file. The call
  // must fail, and the content of that file shows that it was neither emptied nor overwritten.
  std::filesystem::create_symlink(victim, link);
  server.reply("GET", "/small", Reply::text(200, "overwrite"));
  EXPECT_FALSE(client->download(get("/small"), link, {}));
  EXPECT_EQ(read_file(victim), "precious");
}

}  // namespace
