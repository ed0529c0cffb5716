/*
 * Lists, saves and deletes prompts, with the shared record helpers doing the JSON and row
 * conversion from a single member table. Only the SQL is specific to prompts. The id decides
 * whether a save updates or inserts.
 */
#include "db/prompts.hpp"

#include "db/record_table.hpp"

namespace norvala::db {

namespace {

// Has to stay in step with the columns that `list_prompts` selects, since these are read by
// position: swapping title and content here alone would swap them in each listed record without an
// error, as both are texts.
constexpr std::array<Member<Prompt>, 4> prompt_members{{
    {"id", &Prompt::id},
    {"title", &Prompt::title},
    {"content", &Prompt::content},
    {"category", &Prompt::category},
}};

}  // namespace

Result<Prompt> prompt_from_json(const nlohmann::json& value) {
  return record_from_json(value, "Prompt", prompt_members);
}

std::string prompts_to_json(const std::vector<Prompt>& prompts) {
  return records_to_json(prompts, prompt_members);
}

Result<std::vector<Prompt>> list_prompts(Connection& connection) {
  return records_from_query(
      connection, "SELECT id,title,content,category FROM prompts ORDER BY category,title", prompt_members);
}

Result<std::int64_t> save_prompt(Connection& connection, const Prompt& prompt) {
  if (prompt.id > 0) {
    // An UPDATE that matches no row still succeeds in SQLite, so the id comes back unchanged.
    NORVALA_TRY_VOID(connection.execute("UPDATE prompts SET title=?,content=?,category=? WHERE id=?", prompt.title, prompt.content, prompt.category, prompt.id));
    return prompt.id;
  }
  NORVALA_TRY_VOID(connection.execute("INSERT INTO prompts(title,content,category) VALUES(?,?,?)", prompt.title, prompt.content, prompt.category));
  return connection.last_insert_id();
}

Status delete_prompt(Connection& connection, std::int64_t id) {
  return connection.execute("DELETE FROM prompts WHERE id=?", id);
}

}  // namespace norvala::db
