#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace norvala::setup {

// Where the engines come from and how a download is checked, for Linux x86_64.
struct EngineSources {
  // The release query of the image engine (its assets carry their own digests).
  std::string image_engine_release;
  // The model hub; a model's path is appended.
  std::string image_models_base;
  std::string upscaler_url;
  // The pinned SHA-256 of the upscaler's archive, lowercase hex.
  std::string upscaler_sha256;
  // The model server's pinned tarball and its SHA-256.
  std::string ollama_url;
  std::string ollama_sha256;
  // The speech engine's release list (newest first; the assets carry their own digests).
  std::string whisper_release;
  // The speech models' folder; "/ggml-{model}.bin" is appended.
  std::string whisper_models_base;

  // The most bytes a download of each kind may bring when nothing announced its size beforehand
  // (a release's asset size counts as announced; a server's length never raises these).
  std::uint64_t engine_max_bytes = std::uint64_t{1} << 30;
  std::uint64_t ollama_max_bytes = std::uint64_t{4} << 30;
  std::uint64_t model_max_bytes = std::uint64_t{8} << 30;
  // The bounds of unpacking one engine archive: all its files together, and as many times its size.
  std::uint64_t unpacked_max_bytes = std::uint64_t{16} << 30;
  std::uint64_t unpacked_max_ratio = 50;
};

EngineSources builtin_sources();

// The built-in table with the entries of a JSON object file in place of its own: the addresses and
// digests by their member names, each a text, and the bounds (engine_max_bytes … unpacked_max_ratio),
// each a positive whole number; a missing key keeps the built-in entry. Errors: "--sources {file}: "
// and the reader's text, "unknown key {key}", "{key} is not a text" or "{key} is not a positive number".
Result<EngineSources> sources_with_file(const std::filesystem::path& file);

// The table the commands use: the built-in one unless start-up replaced it.
const EngineSources& active_sources();
// Once at start-up, before any command runs.
void replace_active_sources(EngineSources sources);

}  // namespace norvala::setup
