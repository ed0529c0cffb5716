#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A reusable text that the pages insert into the message composer.
struct Prompt {
  std::int64_t id = 0;  // 0 or less: not stored yet
  std::string title;
  std::string content;
  std::string category;  // may be empty

  bool operator==(const Prompt&) const = default;
};

// The record argument of `save_prompt`; the error is the JSON reader's reason.
Result<Prompt> prompt_from_json(const nlohmann::json& value);
// A JSON array of objects, members in record order.
std::string prompts_to_json(const std::vector<Prompt>& prompts);

// By category, then title, in byte order.
Result<std::vector<Prompt>> list_prompts(Connection& connection);
// Updates the row of a positive id (answering that id, row or no row) or inserts a new one.
Result<std::int64_t> save_prompt(Connection& connection, const Prompt& prompt);
Status delete_prompt(Connection& connection, std::int64_t id);

}  // namespace norvala::db
