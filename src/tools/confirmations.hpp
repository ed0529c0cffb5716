#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace norvala::tools {

// Questions to the user that wait for an answer, by confirmation id ("c1", "c2", ...). Any thread;
// the map's mutex is held for one insert or removal, never across a wait, and never together with
// a question's own lock.
class PendingConfirmations {
 public:
  // `wait` is how long a question waits before it counts as refused.
  explicit PendingConfirmations(std::chrono::milliseconds wait = std::chrono::seconds(300));
  PendingConfirmations(const PendingConfirmations&) = delete;
  PendingConfirmations& operator=(const PendingConfirmations&) = delete;

  struct Slot;
  struct Question {
    std::string id;
    std::shared_ptr<Slot> slot;
  };

  // Stores a new question under the next id.
  Question ask();

  // Blocks until the answer, a refusal of all, or the end of the wait; the entry is gone after.
  // True only for an answer of yes.
  bool await(const Question& question);

  // The user's answer; an id that is not waiting (never asked, answered, timed out) changes nothing.
  void answer(std::string_view id, bool approved);

  // Answers no to every waiting question and leaves the map empty.
  void refuse_all();

  std::size_t pending_count() const;

 private:
  std::chrono::milliseconds m_wait;
  std::atomic<std::uint64_t> m_counter{0};
  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> m_pending;
};

// Asks the user to allow an action and waits for the answer; false for a refusal, a time-out or an
// emergency stop. In the administrator's unrestricted mode it only announces the action
// (`admin-auto`) and allows it at once. Blocks: call it from a task, never the main thread.
bool confirm_tool(state::AppState& state, std::int64_t chat_id, std::string_view tool, std::string details);

}  // namespace norvala::tools
