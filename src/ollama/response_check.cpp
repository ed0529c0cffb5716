/*
 * Turns the server's HTTP answers into either a usable response or a readable error. A failed
 * status has its body decoded to UTF-8, searched for a JSON error text, cut short and joined with
 * the status. Successful bodies skip all that and can be parsed separately as JSON.
 */
#include "ollama/response_check.hpp"

#include <algorithm>
#include <cctype>
#include <memory>

#include <fmt/format.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "util/text.hpp"
#include "util/json_reader.hpp"
#include "util/ui_language.hpp"

namespace norvala::ollama {
namespace {

constexpr std::size_t kServerTextChars = 300;

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// plain char can hold.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The `charset` parameter of a Content-Type value, without quotes; "" when there is none.
std::string_view charset_of(std::string_view content_type) {
  // Each pass drops everything up to the next semicolon, so the media type is skipped first. For
  // text/html; charset="koi8-r" the first pass leaves the charset parameter, and the quotes are
  // then stripped to give koi8-r.
  while (!content_type.empty()) {
    const auto semicolon = content_type.find(';');
    if (semicolon == std::string_view::npos) break;
    content_type.remove_prefix(semicolon + 1);
    const auto start = content_type.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    // Without a further semicolon the computed length runs past the end, and substr then takes the
    // whole rest.
    auto parameter = content_type.substr(start, content_type.find(';', start) - start);
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos || !equals_ignoring_case(parameter.substr(0, equals), "charset"))
      continue;
    auto value = parameter.substr(equals + 1);
    value = value.substr(0, value.find_last_not_of(" \t") + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The result is a view into the caller's header value and must not outlive it.
    return value;
  }
  return {};
}

}  // namespace

std::string response_text(const util::http::Response& response) {
  const auto content_type = response.header("Content-Type");
  // Copied into a string because g_convert needs a null-terminated character set name.
  const std::string charset(content_type ? charset_of(*content_type) : std::string_view{});
  if (!charset.empty() && !equals_ignoring_case(charset, "utf-8") && !equals_ignoring_case(charset, "utf8")) {
    gsize written = 0;
    // g_convert allocates the result, so g_free has to release it. It gives null for an unknown
    // character set or bytes it cannot convert; the raw body is then repaired as UTF-8 below.
    std::unique_ptr<gchar, decltype(&g_free)> converted(
        g_convert(response.body.data(), static_cast<gssize>(response.body.size()), "UTF-8", charset.c_str(),
                  nullptr, &written, nullptr),
        g_free);
    if (converted) return util::repair_utf8(std::string_view(converted.get(), written));
  }
  return util::repair_utf8(response.body);
}

Result<util::http::Response> check_ollama_response(util::http::Response response) {
  if (response.ok()) return response;
  return fail(ollama_error_text(response.status, response_text(response)));
}

std::string http_status_text(int status) {
  return fmt::format("{} {}", status, util::http::reason_phrase(status));
}

std::string ollama_error_text(int status, std::string_view body_text) {
  std::string message(body_text);
  const auto document = util::parse_json(body_text);
  // The whole body stands as the message unless a string error replaces it: status 404 with
  // {"error":"no model"} gives "Ollama 404 Not Found: no model".
  if (document && document->is_object()) {
    if (const auto error = document->find("error"); error != document->end() && error->is_string()) {
      message = error->get<std::string>();
    }
  }
  // A server may answer with a whole page; the user needs its first words.
  return fmt::format("Ollama {}: {}", http_status_text(status), util::truncate_chars(message, kServerTextChars));
}

Result<nlohmann::json> response_json(const util::http::Response& response) {
  // Parses the raw bytes, without the character set conversion of response_text.
  auto document = util::parse_json(response.body);
  if (document) return document;
  // The sentence is picked at run time by language, so fmt::runtime is needed to bypass the
  // compile-time format check.
  return fail(fmt::format(fmt::runtime(util::in_ui_language("Ответ сервера не разобран: {}", "Відповідь сервера не розібрано: {}",
                                                            "The server's answer could not be read: {}")),
                          document.error()));
}

}  // namespace norvala::ollama
