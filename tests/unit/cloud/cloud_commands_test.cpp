/*
 * Checks the cloud_models and cloud_test commands through the real headless host, with fake
 * loopback servers playing the cloud. A test scripts the server's answer, changes settings through
 * save_settings, sends the command with call, and unwraps the reply with ok or error_of. What went
 * out is read back from the server's request log, or from RawHeadCatcher where the raw bytes
 * matter. Script and settings must be in place before call, which is what makes the host contact
 * the server.
 */
#include "cloud/cloud_commands.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cloud/cloud_config.hpp"
#include "cloud/refusal_message.hpp"
#include "util/http_client.hpp"
#include "command/argument_errors.hpp"
#include "unit/cloud/cloud_host_test.hpp"
#include "util/text.hpp"

namespace norvala::cloud::test {
namespace {

using Json = nlohmann::json;
using testing::FakeCloudAnswer;
using testing::Reply;

class CloudCommandsTest : public testing::CloudHostTest {};

// Ids come back sorted by byte value, so capitals precede small letters and Ё, whose UTF-8 form
// starts with byte 0xD0, comes last. Entries without a text id (no id, the number 7, a bare
// string) are dropped, while the repeated b stays twice.
TEST_F(CloudCommandsTest, ModelListKeepsTextIdsInByteOrder) {
  cloud.script_models(Reply::json(200, R"({"object":"list","data":[
      {"id":"gpt-4o"},{"id":"GPT-4o"},{"name":"no id"},{"id":7},"text",{"id":"b"},{"id":"Ёж"},{"id":"b"},{"id":"a"}]})"));
  EXPECT_EQ(ok(call("cloud_models")), Json::parse(R"(["GPT-4o","a","b","b","gpt-4o","Ёж"])"));

  const auto request = cloud.http().requests_to("GET", testing::FakeOpenAiServer::kModelsPath);
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].header("Authorization"), "Bearer sk-test");
  // Listing models sends neither the title that chat requests carry nor the Anthropic key field.
  EXPECT_EQ(request[0].header("X-Title"), std::nullopt);
  EXPECT_EQ(request[0].header("x-api-key"), std::nullopt);

  // A JSON answer whose data is absent or is not an array counts as an empty list, not as a
  // failure.
  cloud.script_models(Reply::json(200, R"({"object":"list"})"));
  EXPECT_EQ(ok(call("cloud_models")), Json::array());
  cloud.script_models(Reply::json(200, R"({"data":{"id":"x"}})"));
  EXPECT_EQ(ok(call("cloud_models")), Json::array());

  // An empty key leaves the Authorization field out altogether. The newest request is inspected,
  // as the earlier ones still carried the key.
  save_settings({{"cloud_key", ""}});
  ok(call("cloud_models"));
  EXPECT_EQ(cloud.http().requests_to("GET", testing::FakeOpenAiServer::kModelsPath).back().header("Authorization"),
            std::nullopt);
}

TEST_F(CloudCommandsTest, ModelListFailures) {
  // 299 letters plus Ж make 300 characters but 301 bytes, so the quote has to be cut by
  // characters: a cut at 300 bytes would split Ж in half.
  const std::string long_body = std::string(299, 'x') + "Ж" + "tail";
  struct Case {
    const char* name;
    Reply reply;
    std::string error;
  };
  const Case cases[] = {
      {"refusal with a long body", Reply::text(403, long_body), "Сервер ответил 403 Forbidden: " + std::string(299, 'x') + "Ж"},
      {"refusal without a body", Reply::text(404, ""), "Сервер ответил 404 Not Found: "},
      {"odd status", Reply::text(599, "late"), "Сервер ответил 599 <unknown status code>: late"},
  };
  for (const auto& c : cases) {
    cloud.script_models(c.reply);
    EXPECT_EQ(error_of(call("cloud_models")), c.error) << c.name;
  }
  cloud.script_models(Reply::text(200, "<html>not json</html>", "text/html"));
  EXPECT_EQ(error_of(call("cloud_models")), not_api_answer_text(cloud.url() + "/models", "text/html"));

  // Both reasons to refuse hold here, and the disabled internet is reported first. The next save
  // starts from the defaults again, so internet is back on and only the blank address remains.
  save_settings({{"allow_internet", false}, {"cloud_url", ""}});
  EXPECT_EQ(error_of(call("cloud_models")), kCloudOff);
  save_settings({{"cloud_url", "   "}});
  EXPECT_EQ(error_of(call("cloud_models")), kNoCloudServer);

  // The server lives only inside the block; afterwards its address is still well formed but the
  // connection fails.
  std::string closed;
  {
    testing::LoopbackServer gone;
    closed = gone.url("/v1");
  }
  save_settings({{"cloud_url", closed}});
  EXPECT_TRUE(error_of(call("cloud_models")).starts_with("Нет связи с сервером: "));
}

