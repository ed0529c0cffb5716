#pragma once

#include <atomic>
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

// "sha256:" and the lowercase hex digest of the whole regular file (util::open_regular_file: a
// FIFO or a device would never end), read through one 1 MiB buffer with one progress call per
// read; `cancel`, when set, ends it with http::kCancelled before the next read. Errors are the
// operating system's text.
Result<std::string> file_digest(const std::filesystem::path& path, const HashProgress& on_read,
                                const std::atomic<bool>* cancel = nullptr);

// The /api/create body naming the blob under the file's own name ("model.gguf" when the path
// has none, or one that is not UTF-8).
nlohmann::json import_create_request(std::string_view name, const std::filesystem::path& path,
                                     std::string_view digest);

// Makes a model of the server from a GGUF file on disk: hash, upload of the blob unless the
// server holds it, then create; each stage announced by `import-progress`. The file is streamed,
// never held whole. Registered under the cancel key "import:" + name, which `cancel_task` and
// the emergency stop reach at every stage; a stopped import answers http::kCancelled.
Status ollama_import_gguf(state::AppState& state, const std::filesystem::path& path,
                          std::string_view name);

}  // namespace norvala::ollama
