#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace norvala::pc {

// Writes the bytes of strict standard base64 text to `path` (missing folders above it created,
// an existing file replaced). Text that is not base64 fails with "Неверные данные base64", a
// path in `data_dir` with util::kInsideDataFolder; either way nothing is written. The decoded
// bytes go to the file in pieces, never held whole.
Status save_base64_file(const std::filesystem::path& path, std::string_view b64,
                        const std::filesystem::path& data_dir);

// Documents/Norvala/`kind` (the temporary folder in place of Documents when the user has no home
// folder), created with its parents. A kind that would lead out of it (absolute, or with a ".."
// part) fails with "Недопустимое имя папки: {kind}".
Result<std::filesystem::path> make_output_folder(std::string_view kind);

}  // namespace norvala::pc
