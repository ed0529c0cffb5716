/*
 * Creates the tables and fills the empty ones among prompts and agents with starter rows.
 * `apply_schema` has to run before `seed_defaults`, whose counts fail when the tables do not
 * exist. Seeding looks at each of the two tables separately, so rows in one do not keep the other
 * from being filled. Errors travel up as `Status`, and the first one ends the work.
 */
#include "db/schema.hpp"

#include <array>
#include <string_view>

namespace norvala::db {

namespace {

// Every statement is conditional, so the batch runs on every start without harm. There is no
// schema version and no migration.
constexpr std::string_view schema_batch = R"sql(
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS projects (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  system_prompt TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS agents (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  icon TEXT NOT NULL DEFAULT 'auto',
  description TEXT NOT NULL DEFAULT '',
  system_prompt TEXT NOT NULL DEFAULT '',
  model TEXT NOT NULL DEFAULT '',
  tools INTEGER NOT NULL DEFAULT 0,
  use_kb INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS chats (
  id INTEGER PRIMARY KEY,
  project_id INTEGER REFERENCES projects(id) ON DELETE SET NULL,
  agent_id INTEGER REFERENCES agents(id) ON DELETE SET NULL,
  title TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT 'chat',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY,
  chat_id INTEGER NOT NULL REFERENCES chats(id) ON DELETE CASCADE,
  role TEXT NOT NULL,
  content TEXT NOT NULL,
  thinking TEXT NOT NULL DEFAULT '',
  images TEXT NOT NULL DEFAULT '[]',
  meta TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_msg_chat ON messages(chat_id);
CREATE TABLE IF NOT EXISTS memory (
  id INTEGER PRIMARY KEY,
  content TEXT NOT NULL,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS prompts (
  id INTEGER PRIMARY KEY,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS scenarios (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  script TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS kb_chunks (
  id INTEGER PRIMARY KEY,
  source TEXT NOT NULL,
  chunk TEXT NOT NULL,
  embedding BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_kb_src ON kb_chunks(source);
CREATE TABLE IF NOT EXISTS feedback (
  id INTEGER PRIMARY KEY,
  message_id INTEGER UNIQUE,
  chat_id INTEGER,
  model TEXT NOT NULL DEFAULT '',
  rating INTEGER NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  question TEXT NOT NULL DEFAULT '',
  answer TEXT NOT NULL DEFAULT '',
  used INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS operator_runs (
  id INTEGER PRIMARY KEY,
  task TEXT NOT NULL,
  model TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  plan TEXT NOT NULL DEFAULT '[]',
  started_at INTEGER NOT NULL,
  finished_at INTEGER
);
CREATE TABLE IF NOT EXISTS operator_steps (
  id INTEGER PRIMARY KEY,
  run_id INTEGER NOT NULL REFERENCES operator_runs(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  args TEXT NOT NULL,
  result TEXT NOT NULL,
  ok INTEGER NOT NULL,
  created_at INTEGER NOT NULL
);
)sql";

// Views are enough here because the rows are constants made from string literals, which live as
// long as the program. The member order is the bind order of the INSERT in
// `seed_prompts_if_empty`.
struct SeedPrompt {
  std::string_view title;
  std::string_view content;
  std::string_view category;
};

// Each content ends with its separator so the user's text can follow directly.
constexpr std::array<SeedPrompt, 5> seed_prompts{{
    {"Объясни код", "Объясни подробно, что делает этот код, строка за строкой, и укажи возможные ошибки:\n\n",
     "Код"},
    {"Найди ошибку",
     "Найди и исправь ошибки в этом коде. Покажи исправленную версию и объясни изменения:\n\n", "Код"},
    {"Кратко перескажи", "Перескажи главное из текста в 5 пунктах:\n\n", "Текст"},
    {"Исправь текст", "Исправь орфографию, пунктуацию и стиль, сохранив смысл:\n\n", "Текст"},
    {"Письмо", "Напиши вежливое деловое письмо на тему: ", "Текст"},
}};

// Holds only what differs between the agents. The model and knowledge columns are left to their
// defaults in the schema, and the tools flag is set by the SQL that `seed_agents_if_empty` picks.
struct SeedAgent {
  std::string_view name;
  std::string_view icon;
  std::string_view description;
  std::string_view system_prompt;
};

// The first agent drives the computer and so gets the tools switched on.
constexpr SeedAgent seed_tool_agent{
    "Помощник ПК", "kernel", "Управляет компьютером: запускает программы, ищет файлы, громкость, диагностика",
    "Ты помощник по управлению Linux-компьютером. Для действий используй инструменты. Перед опасными "
    "действиями объясняй, что собираешься сделать."};

// These go in through an INSERT that does not name `tools`, so the column default of 0 leaves the
// tools off.
constexpr std::array<SeedAgent, 2> seed_plain_agents{{
    {"Программист", "script", "Пишет и объясняет код",
     "Ты опытный программист. Пиши чистый, рабочий код с комментариями. Всегда указывай язык в блоках кода."},
    {"Переводчик", "core", "Точный перевод текстов",
     "Ты профессиональный переводчик. Переводи точно и естественно, сохраняя стиль и форматирование. Выводи "
     "только перевод."},
}};

// Takes a query that answers one row with one integer. A count of 0 gives true and 5 gives false,
// while a failed query is an error and not an empty table, so no seeding starts on a guess.
Result<bool> table_is_empty(Connection& connection, std::string_view count_sql) {
  auto statement = NORVALA_TRY(connection.prepare(count_sql));
  // `COUNT(*)` yields a row even for a table with no rows, so a missing row here can only mean a
  // failure.
  NORVALA_TRY_VOID(statement.step_to_row());
  auto count = NORVALA_TRY(statement.integer(0));
  return count == 0;
}

// The SQL has to hold exactly four placeholders, in the order name, icon, description,
// system_prompt. Anything else a variant needs must be a literal in its text, as the tools flag
// is.
Status insert_agent(Connection& connection, std::string_view sql, const SeedAgent& agent) {
  auto statement = NORVALA_TRY(connection.prepare(sql));
  if (auto ok = statement.bind_all(agent.name, agent.icon, agent.description, agent.system_prompt); !ok)
    return ok;
  return statement.run();
}

// Goes by the rows present now and not by a first start: one prompt of the user's own is enough to
// keep the starters out, and a table that was emptied is filled again on the next call.
Status seed_prompts_if_empty(Connection& connection) {
  auto empty = NORVALA_TRY(table_is_empty(connection, "SELECT COUNT(*) FROM prompts"));
  if (!empty) return {};
  for (const auto& prompt : seed_prompts) {
    // Prepared anew for each prompt, so no bindings or step state carry over from the row before.
    auto statement = NORVALA_TRY(connection.prepare("INSERT INTO prompts(title,content,category) VALUES(?,?,?)"));
    NORVALA_TRY_VOID(statement.bind_all(prompt.title, prompt.content, prompt.category));
    NORVALA_TRY_VOID(statement.run());
  }
  return {};
}

// Works as the prompt seeding does, but with two INSERT texts, because only the first agent gets
// the tools. It goes in first and so has the lowest id of the three.
Status seed_agents_if_empty(Connection& connection) {
  auto empty = NORVALA_TRY(table_is_empty(connection, "SELECT COUNT(*) FROM agents"));
  if (!empty) return {};
  // The literal 1 at the end of VALUES is the tools flag; the four placeholders before it are
  // filled from the agent.
  if (auto ok = insert_agent(
          connection, "INSERT INTO agents(name,icon,description,system_prompt,tools) VALUES(?,?,?,?,1)",
          seed_tool_agent);
      !ok)
    return ok;
  for (const auto& agent : seed_plain_agents) {
    if (auto ok = insert_agent(
            connection, "INSERT INTO agents(name,icon,description,system_prompt) VALUES(?,?,?,?)", agent);
        !ok)
      return ok;
  }
  return {};
}

}  // namespace

// `IF NOT EXISTS` skips a table that is already there without comparing its columns. Editing a
// CREATE TABLE text therefore changes new databases only, and a query that names an added column
// would fail on an older one.
Status apply_schema(Connection& connection) { return connection.execute_batch(std::string(schema_batch)); }

// Can be called on every start, since tables with rows are left alone. If the prompts fail, the
// agents are not tried.
Status seed_defaults(Connection& connection) {
  NORVALA_TRY_VOID(seed_prompts_if_empty(connection));
  return seed_agents_if_empty(connection);
}

}  // namespace norvala::db
