/*
 * Pins the tool lists that are sent to the model: which tools appear, in what order, with what
 * wording and which argument schemas. `tool_definitions` is tried with each pair of permission
 * flags, and `code_tool_schemas` separately, as it takes no flags. Both go through
 * `expect_well_formed`, which holds their entries to one strict shape. The lookup helpers work on
 * the JSON itself, so the tests see the list as a backend would get it.
 */
#include "tools/tool_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/shell_info.hpp"
#include "tools/code_tool_schemas.hpp"

namespace norvala::tools {
namespace {

using Json = nlohmann::json;
using Names = std::vector<std::string>;

// Listed in the order the tool table uses, since the names are compared as a sequence. A new tool
// must be added at its own place.
const Names kControlTools = {"launch_app",      "set_volume", "get_volume",  "media_control",
                             "take_screenshot", "screen_ocr", "system_info", "system_errors",
                             "run_command",     "run_scenario"};
const Names kFileTools = {"search_files", "create_folder", "create_document", "read_file", "delete_path"};

// Keeps the order of the list, so comparing the result checks the order as well as the names.
Names names_of(const Json& list) {
  Names names;
  for (const auto& entry : list) names.push_back(entry["function"]["name"].get<std::string>());
  return names;
}

Names joined(std::initializer_list<Names> parts) {
  Names all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Returns a reference into `list`, so the list has to be a variable that outlives it. A missing
// tool throws, and gtest reports the name, where an empty entry would give a puzzling comparison.
const Json& entry_named(const Json& list, std::string_view name) {
  for (const auto& entry : list) {
    if (entry["function"]["name"] == name) return entry;
  }
  throw std::runtime_error(fmt::format("no tool {}", name));
}

// As a set, the keys can be compared exactly: a missing member fails and so does an extra one,
// whatever their order.
std::set<std::string> keys_of(const Json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

// The members every offered tool must have and nothing else, so that the backends that convert
// the list for their own dialects find what they read and no keyword they do not know.
void expect_well_formed(const Json& entry) {
  SCOPED_TRACE(entry.dump());
  // The checks go from the outside in and stop at the first broken level, because reading a
  // missing key of a const JSON object is not allowed. ASSERT leaves this function only; the
  // caller goes on to the next entry.
  ASSERT_TRUE(entry.is_object());
  ASSERT_EQ(keys_of(entry), (std::set<std::string>{"type", "function"}));
  EXPECT_EQ(entry["type"], "function");
  const auto& function = entry["function"];
  ASSERT_EQ(keys_of(function), (std::set<std::string>{"name", "description", "parameters"}));
  EXPECT_TRUE(function["name"].is_string());
  EXPECT_TRUE(function["description"].is_string());
  const auto& parameters = function["parameters"];
  ASSERT_EQ(keys_of(parameters), (std::set<std::string>{"type", "properties", "required"}));
  EXPECT_EQ(parameters["type"], "object");
  ASSERT_TRUE(parameters["properties"].is_object());
  ASSERT_TRUE(parameters["required"].is_array());
  for (const auto& [key, schema] : parameters["properties"].items()) {
    EXPECT_TRUE(keys_of(schema).contains("type")) << key;
    for (const auto& keyword : keys_of(schema)) {
      // Keywords such as "default" or "minimum" would fail here, even though they are valid JSON
      // Schema.
      EXPECT_TRUE(keyword == "type" || keyword == "description" || keyword == "enum") << key << ": " << keyword;
    }
    const std::set<std::string> types = {"string", "integer", "boolean"};
    EXPECT_TRUE(types.contains(schema["type"].get<std::string>())) << key;
  }
  // A required name without a property would ask the model for an argument that the schema never
  // describes.
  for (const auto& required : parameters["required"]) {
    EXPECT_TRUE(parameters["properties"].contains(required.get<std::string>())) << required;
  }
}

TEST(ToolDefinitions, FlagsChooseTheGroupsInTableOrder) {
  struct Case {
    bool allow_files;
    bool allow_control;
    Names expected;
  };
  // `remember` is offered whatever the flags say. With both on, the control tools come before the
  // file tools.
  const std::vector<Case> cases = {
      {false, false, {"remember"}},
      {true, false, joined({{"remember"}, kFileTools})},
      {false, true, joined({{"remember"}, kControlTools})},
      {true, true, joined({{"remember"}, kControlTools, kFileTools})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("files={} control={}", c.allow_files, c.allow_control));
    const auto list = tool_definitions(c.allow_files, c.allow_control);
    ASSERT_TRUE(list.is_array());
    EXPECT_EQ(names_of(list), c.expected);
    for (const auto& entry : list) expect_well_formed(entry);
  }
  const auto all = tool_definitions(true, true);
  // 1 + 10 + 5 = 16 tools, so the control group starts at index 1 and the file group at 1 + 10 =
  // 11.
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all[1]["function"]["name"], "launch_app");
  EXPECT_EQ(all[11]["function"]["name"], "search_files");
}

TEST(ToolDefinitions, DescriptionsAreSentExactly) {
  // The dashes and quotation marks are spelled as code points so that a look-alike character
  // (a hyphen for the en dash, straight quotes for «») fails here.
  struct Case {
    std::string name;
    std::string description;
  };
  // Three texts are built from the platform's own names for the system and the shell, so the same
  // table holds on each platform. The others are fixed, and the model reads them as written.
  const std::vector<Case> cases = {
      {"remember", "Сохранить важный факт о пользователе в долговременную память (имя, предпочтения, проекты)."},
      {"launch_app",
       "Запустить программу, игру, ярлык, папку или ссылку (например https://…). "
       "Ищет по меню приложений и рабочему столу."},
      {"set_volume", "Установить громкость системы (0\u2013100) или включить/выключить звук."},
      {"get_volume", "Узнать текущую громкость системы."},
      {"take_screenshot",
       "Сделать скриншот экрана, сохранить в \u00abИзображения\u00bb и проанализировать его содержимое. "
       "Требует разрешения пользователя."},
      {"screen_ocr", fmt::format("Распознать текст, видимый на экране (OCR {}). Требует разрешения пользователя.",
                                 platform::system_name)},
      {"system_errors", fmt::format("Последние ошибки и критические события из журналов {} для диагностики.",
                                    platform::system_name)},
      {"run_command", fmt::format("Выполнить команду {}. Только когда это действительно нужно. Требует подтверждения.",
                                  platform::shell_name)},
      {"run_scenario", "Запустить сохранённый пользователем сценарий автоматизации по названию. Требует подтверждения."},
      {"create_folder", "Создать папку. Относительный путь \u2014 внутри \u00abДокументов\u00bb."},
      {"create_document",
       "Создать документ (.txt, .md, .docx, .csv, код и т. д.) с содержимым. "
       "Относительный путь \u2014 внутри \u00abДокументов\u00bb."},
      {"read_file", "Прочитать текст файла (TXT, PDF, DOCX, код)."},
      {"delete_path", "Удалить файл или папку в корзину. Требует подтверждения."},
  };
  const auto list = tool_definitions(true, true);
  for (const auto& c : cases) {
    EXPECT_EQ(entry_named(list, c.name)["function"]["description"], c.description) << c.name;
  }
}

TEST(ToolDefinitions, ArgumentSchemas) {
  struct Case {
    std::string name;
    Json parameters;
  };
  // Shared by the tools that take nothing. Both empty members are spelled out, because bare braces
  // would not say whether an object or an array is meant.
  const Json no_arguments = {{"type", "object"}, {"properties", Json::object()}, {"required", Json::array()}};
  // In these braces a list whose items are all pairs beginning with a string becomes an object,
  // and other lists become arrays. So {"fact"} is the array ["fact"], and {"command", "reason"} an
  // array of two names. The entries are compared whole, so a stray or missing description fails
  // too.
  const std::vector<Case> cases = {
      {"remember",
       {{"type", "object"},
        {"properties", {{"fact", {{"type", "string"}, {"description", "Факт для запоминания"}}}}},
        {"required", {"fact"}}}},
      {"set_volume",
       {{"type", "object"},
        {"properties",
         {{"level", {{"type", "integer"}, {"description", "Громкость 0\u2013100"}}}, {"mute", {{"type", "boolean"}}}}},
        {"required", Json::array()}}},
      {"get_volume", no_arguments},
      {"take_screenshot", no_arguments},
      {"screen_ocr", no_arguments},
      {"system_info", no_arguments},
      {"media_control",
       {{"type", "object"},
        {"properties", {{"action", {{"type", "string"}, {"enum", {"play_pause", "next", "previous", "stop"}}}}}},
        {"required", {"action"}}}},
      {"system_errors",
       {{"type", "object"},
        {"properties", {{"hours", {{"type", "integer"}, {"description", "За сколько часов (по умолчанию 24)"}}}}},
        {"required", Json::array()}}},
      {"run_command",
       {{"type", "object"},
        {"properties",
         {{"command", {{"type", "string"}}}, {"reason", {{"type", "string"}, {"description", "Зачем нужна команда"}}}}},
        {"required", {"command", "reason"}}}},
      {"search_files",
       {{"type", "object"},
        {"properties",
         {{"query", {{"type", "string"}}},
          {"folder", {{"type", "string"}, {"description", "Где искать (необязательно)"}}}}},
        {"required", {"query"}}}},
      {"create_document",
       {{"type", "object"},
        {"properties", {{"path", {{"type", "string"}}}, {"content", {{"type", "string"}}}}},
        {"required", {"path", "content"}}}},
  };
  const auto list = tool_definitions(true, true);
  for (const auto& c : cases) {
    EXPECT_EQ(entry_named(list, c.name)["function"]["parameters"], c.parameters) << c.name;
  }
  // An empty properties object must go out as {}, not as null or [].
  EXPECT_EQ(entry_named(list, "get_volume")["function"]["parameters"].dump(),
            R"({"properties":{},"required":[],"type":"object"})");
}

// These tools also pass the shape check of the general ones, and their arguments are narrower
// still: strings only, no integers or booleans.
TEST(CodeToolSchemas, FiveToolsInOrder) {
  const Json list = code_tool_schemas();
  EXPECT_EQ(names_of(list), (Names{"code_tree", "code_read_file", "code_write_file", "code_search", "code_run"}));
  for (const auto& entry : list) {
    expect_well_formed(entry);
    for (const auto& [key, schema] : entry["function"]["parameters"]["properties"].items()) {
      EXPECT_EQ(schema["type"], "string") << key;
    }
  }

  // Holds just the parts that differ between the tools; the wrapping around them is covered by the
  // shape check.
  struct Case {
    std::string name;
    std::string description;
    Json properties;
    Json required;
  };
  const std::vector<Case> cases = {
      {"code_tree", "Структура проекта (дерево файлов).", Json::object(), Json::array()},
      {"code_read_file", "Прочитать файл проекта.",
       {{"path", {{"type", "string"}, {"description", "Путь от корня проекта"}}}}, {"path"}},
      {"code_write_file",
       "Создать или полностью переписать файл проекта. Пользователь увидит изменения (diff) и подтвердит.",
       {{"path", {{"type", "string"}}},
        {"content", {{"type", "string"}, {"description", "Полное новое содержимое файла"}}}},
       {"path", "content"}},
      {"code_search", "Найти текст во всех файлах проекта.", {{"query", {{"type", "string"}}}}, {"query"}},
      {"code_run",
       "Выполнить команду в папке проекта (сборка, тесты, git, npm, python, gradle). Требует подтверждения.",
       {{"command", {{"type", "string"}}}}, {"command"}},
  };
  for (const auto& c : cases) {
    // The reference points into `list`, which lives to the end of the test.
    const auto& function = entry_named(list, c.name)["function"];
    EXPECT_EQ(function["description"], c.description) << c.name;
    EXPECT_EQ(function["parameters"]["properties"], c.properties) << c.name;
    EXPECT_EQ(function["parameters"]["required"], c.required) << c.name;
  }
  // The path is described in `code_read_file` but not here, where only the content is. Copying the
  // property from one tool to the other would fail.
  const auto& write = entry_named(list, "code_write_file")["function"]["parameters"]["properties"];
  EXPECT_FALSE(write["path"].contains("description"));
  EXPECT_TRUE(write["content"].contains("description"));
}

// Both builders must give equal JSON for equal input, so code that converts one list for a backend
// can treat the other the same way.
TEST(CodeToolSchemas, BuildsEntriesLikeTheGeneralTools) {
  const Json properties = {{"x", {{"type", "string"}, {"description", "d"}}}};
  EXPECT_EQ(code_tool_schema("t", "D", properties, {"x"}), tool_schema("t", "D", properties, {"x"}));
  // An empty list of required names has to become [], not null; the shape check above demands an
  // array.
  EXPECT_EQ(code_tool_schema("t", "D", Json::object(), {})["function"]["parameters"]["required"], Json::array());
}

}  // namespace
}  // namespace norvala::tools
