#pragma once

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kb/search.hpp"
#include "state/app_state.hpp"

namespace norvala::chat {

// "українською" for "uk", "in English" for "en", "по-русски" for anything else.
std::string_view language_instruction(std::string_view code);

// "%d.%m.%Y %H:%M" of a local date-time.
std::string prompt_datetime(const std::tm& local);

// What the system prompt is built from, besides the model's own system text.
struct PromptContext {
  std::string language;
  std::string datetime;
  std::string agent_prompt;  // empty without an agent
  std::string project_prompt;
  bool memory_enabled = true;
  std::vector<std::string> memory_facts;
  // Fragments of the knowledge base found for the message, best first.
  std::vector<kb::KbHit> knowledge;
  bool tools_enabled = false;
};

// The fixed texts and the turn's context, in their order, after the model's own system text
// when it has one.
std::string assemble_system_prompt(const PromptContext& context, const std::optional<std::string>& model_system);

// The local model's stored system text from /api/show; none on any failure, which is not reported.
// The request has no time limit of its own, so `cancel` is how a stalled one ends.
std::optional<std::string> local_model_system(const state::AppState& state, std::string_view model,
                                              const std::atomic<bool>& cancel);

}  // namespace norvala::chat
