#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::platform {

// Where applications are looked for: each $XDG_DATA_DIRS/applications, then
// $XDG_DATA_HOME/applications, then the Desktop folder; read on every call.
std::vector<std::filesystem::path> application_roots();

// 100 when the lower-cased text equals the query, 80 when it starts with it, 60 when it holds it,
// 50 when it holds every word of it; nothing otherwise.
std::optional<unsigned> match_score(std::string_view query, std::string_view text);

// The best `.desktop` entry under the roots (five folder levels deep) for the lower-cased query,
// scored by the better of its file stem and its Name: the highest score, then the shortest path,
// then the one found last. Entries hidden from menus (NoDisplay, Hidden) do not count. Blocking.
std::optional<std::filesystem::path> find_application(std::string_view query);

// Starts what the name means: an existing absolute path (an entry, an executable file, or any
// other file or folder with its default handler), else the best application entry, else a link
// with a scheme through its default handler, else a program of that name on PATH, without
// arguments. Never through a shell. "Запущено: {}" with the target, or "Не удалось найти или
// запустить «{}»" with the trimmed name. Blocking.
Result<std::string> launch_program(std::string_view name);

}  // namespace norvala::platform
