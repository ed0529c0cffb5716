#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvala::shell {

// Reads of a page's operation arguments that fall back instead of throwing on a wrong type.
inline std::string text_arg(const nlohmann::json& args, std::string_view key, std::string fallback = {}) {
  const auto found = args.find(key);
  return found != args.end() && found->is_string() ? found->get<std::string>() : fallback;
}

inline double number_arg(const nlohmann::json& args, std::string_view key, double fallback = 0) {
  const auto found = args.find(key);
  return found != args.end() && found->is_number() ? found->get<double>() : fallback;
}

inline bool bool_arg(const nlohmann::json& args, std::string_view key, bool fallback = false) {
  const auto found = args.find(key);
  return found != args.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

}  // namespace norvala::shell
