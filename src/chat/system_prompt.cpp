/*
 * Builds the system message of a turn and supplies two of its ingredients, the formatted time and
 * a local model's own system text. The prompt is put together by appending: fixed introduction,
 * role, project instructions, memory, knowledge fragments and tool rules. A section without
 * content is left out together with its heading. The model's own text, fetched from the local
 * server beforehand, is put in front of it all.
 */
#include "chat/system_prompt.hpp"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ollama/server_endpoint.hpp"
#include "platform/shell_info.hpp"
#include "util/http_client.hpp"
#include "util/json_reader.hpp"

namespace norvala::chat {

// The phrase is inserted into a Russian sentence after the verb "Отвечай", so a new language needs
// wording that fits there.
std::string_view language_instruction(std::string_view code) {
  if (code == "uk") return "українською";
  if (code == "en") return "in English";
  return "по-русски";
}

std::string prompt_datetime(const std::tm& local) {
  std::array<char, 32> text{};
  // The format takes 16 characters with a four-digit year, well within the buffer. strftime
  // returns 0 if the text does not fit, which gives an empty string here.
  const auto size = std::strftime(text.data(), text.size(), "%d.%m.%Y %H:%M", &local);
  return std::string(text.data(), size);
}

std::string assemble_system_prompt(const PromptContext& context, const std::optional<std::string>& model_system) {
  // Outside texts enter as arguments, not as part of the format string, so braces in a role, a
  // fact or a fragment stay as they are.
  std::string prompt = fmt::format(
      "Ты — Norvala, персональный ИИ-помощник, который работает полностью локально на компьютере пользователя "
      "({}). Отвечай {}, если пользователь не попросил иначе. Используй Markdown, для кода — блоки с указанием "
      "языка. Текущая дата и время: {}.",
      platform::system_name, language_instruction(context.language), context.datetime);
  if (model_system) prompt = fmt::format("{}\n\n{}", *model_system, prompt);
  if (!context.agent_prompt.empty()) prompt += fmt::format("\n\nРоль: {}", context.agent_prompt);
  if (!context.project_prompt.empty()) prompt += fmt::format("\n\nИнструкции проекта: {}", context.project_prompt);
  // Both conditions are needed: stored facts stay out while memory is switched off, and an empty
  // list adds no heading.
  if (context.memory_enabled && !context.memory_facts.empty()) {
    prompt += "\n\nДолговременная память (факты о пользователе, учитывай их):";
    for (const auto& fact : context.memory_facts) prompt += fmt::format("\n- {}", fact);
  }
  if (!context.knowledge.empty()) {
    prompt += "\n\nФрагменты из базы знаний пользователя (используй их и указывай источник):";
    // The source stands in brackets above its fragment so the model can name it, as the heading
    // asks.
    for (const auto& hit : context.knowledge) prompt += fmt::format("\n[{}]\n{}\n", hit.source, hit.chunk);
  }
  if (context.tools_enabled) {
    prompt +=
        "\n\nУ тебя есть инструменты для управления компьютером. Вызывай их только когда пользователь просит "
        "действие. Опасные действия пользователь подтверждает сам. Не выдумывай результаты — опирайся на ответы "
        "инструментов. Если пользователь просит что-то запомнить — используй remember.";
  }
  return prompt;
}

std::optional<std::string> local_model_system(const state::AppState& state, std::string_view model,
                                              const std::atomic<bool>& cancel) {
  // Without an HTTP client there is nothing to ask, and the prompt simply starts with the fixed
  // introduction.
  if (!state.http) return std::nullopt;
  util::http::Request request;
  request.method = util::http::Method::Post;
  request.url = ollama::ollama_endpoint(state, "/api/show");
  // The request keeps a pointer, so the flag must live until send() returns.
  request.cancel = &cancel;
  util::http::set_json_body(request, {{"model", model}});
  auto response = state.http->send(request);
  if (!response || !response->ok()) return std::nullopt;
  // The reply is checked step by step: valid JSON, an object, a "system" member that is a string.
  // Anything else counts as a model without its own text.
  const auto read = util::parse_json(response->body);
  if (!read || !read->is_object()) return std::nullopt;
  const nlohmann::json& body = *read;
  auto system = body.find("system");
  if (system == body.end() || !system->is_string()) return std::nullopt;
  return system->get<std::string>();
}

}  // namespace norvala::chat
