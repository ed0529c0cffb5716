/*
 * Builds the descriptions of the project tools that are offered to a model; it runs none of them.
 * Each entry joins a name, a Russian description, a JSON object of parameters and the list of
 * required ones, and code_tool_schema hands these on to tool_schema.
 */
#include "tools/code_tool_schemas.hpp"

namespace norvala::tools {

namespace {

using Json = nlohmann::json;

Json string_property(std::string_view description = {}) {
  Json schema = {{"type", "string"}};
  // The key is left out when there is no text, so a plain parameter is just {"type": "string"}.
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace

ToolSpec code_tool_schema(std::string_view name, std::string_view description, nlohmann::json properties,
                          const std::vector<std::string>& required) {
  return tool_schema(name, description, std::move(properties), required);
}

std::vector<ToolSpec> code_tool_schemas() {
  // The names in a required list must repeat the property keys exactly. A tool without parameters
  // passes Json::object(), since empty braces would make a JSON null.
  return {
      code_tool_schema("code_tree", "Структура проекта (дерево файлов).", Json::object(), {}),
      code_tool_schema("code_read_file", "Прочитать файл проекта.",
                       {{"path", string_property("Путь от корня проекта")}}, {"path"}),
      code_tool_schema("code_write_file",
                       "Создать или полностью переписать файл проекта. Пользователь увидит изменения (diff) и "
                       "подтвердит.",
                       {{"path", string_property()}, {"content", string_property("Полное новое содержимое файла")}},
                       {"path", "content"}),
      code_tool_schema("code_search", "Найти текст во всех файлах проекта.", {{"query", string_property()}},
                       {"query"}),
      code_tool_schema("code_run",
                       "Выполнить команду в папке проекта (сборка, тесты, git, npm, python, gradle). Требует "
                       "подтверждения.",
                       {{"command", string_property()}}, {"command"}),
  };
}

}  // namespace norvala::tools
