/*
 * Checks the conversion of projects, prompts, agents and scenarios from JSON and back to JSON
 * text, without a database. Reading is driven by tables: check_reasons parses an input, hands it
 * to the record's reader and compares the refusal with the exact wording, where an empty reason
 * stands for success. Separate checks compare whole records, since the tables show only that an
 * input was accepted. Writing is compared as text, because the order of the members matters.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "db/agents.hpp"
#include "db/projects.hpp"
#include "db/prompts.hpp"
#include "db/scenarios.hpp"

namespace norvala::db {
namespace {

using nlohmann::json;

// The input's JSON text and the reader's reason, or "" when it reads.
struct ReadCase {
  std::string input;
  std::string reason;
};

// The reader is a template parameter because the four readers return different result types. The
// raw input is printed on a mismatch, which identifies the failing row.
template <typename Reader>
void check_reasons(Reader reader, const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    auto record = reader(json::parse(c.input));
    // Success is turned into an empty text, so one comparison catches a wrong reason, an
    // unexpected refusal and an unexpected acceptance.
    EXPECT_EQ(record ? std::string() : record.error(), c.reason) << c.input;
  }
}

// An id must be a JSON integer within the signed 64-bit range: the lowest value passes,
// 9223372036854775808 is one too many, and 1e2 is refused as the floating point 100.0. Unknown
// members are ignored whatever their type. In an array the elements are checked in turn before the
// length, so [0,5] reports the 5 and not the missing third element, and a surplus element is
// reported only after the three fields have been read.
TEST(ProjectFromJson, ReadsAndRefusesAsTheRulesSay) {
  check_reasons(
      project_from_json,
      {
          {R"({"id":0,"name":"N","system_prompt":"S"})", ""},
          {R"({"system_prompt":"","name":"","id":-9223372036854775808,"created_at":"x"})", ""},
          {R"([0,"N","S"])", ""},
          {R"({})", "missing field `id`"},
          {R"({"name":"N","system_prompt":"S"})", "missing field `id`"},
          {R"({"id":1})", "missing field `name`"},
          {R"({"id":null,"name":"N","system_prompt":"S"})", "invalid type: null, expected i64"},
          {R"({"id":1.0,"name":"N","system_prompt":"S"})",
           "invalid type: floating point `1.0`, expected i64"},
          {R"({"id":1e2,"name":"N","system_prompt":"S"})",
           "invalid type: floating point `100.0`, expected i64"},
          {R"({"id":"5","name":"N","system_prompt":"S"})", R"(invalid type: string "5", expected i64)"},
          {R"({"id":9223372036854775808,"name":"N","system_prompt":"S"})",
           "invalid value: integer `9223372036854775808`, expected i64"},
          {R"({"id":{},"name":"N","system_prompt":"S"})", "invalid type: map, expected i64"},
          {R"({"id":1,"name":null,"system_prompt":"S"})", "invalid type: null, expected a string"},
          {R"({"id":1,"name":["N"],"system_prompt":"S"})", "invalid type: sequence, expected a string"},
          // Members are examined in key byte order, before any missing one is reported.
          {R"({"system_prompt":5,"id":"x"})", R"(invalid type: string "x", expected i64)"},
          {R"({"system_prompt":5,"name":true})", "invalid type: boolean `true`, expected a string"},
          {R"({"system_prompt":5})", "invalid type: integer `5`, expected a string"},
          {R"([0,"N"])", "invalid length 2, expected struct Project with 3 elements"},
          {R"([])", "invalid length 0, expected struct Project with 3 elements"},
          {R"([0,5])", "invalid type: integer `5`, expected a string"},
          {R"([0,"N","S",null])", "invalid length 4, expected fewer elements in array"},
          {R"(null)", "invalid type: null, expected struct Project"},
          {R"("project")", R"(invalid type: string "project", expected struct Project)"},
          {R"(7)", "invalid type: integer `7`, expected struct Project"},
          {R"(1.5)", "invalid type: floating point `1.5`, expected struct Project"},
          {R"(false)", "invalid type: boolean `false`, expected struct Project"},
      });
}

// Of several missing fields only the first in record order is named: without title and category,
// the reason speaks of title. An array must hold exactly four elements in the order id, title,
// content, category.
TEST(PromptFromJson, ReadsAndRefusesAsTheRulesSay) {
  check_reasons(prompt_from_json,
                {
                    {R"({"id":0,"title":"T","content":"C","category":""})", ""},
                    {R"([0,"T","C",""])", ""},
                    {R"({"id":0,"content":"C"})", "missing field `title`"},
                    {R"({"id":0,"title":"T","content":"C"})", "missing field `category`"},
                    {R"([0,"T"])", "invalid length 2, expected struct Prompt with 4 elements"},
                    {R"([0,"T","C","",""])", "invalid length 5, expected fewer elements in array"},
                    {R"({"id":0,"title":"T","content":"C","category":0})",
                     "invalid type: integer `0`, expected a string"},
                    {R"(true)", "invalid type: boolean `true`, expected struct Prompt"},
                });
  // Shows where the array elements end up, and that spaces around a title are kept.
  auto prompt = prompt_from_json(json::parse(R"([3,"  T ","",""])"));
  ASSERT_TRUE(prompt) << prompt.error();
  EXPECT_EQ(*prompt, (Prompt{3, "  T ", "", ""}));
}

TEST(AgentFromJson, ReadsAndRefusesAsTheRulesSay) {
  // The members common to many cases, without the id and the two switches, so that each row shows
  // just the part it varies.
  const std::string members = R"("name":"A","icon":"auto","description":"","system_prompt":"","model":"")";
  // The switches accept only true and false; 0, 1, null and the text "true" are refused. A
  // negative id reads without complaint, since the reader checks type and range but not whether
  // such a record exists.
  check_reasons(
      agent_from_json,
      {
          {"{\"id\":0," + members + R"(,"tools":true,"use_kb":false})", ""},
          {"{\"id\":0," + members + R"(,"tools":true,"use_kb":false,"created_at":5})", ""},
          {R"([-5,"A","auto","","","",false,true])", ""},
          {"{\"id\":0," + members + R"(,"tools":1,"use_kb":false})",
           "invalid type: integer `1`, expected a boolean"},
          {"{\"id\":0," + members + R"(,"tools":"true","use_kb":false})",
           R"(invalid type: string "true", expected a boolean)"},
          {"{\"id\":0," + members + R"(,"tools":null,"use_kb":false})",
           "invalid type: null, expected a boolean"},
          {"{\"id\":0," + members + R"(,"tools":true})", "missing field `use_kb`"},
          {"{\"id\":0," + members + R"(,"use_kb":true})", "missing field `tools`"},
          {R"([0,"A","auto","","","",false])", "invalid length 7, expected struct Agent with 8 elements"},
          {R"([0,"A","auto","","","",0,true])", "invalid type: integer `0`, expected a boolean"},
          {R"("agent")", R"(invalid type: string "agent", expected struct Agent)"},
      });
  // Each text field gets its own letter and the switches differ, so two neighbouring fields
  // swapped by the reader would make the records unequal.
  auto agent = agent_from_json(json::parse(R"([-5,"A","i","d","s","m",false,true])"));
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_EQ(*agent, (Agent{-5, "A", "i", "d", "s", "m", false, true}));
}

// An unknown member does not make up for a missing one, so {"a":1} still lacks id. A bare value
// such as -3 is refused as a whole, with the struct named as what was expected.
TEST(ScenarioFromJson, ReadsAndRefusesAsTheRulesSay) {
  check_reasons(scenario_from_json,
                {
                    {R"({"id":0,"name":"N","description":"","script":""})", ""},
                    {R"({"id":0,"name":"N","description":""})", "missing field `script`"},
                    {R"([1,"N","D"])", "invalid length 3, expected struct Scenario with 4 elements"},
                    {R"({"id":0.5,"name":"N","description":"","script":""})",
                     "invalid type: floating point `0.5`, expected i64"},
                    {R"([])", "invalid length 0, expected struct Scenario with 4 elements"},
                    {R"({"a":1})", "missing field `id`"},
                    {R"(-3)", "invalid type: integer `-3`, expected struct Scenario"},
                });
}

// Members follow the record's order, not the alphabet: title stands before content and category.
// Quotes and line breaks are escaped, other letters such as Я are written as they are, and no
// records at all give [].
TEST(RecordsToJson, WritesMembersInRecordOrder) {
  EXPECT_EQ(projects_to_json({}), "[]");
  EXPECT_EQ(projects_to_json({{2, "b\"", "x\ny"}}), R"([{"id":2,"name":"b\"","system_prompt":"x\ny"}])");
  EXPECT_EQ(prompts_to_json({{1, "T", "C", "K"}}), R"([{"id":1,"title":"T","content":"C","category":"K"}])");
  // The eight fields have distinct values, so a value written under the wrong key would change the
  // text.
  EXPECT_EQ(agents_to_json({{3, "A", "core", "d", "s", "m", true, false}}),
            R"([{"id":3,"name":"A","icon":"core","description":"d","system_prompt":"s","model":"m",)"
            R"("tools":true,"use_kb":false}])");
  EXPECT_EQ(scenarios_to_json({{4, "N", "D", "S"}, {5, "Я", "", ""}}),
            R"([{"id":4,"name":"N","description":"D","script":"S"},)"
            R"({"id":5,"name":"Я","description":"","script":""}])");
}

}  // namespace
}  // namespace norvala::db
