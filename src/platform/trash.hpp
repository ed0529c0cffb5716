#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace norvala::platform {

// Moves a file or a folder with its contents to the user's trash, where the file manager can put
// it back; the error is GIO's text. Blocking.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace norvala::platform
