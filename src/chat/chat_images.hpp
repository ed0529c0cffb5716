#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace norvala::chat {

// Decodes each standard base64 image (canonical padding, no data-URL prefix) and writes it to
// `<data_dir>/images/{now_ms}_{index}.png`, answering the paths in request order. The folder is
// made at start-up, never here. The first text that does not decode or write ends it with that
// error; files written for earlier images stay. An existing file is never replaced: a name
// already taken gets a numbered suffix.
Result<std::vector<std::string>> store_chat_images(const std::filesystem::path& data_dir,
                                                   const std::vector<std::string>& images);

}  // namespace norvala::chat
