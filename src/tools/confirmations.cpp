/*
 * Lets a tool's thread wait for a yes or no that arrives on another thread. ask() files a slot
 * under a new id, confirm_tool sends that id out in an event, and await() sleeps on the slot until
 * answer() or refuse_all() fills it or the time runs out. The slot is shared, so it outlives its
 * map entry while either side still uses it.
 */
#include "tools/confirmations.hpp"

#include "util/json_text.hpp"
#include "util/text.hpp"

#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace norvala::tools {

struct PendingConfirmations::Slot {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<bool> approved;

  void send(bool value) {
    {
      std::lock_guard lock(mutex);
      // The first answer stands; a later one cannot turn a no into a yes.
      if (!approved) approved = value;
    }
    answered.notify_all();
  }
};

namespace {

// The announcement shows at most this many characters of the details.
constexpr std::size_t admin_details_chars = 500;

}  // namespace

PendingConfirmations::PendingConfirmations(std::chrono::milliseconds wait) : m_wait(wait) {}

PendingConfirmations::Question PendingConfirmations::ask() {
  // fetch_add returns the old count, so the first id is c1, and threads asking at once get
  // different ids.
  Question question{fmt::format("c{}", m_counter.fetch_add(1) + 1), std::make_shared<Slot>()};
  std::lock_guard lock(m_mutex);
  m_pending.insert_or_assign(question.id, question.slot);
  return question;
}

bool PendingConfirmations::await(const Question& question) {
  bool approved = false;
  {
    std::unique_lock lock(question.slot->mutex);
    // The predicate covers an answer given before the wait began, which would otherwise be missed,
    // and wake-ups without an answer.
    question.slot->answered.wait_for(lock, m_wait, [&] { return question.slot->approved.has_value(); });
    // Still empty after the time has run out, which counts as no.
    approved = question.slot->approved.value_or(false);
  }
  std::lock_guard lock(m_mutex);
  auto found = m_pending.find(question.id);
  // After an answer the entry is already gone; this removal is for a question that timed out.
  if (found != m_pending.end() && found->second == question.slot) m_pending.erase(found);
  return approved;
}

void PendingConfirmations::answer(std::string_view id, bool approved) {
  std::shared_ptr<Slot> slot;
  {
    std::lock_guard lock(m_mutex);
    auto found = m_pending.find(id);
    if (found == m_pending.end()) return;
    slot = std::move(found->second);
    // Removing the entry under the lock means a second answer to the same id finds nothing.
    m_pending.erase(found);
  }
  slot->send(approved);
}

void PendingConfirmations::refuse_all() {
  std::map<std::string, std::shared_ptr<Slot>, std::less<>> taken;
  {
    std::lock_guard lock(m_mutex);
    // Swapping empties the map in one step, so the slots can be answered after its mutex is
    // released.
    taken.swap(m_pending);
  }
  for (auto& [id, slot] : taken) slot->send(false);
}

std::size_t PendingConfirmations::pending_count() const {
  std::lock_guard lock(m_mutex);
  return m_pending.size();
}

bool confirm_tool(state::AppState& state, std::int64_t chat_id, std::string_view tool, std::string details) {
  if (state::is_admin_unrestricted(state)) {
    nlohmann::ordered_json payload{
        {"chat_id", chat_id}, {"tool", tool}, {"details", util::truncate_chars(details, admin_details_chars)}};
    state::emit_event(state, "admin-auto", util::json_text(payload));
    return true;
  }
  auto& pending = *state.pending_confirmations;
  // The question must be stored before the event goes out: a quick answer to an unknown id would
  // be dropped, and await would then last its full time.
  auto question = pending.ask();
  nlohmann::ordered_json payload{
      {"id", question.id}, {"chat_id", chat_id}, {"tool", tool}, {"details", std::move(details)}};
  state::emit_event(state, "tool-confirm", util::json_text(payload));
  // The question must be seen: main may be hidden, minimised or behind another program.
  if (auto* host = state.app_handle.load()) {
    host->show_window("main");
    (void)host->restore("main");
    (void)host->focus("main");
  }
  return pending.await(question);
}

}  // namespace norvala::tools
