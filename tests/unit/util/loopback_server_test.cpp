/*
 * Runs an HTTP client against a server in the same process to check the scripted replies and the
 * request log. Replies are matched by method and path, a fallback handles what has no route, and
 * the log is read only after the expected number of requests has been waited for.
 */
#include "support/loopback_server.hpp"

#include <gtest/gtest.h>

#include "util/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using norvala::testing::LoopbackServer;
using norvala::testing::ReceivedRequest;
using norvala::testing::Reply;
namespace http = norvala::util::http;

TEST(LoopbackServer, AnswersInTurnAndRecordsEveryRequest) {
  LoopbackServer server;
  auto client = http::Client::create().value();
  server.reply_in_turn("POST", "/api/chat", {Reply::text(400, "first"), Reply::text(200, "then")});

  std::vector<std::string> answers;
  // Three requests meet two scripted replies: the first gets 400, the second 200, and the third
  // gets the last reply again.
  for (int i = 0; i < 3; ++i) {
    http::Request request{http::Method::Post, server.url("/api/chat?n=" + std::to_string(i)), {}, "b"};
    auto response = client->send(request);
    ASSERT_TRUE(response) << response.error();
    answers.push_back(std::to_string(response->status) + " " + response->body);
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"400 first", "200 then", "200 then"}));

  auto unrouted = client->send({http::Method::Get, server.url("/nowhere")});
  ASSERT_TRUE(unrouted) << unrouted.error();
  EXPECT_EQ(unrouted->status, 404);
  server.on_unrouted([](const ReceivedRequest& request) { return Reply::text(200, request.path); });
  EXPECT_EQ(client->send({http::Method::Get, server.url("/else")})->body, "/else");

  // Three posts, then /nowhere and /else make five, so unrouted requests are recorded too, and
  // index 3 is /nowhere.
  ASSERT_TRUE(server.wait_for_requests(5, 5s));
  auto received = server.requests();
  ASSERT_EQ(received.size(), 5u);
  EXPECT_EQ(received[2].query, "n=2");
  EXPECT_EQ(received[2].body, "b");
  EXPECT_EQ(received[3].path, "/nowhere");
  EXPECT_FALSE(received[0].header("REMOTE_ADDR").has_value());
  EXPECT_EQ(server.requests_to("POST", "/api/chat").size(), 3u);
}

}  // namespace
