#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::ollama {

// One read of the hash: bytes hashed so far and the file's size.
using HashProgress = std::function<void(std::uint64_t completed, std::uint64_t total)>;

// "sha256:" and the lowercase hex digest of the whole file, read through one 1 MiB buffer with
// one progress call per read. Errors are the operating system's text.
Result<std::string> file_digest(const std::filesystem::path& path, const HashProgress& on_read);

// The /api/create body naming the blob under the file's own name ("model.gguf" when the path
// has none, or one that is not UTF-8).
nlohmann::json import_create_request(std::string_view name, const std::filesystem::path& path,
                                     std::string_view digest);

// Makes a model of the server from a GGUF file on disk: hash, upload of the blob unless the
// server holds it, then create; each stage announced by `import-progress`. The file is streamed,
// never held whole.
Status ollama_import_gguf(const state::AppState& state, const std::filesystem::path& path,
                          std::string_view name);

}  // namespace norvala::ollama
