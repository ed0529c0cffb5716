#pragma once

#include <string>

namespace norvala::cloud {

// What a cloud server said when it refused a request: `error.message` of a JSON body when that is
// a text, else the whole body as it came.
std::string refusal_message(const std::string& body);

}  // namespace norvala::cloud
