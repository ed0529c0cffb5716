/*
 * Calls the project, prompt, agent and scenario commands by name with JSON arguments and compares
 * the reply text exactly, be it a JSON value or a message starting with `error: `. The rows of a
 * run_calls table build on one another: ids and lists expected further down follow from the saves
 * and deletes above them, so moving or adding a row shifts later answers. The last test drops a
 * table to show that a failing query becomes the reply as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_fixture.hpp"

namespace norvala::db {
namespace {

using nlohmann::json;
using testing::CommandTest;

// The list comes back by name, so Alpha with id 2 stands before beta with id 1. A record may be an
// object or an array of its fields in order. A null project is refused by its type, an absent one
// as a missing key. Deleting id 2 twice answers null both times.
TEST_F(CommandTest, ProjectCommands) {
  run_calls({
      {"list_projects", "{}", "[]"},
      {"save_project", R"({"project":{"id":0,"name":"beta","system_prompt":"b"}})", "1"},
      {"save_project", R"({"project":{"id":0,"name":"Alpha","system_prompt":""}})", "2"},
      {"save_project", R"({"project":[0,"Проект","p"]})", "3"},
      {"list_projects", "{}",
       R"([{"id":2,"name":"Alpha","system_prompt":""},{"id":1,"name":"beta","system_prompt":"b"},)"
       R"({"id":3,"name":"Проект","system_prompt":"p"}])"},
      {"save_project", R"({"project":{"name":"x","system_prompt":""}})",
       "error: invalid args `project` for command `save_project`: missing "
       "field `id`"},
      {"save_project", R"({"project":{"id":null,"name":"x","system_prompt":""}})",
       "error: invalid args `project` for command `save_project`: invalid "
       "type: null, expected i64"},
      {"save_project", R"({"project":null})",
       "error: invalid args `project` for command `save_project`: invalid "
       "type: null, expected struct Project"},
      {"save_project", R"({})",
       "error: invalid args `project` for command `save_project`: command "
       "save_project missing required key project"},
      {"delete_project", R"({"id":2})", "null"},
      {"delete_project", R"({"id":2})", "null"},
      {"delete_project", R"({"id":"1"})",
       "error: invalid args `id` for command `delete_project`: invalid type: "
       "string \"1\", expected i64"},
      {"list_projects", R"({"unused":true})",
       R"([{"id":1,"name":"beta","system_prompt":"b"},{"id":3,"name":"Проект","system_prompt":"p"}])"},
  });
}

// Five prompts exist at the start, so the first save gets id 6 and an identical second one gets 7:
// duplicates are allowed. Saving with id 1 rewrites a starting prompt and answers that same id.
TEST_F(CommandTest, PromptCommands) {
  run_calls({
      {"save_prompt", R"({"prompt":[0,"T","C",""]})", "6"},
      {"save_prompt", R"({"prompt":{"id":0,"title":"T","content":"C","category":""}})", "7"},
      {"save_prompt", R"({"prompt":[0,"T"]})",
       "error: invalid args `prompt` for command `save_prompt`: invalid length "
       "2, expected struct Prompt with 4 elements"},
      {"save_prompt", R"({"prompt":{"id":0,"content":"C"}})",
       "error: invalid args `prompt` for command `save_prompt`: missing field "
       "`title`"},
      {"delete_prompt", R"({"id":12345})", "null"},
      {"delete_prompt", R"({"id":6})", "null"},
      {"save_prompt", R"({"prompt":{"id":1,"title":"Объясни код","content":"x","category":"Код"}})", "1"},
  });
  // ordered_json keeps the members in the order of the reply; plain nlohmann::json would sort them
  // by key, and the dump below could not check the record order.
  auto listed = nlohmann::ordered_json::parse(answer("list_prompts"));
  std::vector<std::string> titles;
  for (const auto& prompt : listed) titles.push_back(prompt["title"].get<std::string>());
  // One T is left because id 6 was deleted, and its empty category puts it ahead of the others.
  EXPECT_EQ(titles, (std::vector<std::string>{"T", "Найди ошибку", "Объясни код", "Исправь текст",
                                              "Кратко перескажи", "Письмо"}));
  EXPECT_EQ(listed[2].dump(), R"({"id":1,"title":"Объясни код","content":"x","category":"Код"})");
}

// Three agents exist at the start, so the save with id -5 inserts a new one as 4 instead of
// keeping the given id. An unknown member such as created_at is ignored, yet a switch given as 1
// instead of true is refused.
TEST_F(CommandTest, AgentCommands) {
  const std::string members = R"("name":"A","icon":"auto","description":"","system_prompt":"","model":"")";
  run_calls({
      {"save_agent", "{\"agent\":{\"id\":-5," + members + R"(,"tools":true,"use_kb":false}})", "4"},
      {"save_agent", "{\"agent\":{\"id\":0," + members + R"(,"tools":true,"use_kb":false,"created_at":1}})",
       "5"},
      {"save_agent", "{\"agent\":{\"id\":0," + members + R"(,"tools":1,"use_kb":false}})",
       "error: invalid args `agent` for command `save_agent`: invalid type: "
       "integer `1`, expected a boolean"},
      {"save_agent", R"({"agent":"A"})",
       "error: invalid args `agent` for command `save_agent`: invalid type: "
       "string \"A\", expected struct Agent"},
      {"delete_agent", R"({"id":5})", "null"},
      {"delete_agent", R"({"id":1})", "null"},
      {"delete_agent", R"({"id":3})", "null"},
      {"list_agents", "{}",
       R"([{"id":4,"name":"A","icon":"auto","description":"","system_prompt":"","model":"","tools":true,"use_kb":false},)"
       R"({"id":2,"name":"Программист","icon":"script","description":"Пишет и объясняет код","system_prompt":)"
       R"("Ты опытный программист. Пиши чистый, рабочий код с комментариями. Всегда указывай язык в блоках кода.",)"
       R"("model":"","tools":false,"use_kb":false}])"},
  });
}

// Id 999 matches no scenario: the save answers 999 but stores nothing, as the empty list after it
// shows, and the next insert still gets id 1.
TEST_F(CommandTest, ScenarioCommands) {
  run_calls({
      {"save_scenario", R"({"scenario":{"id":999,"name":"ghost","description":"","script":"echo"}})", "999"},
      {"list_scenarios", "{}", "[]"},
      {"save_scenario", R"({"scenario":{"id":0,"name":"Start","description":"","script":"echo ok"}})", "1"},
      {"save_scenario", R"({"scenario":[0,"s","",""]})", "2"},
      {"save_scenario", R"({"scenario":[0,"s","","",""]})",
       "error: invalid args `scenario` for command `save_scenario`: invalid "
       "length 5, expected fewer elements in array"},
      {"delete_scenario", R"({"id":2})", "null"},
      {"delete_scenario", R"({})",
       "error: invalid args `id` for command `delete_scenario`: command "
       "delete_scenario missing required key id"},
      {"list_scenarios", "{}", R"([{"id":1,"name":"Start","description":"","script":"echo ok"}])"},
  });
}

// The arguments are valid here, so the calls get as far as the database, and its message follows
// `error: ` without the `invalid args` wording.
TEST_F(CommandTest, DatabaseErrorsAreTheReply) {
  exec("DROP TABLE projects");
  EXPECT_EQ(answer("list_projects"), "error: no such table: projects");
  EXPECT_EQ(answer("save_project", json::parse(R"({"project":[0,"n",""]})")),
            "error: no such table: projects");
  EXPECT_EQ(answer("delete_project", json::parse(R"({"id":1})")), "error: no such table: projects");
}

}  // namespace
}  // namespace norvala::db
