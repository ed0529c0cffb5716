#include "ollama/chat_chunk.hpp"

#include <nlohmann/json.hpp>

namespace norvala::ollama {
namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::string text_member(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

std::uint64_t count_member(const nlohmann::json& object, const char* key) {
  const auto* value = member(object, key);
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

}  // namespace

std::optional<OllamaChatChunk> parse_chat_chunk(std::string_view line) {
  auto document = nlohmann::json::parse(line, nullptr, false);
  if (document.is_discarded()) return std::nullopt;

  OllamaChatChunk chunk;
  if (const auto* error = member(document, "error"); error && error->is_string()) {
    chunk.error = error->get<std::string>();
  }
  if (const auto* message = member(document, "message")) {
    chunk.content = text_member(*message, "content");
    chunk.thinking = text_member(*message, "thinking");
    if (const auto* calls = member(*message, "tool_calls"); calls && calls->is_array()) {
      chunk.tool_calls.assign(calls->begin(), calls->end());
    }
  }
  if (const auto* done = member(document, "done")) chunk.done = done->is_boolean() && done->get<bool>();
  if (chunk.done) {
    chunk.eval_count = count_member(document, "eval_count");
    chunk.eval_duration = count_member(document, "eval_duration");
    chunk.prompt_eval_count = count_member(document, "prompt_eval_count");
  }
  return chunk;
}

}  // namespace norvala::ollama
