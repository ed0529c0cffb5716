#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::cloud {

inline constexpr std::string_view kCloudOff =
    "Облако выключено: разрешите интернет в Настройках → Конфиденциальность";
inline constexpr std::string_view kNoCloudServer = "Сервер Norvala Cloud не подключён (Модели → Norvala Cloud)";
inline constexpr std::string_view kCloudPrefix = "cloud:";

// The cloud server as the settings name it, once the gate has let the call through.
struct CloudEndpoint {
  // Without surrounding blanks and without any trailing "/"; request paths are appended to it.
  std::string base_url;
  // Trimmed; may be empty.
  std::string key;
  // How long the server may stay silent (before its answer's head or between pieces); none: as
  // long as the caller's cancel flag allows.
  std::optional<std::chrono::milliseconds> idle_limit;
};

// The gate of every cloud request: internet access first, then a server address. Reads a fresh
// settings snapshot and nothing else.
Result<CloudEndpoint> cloud_config(const state::AppState& state);

// The server's own model name: every leading "cloud:" removed.
std::string_view server_model_name(std::string_view model);

// The Anthropic Messages API is told from every other server by its host name in the address.
bool is_anthropic(std::string_view base_url);

}  // namespace norvala::cloud
