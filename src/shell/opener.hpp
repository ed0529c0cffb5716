#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::shell {

// Only these leave the program: web and mail addresses and phone numbers.
bool is_external_address(std::string_view url);

// Opens the address with the user's default handler; refuses any other scheme.
Status open_url(const std::string& url);

// Shows the items in the file manager, selected where it can do that, else opens their folder.
// `done` runs on the main thread once the file manager (or the folder's handler) has answered.
void reveal(const std::vector<std::string>& paths, std::function<void(Status)> done);

}  // namespace norvala::shell
