#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::chat {

// Decodes each standard base64 image (canonical padding, no data-URL prefix) and writes it to
// `<data_dir>/images/{now_ms}_{index}.png` (mode 0600), answering the paths in request order.
// The folder is made at start-up, never here. Every text is decoded before any file is written;
// the first that does not decode or write ends it with that error, and nothing written stays.
// An existing file is never replaced: a name already taken gets a numbered suffix.
Result<std::vector<std::string>> store_chat_images(const std::filesystem::path& data_dir,
                                                   const std::vector<std::string>& images);

// Removes stored pictures whose message could not be stored, so none is left that no row names.
void remove_chat_images(const std::vector<std::string>& paths);

// The largest image file the pages may read: 25 MiB.
inline constexpr std::uintmax_t max_image_file_bytes = 25 * 1024 * 1024;

// Any image file the user names, as base64: only png, jpg, jpeg, webp, gif and bmp (any letter
// case), at most 25 MiB. The content is not examined.
Result<std::string> read_image_file(std::string_view path);

// A stored chat image, as base64, at most 25 MiB. Only files inside `<data_dir>/images` are
// read: the path must be absolute, hold no "..", and still lie inside the folder once links are
// resolved.
Result<std::string> read_chat_image(const std::filesystem::path& data_dir, std::string_view path);

}  // namespace norvala::chat
