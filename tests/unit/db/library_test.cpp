/*
 * Checks saving, listing and deleting of projects, prompts, agents and scenarios directly on a
 * database connection. The four kinds share one driver, run_steps: a Kind supplies the functions
 * and a one-line text form, and a table of Steps gives each change with the whole list expected
 * after it. Steps run in order on the same database, so an expected id or list depends on the
 * steps above it. The remaining tests cover seeded data, creation times, odd stored values, links
 * from chats and database errors.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/agents.hpp"
#include "db/projects.hpp"
#include "db/prompts.hpp"
#include "db/scenarios.hpp"
#include "db_fixture.hpp"
#include "util/clock.hpp"

namespace norvala::db {
namespace {

using testing::DbTest;

// One step of a record kind's table: a save (answering `id`) or a delete of `id`, then the
// whole list as the list command gives it, one line per record.
template <typename T>
struct Step {
  enum class Op { save, remove } op;
  // Left empty in remove steps, where run_steps does not read it.
  T record;
  std::int64_t id;
  std::vector<std::string> listed;
};

// Plain function pointers, so a Kind can hold the free functions of the db code and a lambda for
// the text only as long as that lambda captures nothing.
template <typename T>
struct Kind {
  Result<std::vector<T>> (*list)(Connection&);
  Result<std::int64_t> (*save)(Connection&, const T&);
  Status (*remove)(Connection&, std::int64_t);
  std::string (*line)(const T&);
};

// A failed ASSERT returns from this helper only, not from the calling test, so code placed after a
// run_steps call would still run. The trace counts steps from 1, matching the position in the
// table.
template <typename T>
void run_steps(Connection& db, const Kind<T>& kind, const std::vector<Step<T>>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const auto& step = steps[i];
    SCOPED_TRACE(fmt::format("step {}", i + 1));
    if (step.op == Step<T>::Op::save) {
      auto id = kind.save(db, step.record);
      ASSERT_TRUE(id) << id.error();
      EXPECT_EQ(*id, step.id);
    } else {
      auto ok = kind.remove(db, step.id);
      ASSERT_TRUE(ok) << ok.error();
    }
    // The list is read again after steps that change nothing too, which is how an update or delete
    // of an unknown id is shown to leave the other records alone.
    auto records = kind.list(db);
    ASSERT_TRUE(records) << records.error();
    std::vector<std::string> lines;
    for (const auto& record : *records) lines.push_back(kind.line(record));
    EXPECT_EQ(lines, step.listed);
  }
}

const Kind<Project> projects{list_projects, save_project, delete_project, [](const Project& p) {
                               return fmt::format("{} {}|{}", p.id, p.name, p.system_prompt);
                             }};
// The category is printed before the title to make the sort order visible, unlike the order of the
// record's fields: {0, "b", "x", "Текст"} saved as id 3 gives "3 Текст|b|x".
const Kind<Prompt> prompts{list_prompts, save_prompt, delete_prompt, [](const Prompt& p) {
                             return fmt::format("{} {}|{}|{}", p.id, p.category, p.title, p.content);
                           }};
// Empty texts still leave their bars, so an agent with no description, system prompt or model
// reads "2 Admin|kernel||||true|false".
const Kind<Agent> agents{list_agents, save_agent, delete_agent, [](const Agent& a) {
                           return fmt::format("{} {}|{}|{}|{}|{}|{}|{}", a.id, a.name, a.icon, a.description,
                                              a.system_prompt, a.model, a.tools, a.use_kb);
                         }};
const Kind<Scenario> scenarios{list_scenarios, save_scenario, delete_scenario, [](const Scenario& s) {
                                 return fmt::format("{} {}|{}|{}", s.id, s.name, s.description, s.script);
                               }};

// A zero or negative id inserts and answers the new id, so -3 becomes 3; a positive id updates,
// and 999 is answered although no such row exists. Blank names and spaces are stored as given.
// Once id 4, the highest, is deleted, the next insert gets 4 again, while the gap left by id 2
// stays unused.
TEST_F(DbTest, ProjectsSaveListDelete) {
  using Op = Step<Project>::Op;
  run_steps(db(), projects,
            {
                {Op::save, {0, "beta", "b"}, 1, {"1 beta|b"}},
                {Op::save, {0, "Alpha", ""}, 2, {"2 Alpha|", "1 beta|b"}},
                {Op::save, {-3, "Проект", "p"}, 3, {"2 Alpha|", "1 beta|b", "3 Проект|p"}},
                {Op::save, {1, "gamma", "g"}, 1, {"2 Alpha|", "1 gamma|g", "3 Проект|p"}},
                {Op::save, {999, "ghost", ""}, 999, {"2 Alpha|", "1 gamma|g", "3 Проект|p"}},
                {Op::save, {0, "", "  "}, 4, {"4 |  ", "2 Alpha|", "1 gamma|g", "3 Проект|p"}},
                {Op::remove, {}, 2, {"4 |  ", "1 gamma|g", "3 Проект|p"}},
                {Op::remove, {}, 42, {"4 |  ", "1 gamma|g", "3 Проект|p"}},
                {Op::remove, {}, 4, {"1 gamma|g", "3 Проект|p"}},
                {Op::save, {0, "Alpha", "again"}, 4, {"4 Alpha|again", "1 gamma|g", "3 Проект|p"}},
            });
}

TEST_F(DbTest, PromptsSaveListDelete) {
  using Op = Step<Prompt>::Op;
  // The seeded prompts must go first, or the new ids would not start at 1 and the lists would hold
  // extra lines.
  exec("DELETE FROM prompts");
  run_steps(
      db(), prompts,
      {
          {Op::save, {0, "T", "C", ""}, 1, {"1 |T|C"}},
          {Op::save, {0, "T", "C", ""}, 2, {"1 |T|C", "2 |T|C"}},
          {Op::save, {0, "b", "x", "Текст"}, 3, {"1 |T|C", "2 |T|C", "3 Текст|b|x"}},
          {Op::save, {0, "a", "y", "Текст"}, 4, {"1 |T|C", "2 |T|C", "4 Текст|a|y", "3 Текст|b|x"}},
          {Op::save, {1, "Z", "z\n\n", "Код"}, 1, {"2 |T|C", "1 Код|Z|z\n\n", "4 Текст|a|y", "3 Текст|b|x"}},
          {Op::save, {50, "none", "", ""}, 50, {"2 |T|C", "1 Код|Z|z\n\n", "4 Текст|a|y", "3 Текст|b|x"}},
          {Op::remove, {}, 100, {"2 |T|C", "1 Код|Z|z\n\n", "4 Текст|a|y", "3 Текст|b|x"}},
          {Op::remove, {}, 4, {"2 |T|C", "1 Код|Z|z\n\n", "3 Текст|b|x"}},
      });
}

// An update replaces all the fields together: agent 1 gets a new icon, texts, an empty model and
// tools switched on, but keeps its place because its name is the same.
TEST_F(DbTest, AgentsSaveListDelete) {
  using Op = Step<Agent>::Op;
  exec("DELETE FROM agents");
  run_steps(db(), agents,
            {
                {Op::save,
                 {-5, "coder", "script", "d", "s", "qwen3:8b", false, true},
                 1,
                 {"1 coder|script|d|s|qwen3:8b|false|true"}},
                {Op::save,
                 {0, "Admin", "kernel", "", "", "", true, false},
                 2,
                 {"2 Admin|kernel||||true|false", "1 coder|script|d|s|qwen3:8b|false|true"}},
                {Op::save,
                 {1, "coder", "core", "d2", "s2", "", true, true},
                 1,
                 {"2 Admin|kernel||||true|false", "1 coder|core|d2|s2||true|true"}},
                {Op::save,
                 {77, "ghost", "auto", "", "", "", false, false},
                 77,
                 {"2 Admin|kernel||||true|false", "1 coder|core|d2|s2||true|true"}},
                {Op::remove, {}, 2, {"1 coder|core|d2|s2||true|true"}},
                {Op::remove, {}, 2, {"1 coder|core|d2|s2||true|true"}},
            });
}

// Scenarios start out empty, so the update of id 999 must leave an empty list, and the insert
// after it gets id 1 rather than 1000.
TEST_F(DbTest, ScenariosSaveListDelete) {
  using Op = Step<Scenario>::Op;
  run_steps(db(), scenarios,
            {
                {Op::save, {999, "ghost", "", "echo"}, 999, {}},
                {Op::save, {0, "Start", "", ""}, 1, {"1 Start||"}},
                {Op::save,
                 {0, "Backup", "nightly", "tar czf b.tgz ~"},
                 2,
                 {"2 Backup|nightly|tar czf b.tgz ~", "1 Start||"}},
                {Op::save,
                 {1, "start", "x", "echo ok"},
                 1,
                 {"2 Backup|nightly|tar czf b.tgz ~", "1 start|x|echo ok"}},
                {Op::remove, {}, 1, {"2 Backup|nightly|tar czf b.tgz ~"}},
                {Op::remove, {}, 1, {"2 Backup|nightly|tar czf b.tgz ~"}},
            });
}

// By title alone "Исправь текст" would come before "Найди ошибку"; it comes third because the
// category is compared first.
TEST_F(DbTest, SeededPromptsListByCategoryThenTitle) {
  auto listed = list_prompts(db());
  ASSERT_TRUE(listed) << listed.error();
  std::vector<std::string> titles;
  for (const auto& prompt : *listed) titles.push_back(prompt.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"Найди ошибку", "Объясни код", "Исправь текст",
                                              "Кратко перескажи", "Письмо"}));
}

TEST_F(DbTest, ProjectCreationTimeIsStampedOnceOnInsert) {
  const auto before = util::now_ms();
  auto id = save_project(db(), {0, "p", ""});
  ASSERT_TRUE(id) << id.error();
  const auto stamped = count("SELECT created_at FROM projects");
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, util::now_ms());
  // A recognisable old time makes a second stamping visible; a save within the same millisecond as
  // the insert could otherwise go unnoticed.
  exec("UPDATE projects SET created_at=12345");
  ASSERT_TRUE(save_project(db(), {*id, "renamed", "x"}));
  EXPECT_EQ(count("SELECT created_at FROM projects"), 12345);
}

TEST_F(DbTest, AgentSwitchesAreAnyIntegerButZero) {
  exec("UPDATE agents SET tools=2, use_kb=-1 WHERE id=2");
  // agent_from_row reads columns by position, so the query has to select AGENT_COLUMNS in its own
  // order, and the statement must stand on a row before it is read.
  auto statement = db().prepare(fmt::format("SELECT {} FROM agents WHERE id=2", AGENT_COLUMNS));
  ASSERT_TRUE(statement);
  ASSERT_TRUE(statement->step_to_row());
  auto agent = agent_from_row(*statement);
  ASSERT_TRUE(agent) << agent.error();
  EXPECT_TRUE(agent->tools);
  EXPECT_TRUE(agent->use_kb);
  EXPECT_EQ(agent->name, "Программист");
}

// A row that does not read ends the list with its error; no partial list is answered.
TEST_F(DbTest, UnreadableRowEndsTheList) {
  // SQLite keeps 'yes' as text because it cannot be turned into a number. The index in the error
  // counts from 0: id is 0 and tools, the seventh column, is 6.
  exec("UPDATE agents SET tools='yes' WHERE id=3");
  auto listed = list_agents(db());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "Invalid column type Text at index: 6, name: tools");

  exec("INSERT INTO scenarios(name,script) VALUES(x'41',''), ('B','')");
  auto scenarios_listed = list_scenarios(db());
  ASSERT_FALSE(scenarios_listed);
  EXPECT_EQ(scenarios_listed.error(), "Invalid column type Blob at index: 1, name: name");
}

TEST_F(DbTest, StoredInvalidUtf8IsListedRepaired) {
  ASSERT_TRUE(
      db().execute("INSERT INTO projects(name,created_at) VALUES(?,1)", std::string_view("a\xff", 2)));
  auto listed = list_projects(db());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(projects_to_json(*listed), "[{\"id\":1,\"name\":\"a\uFFFD\",\"system_prompt\":\"\"}]");
}

// The chat points at both the project and a seeded agent. Deleting them must clear the two
// references and keep the row, so exactly one chat matches with both columns NULL.
TEST_F(DbTest, DeletingProjectOrAgentKeepsTheirChats) {
  exec(
      "INSERT INTO projects(id,name,created_at) VALUES(1,'p',1);"
      "INSERT INTO chats(id,project_id,agent_id,title,created_at,updated_at) VALUES(1,1,1,'c',1,1)");
  ASSERT_TRUE(delete_project(db(), 1));
  ASSERT_TRUE(delete_agent(db(), 1));
  EXPECT_EQ(count("SELECT COUNT(*) FROM chats WHERE project_id IS NULL AND agent_id IS NULL"), 1);
}

TEST_F(DbTest, DatabaseErrorsPassOnUnchanged) {
  exec("DROP TABLE scenarios");
  EXPECT_EQ(list_scenarios(db()).error(), "no such table: scenarios");
  EXPECT_EQ(save_scenario(db(), {0, "n", "", ""}).error(), "no such table: scenarios");
  EXPECT_EQ(delete_scenario(db(), 1).error(), "no such table: scenarios");
}

}  // namespace
}  // namespace norvala::db
