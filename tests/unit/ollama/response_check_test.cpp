/*
 * Checks how a server reply is judged and how a failed one becomes readable text. A status outside
 * 200 to 299 turns into an error made of the code, its reason phrase and the server's message,
 * with the body first decoded by its declared character set. The text builders are tested alone,
 * then through the full check.
 */
#include "ollama/response_check.hpp"

#include <gtest/gtest.h>

namespace {

using norvala::ollama::http_status_text;
using norvala::ollama::ollama_error_text;

TEST(OllamaErrorText, NamesTheStatusAndTheServersMessage) {
  EXPECT_EQ(ollama_error_text(404, R"({"error":"model 'x' not found"})"),
            "Ollama 404 Not Found: model 'x' not found");
  // Only a string under "error" is unwrapped. Any other body, JSON or not, is quoted exactly as it
  // came, including quotation marks, trailing spaces and newlines.
  EXPECT_EQ(ollama_error_text(400, R"("think value")"), R"(Ollama 400 Bad Request: "think value")");
  EXPECT_EQ(ollama_error_text(500, ""), "Ollama 500 Internal Server Error: ");
  EXPECT_EQ(ollama_error_text(502, R"({"error":3})"), R"(Ollama 502 Bad Gateway: {"error":3})");
  EXPECT_EQ(ollama_error_text(503, R"({"message":"busy"} )"),
            R"(Ollama 503 Service Unavailable: {"message":"busy"} )");
  EXPECT_EQ(ollama_error_text(400, " plain text\n"), "Ollama 400 Bad Request:  plain text\n");
  // A code without a standard phrase gets a placeholder, so the text keeps its form.
  EXPECT_EQ(ollama_error_text(599, ""), "Ollama 599 <unknown status code>: ");
}

TEST(HttpStatusText, StandardReasonPhrases) {
  EXPECT_EQ(http_status_text(199), "199 <unknown status code>");
  EXPECT_EQ(http_status_text(300), "300 Multiple Choices");
  EXPECT_EQ(http_status_text(429), "429 Too Many Requests");
}

}  // namespace

namespace {

using norvala::ollama::check_ollama_response;
using norvala::util::http::Response;

Response response(int status, std::string body, std::string content_type = "") {
  Response r;
  r.status = status;
  r.body = std::move(body);
  // With an empty type the header is left out altogether, which is not the same as sending it
  // empty.
  if (!content_type.empty()) r.headers.emplace_back("content-type", std::move(content_type));
  return r;
}

TEST(CheckOllamaResponse, SuccessStatusesPassUnread) {
  // The broken JSON shows that a successful body is passed on without being parsed. The next loop
  // tests the codes just outside the range.
  for (const int status : {200, 204, 299}) {
    const auto checked = check_ollama_response(response(status, "{broken"));
    ASSERT_TRUE(checked) << status;
    EXPECT_EQ(checked->body, "{broken");
  }
  for (const int status : {199, 300}) EXPECT_FALSE(check_ollama_response(response(status, ""))) << status;
}

TEST(CheckOllamaResponse, ReadsTheBodyInItsCharacterSet) {
  // The byte 0xE9 is "é" in ISO-8859-1. The next case finds the same set through its alias
  // "latin1", with a capitalized parameter name and a quoted value.
  EXPECT_EQ(check_ollama_response(response(500, "caf\xe9", "text/plain; charset=ISO-8859-1")).error(),
            "Ollama 500 Internal Server Error: café");
  EXPECT_EQ(check_ollama_response(response(500, "caf\xe9", "text/plain;Charset=\"latin1\"")).error(),
            "Ollama 500 Internal Server Error: café");
  // With no charset, or an unknown one as below, the body is read as UTF-8. A lone 0xE9 is an
  // incomplete sequence there and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(check_ollama_response(response(500, "caf\xe9", "text/plain")).error(),
            "Ollama 500 Internal Server Error: caf\xef\xbf\xbd");
  EXPECT_EQ(check_ollama_response(response(500, "caf\xe9", "text/plain; charset=no-such-set")).error(),
            "Ollama 500 Internal Server Error: caf\xef\xbf\xbd");
  EXPECT_EQ(
      check_ollama_response(response(400, R"({"error":"нет"})", "application/json; charset=utf-8")).error(),
      "Ollama 400 Bad Request: нет");
}

}  // namespace
