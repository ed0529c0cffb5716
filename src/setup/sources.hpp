#pragma once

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
};

EngineSources builtin_sources();

// The built-in table with the entries of a JSON object file in place of its own: keys
// image_engine_release, image_models_base, upscaler_url, upscaler_sha256, each a text; a missing key
// keeps the built-in entry. Errors: "--sources {file}: " and the reader's text or "unknown key {key}".
Result<EngineSources> sources_with_file(const std::filesystem::path& file);

// The table the commands use: the built-in one unless start-up replaced it.
const EngineSources& active_sources();
// Once at start-up, before any command runs.
void replace_active_sources(EngineSources sources);

}  // namespace norvala::setup
