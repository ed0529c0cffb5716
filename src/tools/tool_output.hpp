#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace norvala::tools {

inline constexpr std::size_t kReadFileLimit = 12000;
inline constexpr std::size_t kCommandOutputLimit = 4000;

// What a tool hands the model from a long text: the first `limit` characters and a mark that the
// rest was cut; "(пустой вывод)" for nothing at all, so the model sees the command did run.
std::string truncate_output(std::string_view text, std::size_t limit);

}  // namespace norvala::tools
