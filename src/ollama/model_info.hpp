#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace norvala::ollama {

// One installed model as the pages receive it; written member by member in this order.
struct OllamaModelInfo {
  std::string name;
  std::uint64_t size = 0;
  std::string family;
  std::string parameter_size;
  std::string quantization;
  std::string modified_at;
};

// One entry of the server's model list; a member that is missing or of another type takes its
// fallback, and an entry is never skipped for that.
OllamaModelInfo model_info_from_entry(const nlohmann::json& entry);

// The `models` array of an /api/tags answer in the server's order; anything else gives none.
std::vector<OllamaModelInfo> model_infos_from_tags(const nlohmann::json& body);

std::string write_model_infos(const std::vector<OllamaModelInfo>& models);

}  // namespace norvala::ollama