// The request head as it came over the wire: the loopback server's parser drops fields whose
// value is empty, and the Anthropic key field must be sent even then.
class RawHeadCatcher {
 public:
  // Listens before the thread starts, so a client may connect as soon as the constructor returns.
  // Port 0 lets the kernel choose a free port, and getsockname reads the choice back for url.
  RawHeadCatcher() {
    m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{.sin_family = AF_INET, .sin_port = 0, .sin_addr = {htonl(INADDR_LOOPBACK)}};
    EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_socket, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] {
      const int peer = ::accept(m_socket, nullptr, nullptr);
      if (peer < 0) return;
      char buffer[4096];
      // TCP may deliver the head in several reads, so bytes are collected until the blank line
      // that ends it.
      while (m_head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(peer, buffer, sizeof buffer);
        if (got <= 0) break;
        m_head.append(buffer, static_cast<std::size_t>(got));
      }
      // Content-Length has to match the body that follows: {"data":[]} is 11 bytes.
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n"
                                 "Connection: close\r\n\r\n{\"data\":[]}";
      (void)::write(peer, answer.data(), answer.size());
      ::close(peer);
    });
  }
  // If no request came, the thread still sits in accept; shutting the listening socket down wakes
  // it on Linux so that join can return. Closing comes last, when the thread no longer uses the
  // descriptor.
  ~RawHeadCatcher() {
    ::shutdown(m_socket, SHUT_RDWR);
    m_thread.join();
    ::close(m_socket);
  }
  std::string url(std::string_view path) const { return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path); }
  // Valid once the request has been answered.
  const std::string& head() const { return m_head; }

 private:
  int m_socket = -1;
  int m_port = 0;
  std::string m_head;
  std::thread m_thread;
};

