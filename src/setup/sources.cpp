/*
 * Holds the process-wide table of download addresses, digests and size bounds, and builds a
 * changed one from a JSON file. Reading starts from a copy of the built-in table and finds the
 * member for each key through two lookup tables, one for texts and one for numbers. It leaves the
 * active table alone; a result takes effect only through replace_active_sources. That swap takes
 * no lock while active_sources hands out a reference, so it must be over before other threads
 * read.
 */
#include "setup/sources.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "util/files.hpp"
#include "util/json_reader.hpp"

namespace norvala::setup {

namespace {

constexpr std::size_t kMaxSourcesFileBytes = 1 << 20;

using SourceField = std::string EngineSources::*;
// A new text member needs an entry here, or its key is refused as unknown. Keep the count exact: a
// larger one would add an empty key with a null member pointer.
constexpr std::array<std::pair<std::string_view, SourceField>, 8> kSourceKeys{{
    {"image_engine_release", &EngineSources::image_engine_release},
    {"image_models_base", &EngineSources::image_models_base},
    {"upscaler_url", &EngineSources::upscaler_url},
    {"upscaler_sha256", &EngineSources::upscaler_sha256},
    {"ollama_url", &EngineSources::ollama_url},
    {"ollama_sha256", &EngineSources::ollama_sha256},
    {"whisper_release", &EngineSources::whisper_release},
    {"whisper_models_base", &EngineSources::whisper_models_base},
}};

using BoundField = std::uint64_t EngineSources::*;
constexpr std::array<std::pair<std::string_view, BoundField>, 5> kBoundKeys{{
    {"engine_max_bytes", &EngineSources::engine_max_bytes},
    {"ollama_max_bytes", &EngineSources::ollama_max_bytes},
    {"model_max_bytes", &EngineSources::model_max_bytes},
    {"unpacked_max_bytes", &EngineSources::unpacked_max_bytes},
    {"unpacked_max_ratio", &EngineSources::unpacked_max_ratio},
}};

EngineSources& active_table() {
  // Built on first use, which C++ makes happen once even when several threads arrive together.
  static EngineSources table = builtin_sources();
  return table;
}

Result<EngineSources> read_sources_file(const std::filesystem::path& file) {
  const std::string text = NORVALA_TRY(util::read_file(file, kMaxSourcesFileBytes));
  const auto document = NORVALA_TRY(util::parse_json(text));
  if (!document.is_object()) return fail("expected a JSON object");
  EngineSources sources = builtin_sources();
  for (const auto& [key, value] : document.items()) {
    const auto* bound =
        std::ranges::find(kBoundKeys, std::string_view(key), &decltype(kBoundKeys)::value_type::first);
    if (bound != kBoundKeys.end()) {
      // Only a JSON integer without sign, fraction or exponent passes: 5000000000 does, while -1,
      // 2.5, 5e9 and "5" are refused. A zero bound is refused as well.
      if (!value.is_number_unsigned() || value.get<std::uint64_t>() == 0)
        return fail(fmt::format("{} is not a positive number", key));
      sources.*(bound->second) = value.get<std::uint64_t>();
      continue;
    }
    const auto* found =
        std::ranges::find(kSourceKeys, std::string_view(key), &decltype(kSourceKeys)::value_type::first);
    // Bounds were looked up first, so a key reaching this point is in neither table. Failing here
    // makes a misspelled key visible, and the entries already read are dropped with the local
    // copy.
    if (found == kSourceKeys.end()) return fail(fmt::format("unknown key {}", key));
    if (!value.is_string()) return fail(fmt::format("{} is not a text", key));
    sources.*(found->second) = value.get<std::string>();
  }
  return sources;
}

}  // namespace

// The bounds aren't named here, so they take the defaults of their declarations, such as 4 << 30 =
// 4294967296 bytes for ollama_max_bytes.
EngineSources builtin_sources() {
  return {
      .image_engine_release = "https://api.github.com/repos/leejet/stable-diffusion.cpp/releases/latest",
      .image_models_base = "https://huggingface.co",
      .upscaler_url =
          "https://github.com/xinntao/Real-ESRGAN/releases/download/v0.2.5.0/"
          "realesrgan-ncnn-vulkan-20220424-ubuntu.zip",
      .upscaler_sha256 = "e5aa6eb131234b87c0c51f82b89390f5e3e642b7b70f2b9bbe95b6a285a40c96",
      .ollama_url = "https://github.com/ollama/ollama/releases/download/v0.12.10/ollama-linux-amd64.tgz",
      .ollama_sha256 = "8f4bf70a9856a34ba71355745c2189a472e2691a020ebd2e242a58e4d2094722",
      .whisper_release = "https://api.github.com/repos/ggml-org/whisper.cpp/releases",
      .whisper_models_base = "https://huggingface.co/ggerganov/whisper.cpp/resolve/main",
  };
}

Result<EngineSources> sources_with_file(const std::filesystem::path& file) {
  auto sources = read_sources_file(file);
  if (!sources) return fail(fmt::format("--sources {}: {}", file.string(), sources.error()));
  return sources;
}

const EngineSources& active_sources() { return active_table(); }

void replace_active_sources(EngineSources sources) { active_table() = std::move(sources); }

}  // namespace norvala::setup
