/*
 * Builds the JSON list that tells a model which tools it may call and with what arguments.
 * `tool_definitions` starts with `remember` and lets the two add functions append their groups;
 * each entry is made by `tool_schema` from `property` parts. The names and argument keys are a
 * contract with `execute_tool` and its helpers, which look them up as the same strings, so a
 * rename has to be made on both sides. The descriptions are what the model reads when it chooses a
 * tool.
 */
#include "tools/tool_table.hpp"

#include <fmt/format.h>

#include "platform/shell_info.hpp"

namespace norvala::tools {

namespace {

using Json = nlohmann::json;

// Without a description the key is left out altogether, not sent as an empty string.
Json property(std::string_view type, std::string_view description = {}) {
  Json schema = {{"type", type}};
  if (!description.empty()) schema["description"] = description;
  return schema;
}

// An explicit object, because a bare {} would make a null and the schema would say "properties":
// null.
Json no_properties() { return Json::object(); }

void add_control_tools(Json& list) {
  list.push_back(tool_schema("launch_app", platform::launch_app_description,
                             {{"name", property("string", "Название программы/игры или полный путь")}}, {"name"}));
  // The nested pairs become one JSON object with the keys `level` and `mute`. Nothing is required,
  // as either can be sent alone.
  list.push_back(tool_schema("set_volume", "Установить громкость системы (0–100) или включить/выключить звук.",
                             {{"level", property("integer", "Громкость 0–100")}, {"mute", property("boolean")}}, {}));
  list.push_back(tool_schema("get_volume", "Узнать текущую громкость системы.", no_properties(), {}));
  // Built apart because `property` knows only type and description. The four plain strings become
  // a JSON array, which limits the model to these values.
  Json action = property("string");
  action["enum"] = {"play_pause", "next", "previous", "stop"};
  list.push_back(
      tool_schema("media_control", "Управление воспроизведением музыки/видео.", {{"action", action}}, {"action"}));
  list.push_back(tool_schema("take_screenshot",
                             "Сделать скриншот экрана, сохранить в «Изображения» и проанализировать его содержимое. "
                             "Требует разрешения пользователя.",
                             no_properties(), {}));
  list.push_back(tool_schema(
      "screen_ocr",
      fmt::format("Распознать текст, видимый на экране (OCR {}). Требует разрешения пользователя.",
                  platform::system_name),
      no_properties(), {}));
  list.push_back(tool_schema("system_info", "Текущая загрузка процессора, видеокарты, ОЗУ и информация о системе.",
                             no_properties(), {}));
  // `hours` stays optional: `error_log_hours` puts in the 24 named here and clamps what the model
  // sends to 1..720.
  list.push_back(tool_schema(
      "system_errors",
      fmt::format("Последние ошибки и критические события из журналов {} для диагностики.", platform::system_name),
      {{"hours", property("integer", "За сколько часов (по умолчанию 24)")}}, {}));
  // `reason` is required along with the command, so the model has to say why it wants to run it.
  list.push_back(tool_schema(
      "run_command",
      fmt::format("Выполнить команду {}. Только когда это действительно нужно. Требует подтверждения.",
                  platform::shell_name),
      {{"command", property("string")}, {"reason", property("string", "Зачем нужна команда")}},
      {"command", "reason"}));
  list.push_back(tool_schema("run_scenario",
                             "Запустить сохранённый пользователем сценарий автоматизации по названию. "
                             "Требует подтверждения.",
                             {{"name", property("string")}}, {"name"}));
}

void add_file_tools(Json& list) {
  // Only `query` is required; a missing `folder` reaches the search as "".
  list.push_back(tool_schema("search_files", "Найти файлы и папки по части имени в папках пользователя.",
                             {{"query", property("string")}, {"folder", property("string", "Где искать (необязательно)")}},
                             {"query"}));
  list.push_back(tool_schema("create_folder", "Создать папку. Относительный путь — внутри «Документов».",
                             {{"path", property("string")}}, {"path"}));
  list.push_back(tool_schema(
      "create_document",
      "Создать документ (.txt, .md, .docx, .csv, код и т. д.) с содержимым. Относительный путь — внутри «Документов».",
      {{"path", property("string")}, {"content", property("string")}}, {"path", "content"}));
  list.push_back(tool_schema("read_file", "Прочитать текст файла (TXT, PDF, DOCX, код).", {{"path", property("string")}},
                             {"path"}));
  list.push_back(tool_schema("delete_path", "Удалить файл или папку в корзину. Требует подтверждения.",
                             {{"path", property("string")}}, {"path"}));
}

}  // namespace

ToolSpec tool_schema(std::string_view name, std::string_view description, nlohmann::json properties,
                     const std::vector<std::string>& required) {
  // `required` starts as an array so that a tool without required arguments sends [] and not null.
  // For `remember` the loop makes it ["fact"].
  Json parameters = {{"type", "object"}, {"properties", std::move(properties)}, {"required", Json::array()}};
  for (const auto& key : required) parameters["required"].push_back(key);
  return {{"type", "function"},
          {"function", {{"name", name}, {"description", description}, {"parameters", std::move(parameters)}}}};
}

// Both flags off give 1 entry, control alone 11, files alone 6, both 16. The flags decide only
// what is offered: `execute_tool` checks the settings again, so a model that names a tool left out
// of its list is still refused while that setting is off.
nlohmann::json tool_definitions(bool allow_files, bool allow_control) {
  Json list = Json::array();
  list.push_back(tool_schema("remember",
                             "Сохранить важный факт о пользователе в долговременную память (имя, предпочтения, проекты).",
                             {{"fact", property("string", "Факт для запоминания")}}, {"fact"}));
  if (allow_control) add_control_tools(list);
  if (allow_files) add_file_tools(list);
  return list;
}

}  // namespace norvala::tools
