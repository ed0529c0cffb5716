#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace norvala::cloud {

// How much of a server's own words an error quotes.
inline constexpr std::size_t kQuotedErrorChars = 300;

// What a cloud server said when it refused a request: `error.message` of a JSON body when that is
// a text, else the body as it came; either cut after kQuotedErrorChars characters.
std::string refusal_message(const std::string& body);

// The error of a 2xx answer that holds nothing of the API (a web page, an empty body): it names
// the address and the content type the server gave.
std::string not_api_answer_text(std::string_view url, std::optional<std::string_view> content_type);

}  // namespace norvala::cloud
