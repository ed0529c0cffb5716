/*
 * Converts between the JSON of a chat turn and plain values: a model's tool call is read into a
 * ToolCallView, from which the stored run record and the reply message to the model are built. The
 * view starts from its defaults and takes over only what is present, so a malformed call still
 * yields a usable view.
 */
#include "chat/chat_records.hpp"

#include <cmath>

namespace norvala::chat {

ToolCallView read_tool_call(const nlohmann::json& call) {
  ToolCallView view;
  if (!call.is_object()) return view;
  if (auto function = call.find("function"); function != call.end() && function->is_object()) {
    if (auto name = function->find("name"); name != function->end() && name->is_string()) {
      view.name = name->get<std::string>();
    }
    // The arguments are copied whatever their JSON kind; those who use them must check it.
    if (auto args = function->find("arguments"); args != function->end()) view.args = *args;
  }
  if (auto id = call.find("id"); id != call.end()) view.id = *id;
  if (auto invalid = call.find("invalid"); invalid != call.end()) view.invalid = *invalid == true;
  return view;
}

nlohmann::json tokens_per_second(std::uint64_t tokens, std::uint64_t duration_ns) {
  if (duration_ns == 0) return 0.0;
  const double seconds = static_cast<double>(duration_ns) / 1e9;
  // Scaling by ten around the rounding keeps one decimal: 50 tokens in 3000000000 ns are 16.666…
  // per second, stored as 16.7.
  const double tps = std::round(static_cast<double>(tokens) / seconds * 10.0) / 10.0;
  if (!std::isfinite(tps)) return nullptr;
  return tps;
}

nlohmann::json tool_run_record(const ToolCallView& call, const std::string& result, bool ok) {
  return {{"name", call.name}, {"args", call.args}, {"result", result}, {"ok", ok}};
}

nlohmann::json tool_message(const ToolCallView& call, const std::string& result) {
  return {{"role", "tool"}, {"content", result}, {"tool_name", call.name}, {"tool_call_id", call.id}};
}

}  // namespace norvala::chat
