/*
 * Builds the JSON tool list sent with each model request. own_tools writes out the operator's
 * schemas with typed and choice, then copy_entry takes selected entries from the assistant's list,
 * so their schemas are not repeated here. The names and argument keys are a contract with the code
 * that handles the calls: renaming finish or its summary, for example, needs the same change in
 * the run loop.
 */
#include "operator/operator_tools.hpp"

#include <array>
#include <string_view>

#include "tools/tool_table.hpp"

namespace norvala::op {
namespace {

using Json = nlohmann::json;
using tools::tool_schema;

// typed("number") gives {"type":"number"}. The doubled braces matter: nlohmann reads a list of
// pairs that start with a string as an object, while single braces would make the array
// ["type","number"].
Json typed(std::string_view type) { return {{"type", type}}; }

// choice({"left","right"}) gives {"type":"string","enum":["left","right"]}. Starting enum as an
// array keeps it one even for no values.
Json choice(std::initializer_list<std::string_view> values) {
  Json schema = typed("string");
  schema["enum"] = Json::array();
  for (auto value : values) schema["enum"].push_back(value);
  return schema;
}

Json own_tools(bool vision) {
  Json list = Json::array();
  list.push_back(tool_schema("set_plan", "Сначала опиши план: список коротких шагов. Пользователь утвердит его.",
                             {{"steps", {{"type", "array"}, {"items", typed("string")}}}}, {"steps"}));
  list.push_back(tool_schema("mark_step", "Отметить шаг плана: index с нуля, status = done|failed|skipped.",
                             {{"index", typed("integer")}, {"status", choice({"done", "failed", "skipped"})}},
                             {"index", "status"}));
  list.push_back(tool_schema("screen_elements",
                             "Распознать текст на экране (OCR): список элементов с координатами центра. Используй для "
                             "точных кликов по кнопкам и пунктам меню.",
                             Json::object(), {}));
  list.push_back(tool_schema("find_on_screen",
                             "Найти на экране текст (кнопку, ссылку, поле) и вернуть координаты центра.",
                             {{"text", typed("string")}}, {"text"}));
  // Only x and y are required, so the handler must cope with a call that lacks button or double.
  list.push_back(tool_schema("click", "Клик мышью в точке (координаты снимка экрана).",
                             {{"x", typed("number")},
                              {"y", typed("number")},
                              {"button", choice({"left", "right", "middle"})},
                              {"double", typed("boolean")}},
                             {"x", "y"}));
  list.push_back(tool_schema("move_mouse", "Переместить курсор.", {{"x", typed("number")}, {"y", typed("number")}},
                             {"x", "y"}));
  list.push_back(tool_schema(
      "drag", "Перетащить мышью из (x1,y1) в (x2,y2).",
      {{"x1", typed("number")}, {"y1", typed("number")}, {"x2", typed("number")}, {"y2", typed("number")}},
      {"x1", "y1", "x2", "y2"}));
  // scroll_amount accepts only a whole JSON integer: 2 stays 2, while 2.0, a text or a missing
  // amount gives -3.
  list.push_back(tool_schema("scroll", "Прокрутка колесом: положительное — вверх, отрицательное — вниз (в «щелчках»).",
                             {{"amount", typed("integer")}}, {"amount"}));
  list.push_back(tool_schema("type_text", "Напечатать текст в активное поле ввода (\\n = Enter).",
                             {{"text", typed("string")}}, {"text"}));
  list.push_back(tool_schema("press_keys",
                             "Нажать сочетание клавиш, например \"ctrl+s\", \"alt+tab\", \"enter\", \"win+r\".",
                             {{"keys", typed("string")}}, {"keys"}));
  list.push_back(tool_schema("list_windows", "Список открытых окон.", Json::object(), {}));
  list.push_back(tool_schema("focus_window", "Переключиться на окно по части заголовка или имени процесса.",
                             {{"query", typed("string")}}, {"query"}));
  list.push_back(tool_schema("launch_app", "Запустить программу, игру, папку или ссылку.", {{"name", typed("string")}},
                             {"name"}));
  // The 15 in the text repeats the upper bound of wait_duration, which turns 60 into 15 s and 0
  // into 0.2 s; change both together.
  list.push_back(tool_schema("wait", "Подождать (секунды, до 15), например пока загрузится программа.",
                             {{"seconds", typed("number")}}, {"seconds"}));
  list.push_back(tool_schema("finish", "Задача завершена (или невозможна). Кратко опиши результат.",
                             {{"summary", typed("string")}}, {"summary"}));
  // Exactly one of the two is offered, and operator_system_prompt picks its wording by the same
  // flag.
  if (vision) {
    list.push_back(tool_schema("screenshot", "Посмотреть на экран (изображение будет приложено).", Json::object(), {}));
  } else {
    list.push_back(tool_schema("look",
                               "Спросить модель со зрением о том, что сейчас на экране (иконки, картинки, расположение).",
                               {{"question", typed("string")}}, {"question"}));
  }
  return list;
}

// An unchanged copy of the assistant's entry of that name, if its list at these settings has one.
void copy_entry(Json& list, const Json& assistant, std::string_view name) {
  // Stops at the first match and leaves the list alone without one. The at calls throw where an
  // entry lacks function or name.
  for (const auto& entry : assistant) {
    const auto& function = entry.at("function");
    if (function.at("name") == name) {
      list.push_back(entry);
      return;
    }
  }
}

}  // namespace

nlohmann::json operator_tools(const state::AppState& state, bool vision) {
  Json list = own_tools(vision);
  const auto settings = state::settings_snapshot(state);
  if (settings.allow_files) {
    const Json assistant = tools::tool_definitions(true, settings.allow_control);
    // This array sets the order of the copied tools, whatever order the assistant's list has; a
    // new file tool there is not offered until it is named here.
    for (std::string_view name : std::array<std::string_view, 5>{"search_files", "create_folder", "create_document",
                                                                  "read_file", "delete_path"}) {
      copy_entry(list, assistant, name);
    }
  }
  // Looked up outside the files branch, so it can be offered with files switched off too.
  copy_entry(list, tools::tool_definitions(settings.allow_files, settings.allow_control), "run_command");
  return list;
}

}  // namespace norvala::op
