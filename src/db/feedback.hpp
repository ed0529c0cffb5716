#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.hpp"
#include "util/result.hpp"

namespace norvala::db {

// A rated answer with its question, kept apart from the chat so it outlives it.
struct FeedbackRow {
  std::int64_t id = 0;
  std::string model;
  std::int64_t rating = 0;  // above 0 counts as good
  std::string comment;
  std::string question;
  std::string answer;
  bool used = false;
  std::int64_t created_at = 0;

  bool operator==(const FeedbackRow&) const = default;
};

// A JSON array of objects with the members in record order.
std::string feedback_to_json(const std::vector<FeedbackRow>& rows);

// Writes the rating and comment into the answer's meta and keeps the pair as a feedback row,
// both or neither. Rating a message again keeps its row (id, chat, model, question, answer) and
// replaces only the rating, the comment and the time, unmarking it as used.
Status add_feedback(Connection& connection, std::int64_t message_id, std::int64_t rating,
                    std::string_view comment);

// The 1000 newest.
Result<std::vector<FeedbackRow>> list_feedback(Connection& connection);

inline constexpr std::size_t max_feedback_ids_marked = 10'000;

// In the list's order; unknown ids change nothing. The rows marked before a failure stay marked.
// A list longer than max_feedback_ids_marked is refused whole, marking none.
Status mark_feedback_used(Connection& connection, const std::vector<std::int64_t>& ids);

// The ratings kept in the messages' meta stay.
Status clear_feedback(Connection& connection);

}  // namespace norvala::db
