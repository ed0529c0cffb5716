/*
 * Converts the server's model list into records and writes records out as JSON, without any
 * request of its own. Members that are missing or of another type leave their field at its default
 * instead of raising an error, so one odd entry does not lose the list.
 */
#include "ollama/model_info.hpp"

#include <nlohmann/json.hpp>

#include "util/json_text.hpp"

namespace norvala::ollama {
namespace {

std::string text_at(const nlohmann::json& object, const char* key) {
  // Takes any JSON value, so `details` can be passed unchecked: a null there gives empty texts.
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

OllamaModelInfo model_info_from_entry(const nlohmann::json& entry) {
  OllamaModelInfo info;
  if (!entry.is_object()) return info;
  info.name = text_at(entry, "name");
  // A negative number, a fraction or a text is not unsigned and leaves the size untouched.
  if (const auto size = entry.find("size"); size != entry.end() && size->is_number_unsigned()) {
    info.size = size->get<std::uint64_t>();
  }
  if (const auto details = entry.find("details"); details != entry.end()) {
    info.family = text_at(*details, "family");
    info.parameter_size = text_at(*details, "parameter_size");
    info.quantization = text_at(*details, "quantization_level");
  }
  info.modified_at = text_at(entry, "modified_at");
  return info;
}

std::vector<OllamaModelInfo> model_infos_from_tags(const nlohmann::json& body) {
  std::vector<OllamaModelInfo> models;
  if (!body.is_object()) return models;
  const auto list = body.find("models");
  if (list == body.end() || !list->is_array()) return models;
  models.reserve(list->size());
  // An entry that is no object still adds a default record, so the count equals the array's
  // length.
  for (const auto& entry : *list) models.push_back(model_info_from_entry(entry));
  return models;
}

std::string write_model_infos(const std::vector<OllamaModelInfo>& models) {
  // Created as an array so that an empty list is written as one and not as null. The ordered type
  // keeps the members in the order they are set below.
  auto array = nlohmann::ordered_json::array();
  for (const auto& model : models) {
    nlohmann::ordered_json record;
    record["name"] = model.name;
    record["size"] = model.size;
    record["family"] = model.family;
    record["parameter_size"] = model.parameter_size;
    record["quantization"] = model.quantization;
    record["modified_at"] = model.modified_at;
    array.push_back(std::move(record));
  }
  return util::json_text(array);
}

}  // namespace norvala::ollama