TEST_F(CloudCommandsTest, AnthropicListSendsItsHeadersEvenWithoutKey) {
  RawHeadCatcher catcher;
  // The Anthropic host name sits in the path, so the address counts as Anthropic's while the
  // connection goes to 127.0.0.1. The trailing slash must be trimmed before /models is appended.
  save_settings({{"cloud_url", catcher.url("/api.anthropic.com/v1/")}, {"cloud_key", ""}});
  EXPECT_EQ(ok(call("cloud_models")), Json::array());
  const std::string head = util::to_lower(catcher.head());
  EXPECT_TRUE(head.starts_with("get /api.anthropic.com/v1/models http/1.1\r\n")) << head;
  EXPECT_NE(head.find("\r\nx-api-key:\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nanthropic-version: 2023-06-01\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("authorization"), std::string::npos) << head;
}

TEST_F(CloudCommandsTest, ConnectionTestAsksOneShortQuestion) {
  // 99 letters plus Ж fill the 100 characters the answer is cut to; the reasoning stays out of the
  // reply.
  const std::string answer = std::string(99, 'a') + "Ж" + "более";
  cloud.script_chat({FakeCloudAnswer{.reasoning = {"хм"}, .content = {answer}}});
  // The single scripted answer serves all three calls, and every leading cloud: is stripped, so
  // the three requests must be identical.
  for (const char* model : {"gpt-4o", "cloud:gpt-4o", "cloud:cloud:gpt-4o"}) {
    const Json reply = ok(call("cloud_test", {{"model", model}}));
    ASSERT_TRUE(reply.is_object()) << model;
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply["answer"], std::string(99, 'a') + "Ж") << model;
    EXPECT_TRUE(reply["ms"].is_number_unsigned()) << reply.dump();
  }
  EXPECT_TRUE(events().empty()) << "nothing is streamed";
  const auto bodies = cloud.chat_requests();
  ASSERT_EQ(bodies.size(), 3u);
  for (const auto& request : bodies) {
    EXPECT_EQ(request.body,
              R"({"messages":[{"content":"Ответь одним словом: работает?","role":"user"}],"model":"gpt-4o",)"
              R"("stream":true,"stream_options":{"include_usage":true}})");
  }

  cloud.script_chat({FakeCloudAnswer{.status = 401, .body = R"({"error":{"message":"bad key"}})"}});
  EXPECT_EQ(error_of(call("cloud_test", {{"model", "gpt-4o"}})), "Norvala Cloud: bad key");
  save_settings({{"allow_internet", false}});
  EXPECT_EQ(error_of(call("cloud_test", {{"model", "gpt-4o"}})), kCloudOff);
}

// What a hostile or misconfigured server answers the trial question: a refusal is quoted to 300
// characters, a 2xx answer that is not the API's names the address and its content type.
TEST_F(CloudCommandsTest, ConnectionTestQuotesRefusalsShortlyAndRefusesForeignAnswers) {
  const std::string huge(64 * 1024, 'x');
  const std::string quoted(kQuotedErrorChars, 'x');
  const std::string anthropic = cloud.http().url("/api.anthropic.com/v1");
  struct Case {
    const char* label;
    std::string base;
    Reply reply;
    std::string error;
  };
  const std::vector<Case> cases{
      {"a 64 KB refusal", cloud.url(), Reply::text(401, huge), "Norvala Cloud: " + quoted},
      {"a 60 KB error message", cloud.url(),
       Reply::json(401, Json{{"error", {{"message", std::string(60 * 1024, 'x')}}}}.dump()),
       "Norvala Cloud: " + quoted},
      {"a web page", cloud.url(), Reply::text(200, "<html><body>Войдите</body></html>", "text/html"),
       not_api_answer_text(cloud.url() + "/chat/completions", "text/html")},
      {"an empty answer", cloud.url(), Reply::text(200, "", "application/json"),
       not_api_answer_text(cloud.url() + "/chat/completions", "application/json")},
      {"a 64 KB refusal from Anthropic", anthropic, Reply::text(400, huge), "Claude: " + quoted},
      {"a web page from Anthropic", anthropic, Reply::text(200, "<html></html>", "text/html"),
       not_api_answer_text(anthropic + "/messages", "text/html")},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.label);
    save_settings({{"cloud_url", item.base}});
    // An Anthropic base is asked at /messages and the other at /chat/completions, so the answer
    // has to be scripted on the matching path.
    const std::string path = item.base == anthropic ? "/api.anthropic.com/v1/messages" : "/v1/chat/completions";
    cloud.http().reply("POST", path, item.reply);
    EXPECT_EQ(error_of(call("cloud_test", {{"model", "gpt-4o"}})), item.error);
  }
}

// A server that takes the question and never answers ends the trial at its idle limit.
TEST_F(CloudCommandsTest, ConnectionTestEndsWhenTheServerNeverAnswers) {
  Reply never;
  never.hold = true;
  cloud.http().reply("POST", "/v1/chat/completions", never);
  EXPECT_EQ(error_of(call("cloud_test", {{"model", "gpt-4o"}})),
            "Нет связи с сервером Norvala Cloud: " +
                util::http::idle_text(cloud.url() + "/chat/completions", std::chrono::seconds(30)));
  cloud.script_chat({FakeCloudAnswer{.content = {"да"}}});
  EXPECT_EQ(ok(call("cloud_test", {{"model", "gpt-4o"}}))["answer"], "да") << "the host still answers";
}

// Arguments are checked before anything is sent, so neither the missing model nor the number
// leaves a chat request behind.
TEST_F(CloudCommandsTest, BadArgumentsGetTheDispatchersText) {
  EXPECT_EQ(error_of(call("cloud_test")),
            command::invalid_args("model", "cloud_test", command::missing_key("cloud_test", "model")));
  EXPECT_EQ(error_of(call("cloud_test", {{"model", 5}})),
            command::invalid_args("model", "cloud_test", command::invalid_type(5, "a string")));
  EXPECT_TRUE(cloud.chat_requests().empty());
}

}  // namespace
}  // namespace norvala::cloud::test
