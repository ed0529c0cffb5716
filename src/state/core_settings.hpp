#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "util/result.hpp"

namespace norvala::state {

// The back end's view of the user's settings; the pages keep more keys in the same object.
struct CoreSettings {
  std::string ollama_url = "http://127.0.0.1:11434";
  std::string default_model;
  std::string keep_alive = "5m";
  std::uint32_t num_ctx = 8192;
  std::uint32_t num_thread = 0;
  bool cpu_only = false;
  bool energy_saver = false;
  bool allow_internet = false;
  bool allow_files = false;
  bool allow_control = false;
  std::string embed_model = "bge-m3";
  std::string language = "ru";
  std::string whisper_model = "base";
  bool allow_screen = false;
  std::string vision_model;
  bool operator_confirm_all = false;
  bool memory_enabled = true;
  std::string cloud_url;
  std::string cloud_key;
  bool admin_unrestricted = false;

  bool operator==(const CoreSettings&) const = default;
};

inline constexpr std::size_t settings_field_count = 20;

CoreSettings default_settings();

// 0..19 for a field name (exact bytes), 20 for any other key.
std::size_t settings_field_index(std::string_view key);

// Reads the stored settings text; repeated keys, trailing text and wrong types are errors.
Result<CoreSettings> settings_from_json(std::string_view text);

// Reads an already parsed object or array by the same rules.
Result<CoreSettings> settings_from_value(const nlohmann::json& value);

// The stored object with its non-empty clear `cloud_key` text in protected form; a form that is
// protected already stays as it is. A failure of the protection is the caller's error.
Result<nlohmann::json> protect_cloud_key(nlohmann::json value);

// The clear key of a protected form ("" when this user cannot unprotect it); other text unchanged.
std::string reveal_cloud_key(std::string_view stored);

}  // namespace norvala::state
