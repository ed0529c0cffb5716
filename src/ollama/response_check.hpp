#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/http_client.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// A 2xx response passes unchanged, body unread. Any other status fails with
// "Ollama {status}: {message}" (see ollama_error_text), the body read as text in the character
// set its content type names.
Result<util::http::Response> check_ollama_response(util::http::Response response);

// "404 Not Found"; a code without a standard reason phrase gives "<code> <unknown status code>".
std::string http_status_text(int status);

// "Ollama {status}: {message}": the message is the body's JSON `error` text when the body is an
// object holding one as a string, else the body text as read (possibly ""), cut to 300 characters.
std::string ollama_error_text(int status, std::string_view body_text);

// The body decoded as the content type's character set says (UTF-8 when it names none), invalid
// sequences replaced.
std::string response_text(const util::http::Response& response);

// The body parsed as one JSON document, or a sentence saying where it stops being JSON.
Result<nlohmann::json> response_json(const util::http::Response& response);

}  // namespace norvala::ollama
