#pragma once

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
Status reveal(const std::vector<std::string>& paths);

}  // namespace norvala::shell
