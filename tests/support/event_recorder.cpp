/*
 * Keeps what the app asks of its host in memory, behind one mutex, in place of touching real
 * windows. Window operations pass through record, which applies scripted failures, tracks
 * visibility and fills both the operation list and the history. Events come in through emit, the
 * one place that wakes wait_for and wait_until. Readers get copies, which stay unchanged while
 * other threads go on emitting.
 */
#include "support/event_recorder.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace norvala::testing {
namespace {

// Takes no lock: the caller must hold the mutex when passing m_events.
std::vector<RecordedEvent> named(const std::vector<RecordedEvent>& events, std::string_view name) {
  std::vector<RecordedEvent> found;
  for (const auto& event : events) {
    if (event.name == name) found.push_back(event);
  }
  return found;
}

}  // namespace

nlohmann::json RecordedEvent::json() const { return nlohmann::json::parse(payload); }

void EventRecorder::emit(std::string_view event, std::string_view target, std::string payload_json) {
  {
    std::lock_guard lock(m_mutex);
    // Added under the same lock as the event itself, so both lists agree on the order across
    // threads. The payload is left out.
    m_history.push_back(fmt::format("event {} {}", event, target));
    m_events.push_back({std::string(event), std::string(target), std::move(payload_json)});
  }
  // Called after the lock is released, so a woken waiter can take the mutex at once.
  m_changed.notify_all();
}

// Locks the mutex itself, so callers must not hold it. A scripted failure returns before anything
// changes: the attempt shows up neither in the history nor in the operation list, and visibility
// stays as it was.
Status EventRecorder::record(std::string operation, std::string_view label, std::string arguments) {
  std::lock_guard lock(m_mutex);
  if (auto failure = m_failures.find(operation + " " + std::string(label)); failure != m_failures.end()) {
    return fail(failure->second);
  }
  if (operation == "show" || operation == "hide") m_visible[std::string(label)] = operation == "show";
  // Has to come before the next statement, which moves the operation and arguments away.
  m_history.push_back(arguments.empty() ? fmt::format("{} {}", operation, label)
                                        : fmt::format("{} {} {}", operation, label, arguments));
  m_windows.push_back({std::move(operation), std::string(label), std::move(arguments)});
  return {};
}

// Returns nothing to the caller, so a scripted failure of "show" is seen only by the window
// staying as it was.
void EventRecorder::show_window(std::string_view label) { (void)record("show", label); }

void EventRecorder::hide_window(std::string_view label) { (void)record("hide", label); }

Result<bool> EventRecorder::visible(std::string_view label) {
  std::lock_guard lock(m_mutex);
  if (auto failure = m_failures.find("visible " + std::string(label)); failure != m_failures.end()) {
    return fail(failure->second);
  }
  // A label never shown, hidden or set counts as hidden. The query itself is not recorded.
  const auto found = m_visible.find(label);
  return found != m_visible.end() && found->second;
}

Status EventRecorder::set_geometry(std::string_view label, int x, int y, int width, int height) {
  return record("geometry", label, fmt::format("{} {} {} {}", x, y, width, height));
}

Status EventRecorder::set_click_through(std::string_view label, bool through) {
  return record("click_through", label, through ? "true" : "false");
}

Status EventRecorder::set_keep_above(std::string_view label, bool above) {
  return record("keep_above", label, above ? "true" : "false");
}

Status EventRecorder::minimize(std::string_view label) { return record("minimize", label); }

Status EventRecorder::restore(std::string_view label) { return record("restore", label); }
Status EventRecorder::focus(std::string_view label) { return record("focus", label); }

void EventRecorder::set_visible(std::string_view label, bool visible) {
  std::lock_guard lock(m_mutex);
  // Bypasses record, so a test can set up its starting state without adding to the history.
  m_visible[std::string(label)] = visible;
}

void EventRecorder::fail_operation(std::string_view operation, std::string_view label, std::string text) {
  std::lock_guard lock(m_mutex);
  // The key has to match the one record and visible build, such as "geometry overlay". A second
  // call for the same pair replaces the text.
  m_failures[fmt::format("{} {}", operation, label)] = std::move(text);
}

std::vector<std::string> EventRecorder::history() const {
  std::lock_guard lock(m_mutex);
  return m_history;
}

Status EventRecorder::place_island() { return record("place", "island"); }

void EventRecorder::grant_folder(const std::filesystem::path& folder) {
  std::lock_guard lock(m_mutex);
  m_folders.push_back(folder);
}

std::vector<std::filesystem::path> EventRecorder::granted_folders() const {
  std::lock_guard lock(m_mutex);
  return m_folders;
}

std::vector<RecordedEvent> EventRecorder::events() const {
  std::lock_guard lock(m_mutex);
  return m_events;
}

std::vector<RecordedEvent> EventRecorder::events_named(std::string_view name) const {
  std::lock_guard lock(m_mutex);
  return named(m_events, name);
}

std::vector<WindowOperation> EventRecorder::window_operations() const {
  std::lock_guard lock(m_mutex);
  return m_windows;
}

std::optional<RecordedEvent> EventRecorder::wait_for(std::string_view name, std::chrono::milliseconds timeout,
                                                     std::size_t count) const {
  std::unique_lock lock(m_mutex);
  std::optional<RecordedEvent> found;
  // The condition is tested before the first wait, so events emitted earlier count as well. With
  // count 2 and the events a, b, a, waiting for a yields the third. A count of 0 never matches,
  // because `seen` is already 1 at the first comparison.
  m_changed.wait_for(lock, timeout, [&] {
    std::size_t seen = 0;
    for (const auto& event : m_events) {
      if (event.name == name && ++seen == count) {
        found = event;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool EventRecorder::wait_until(const std::function<bool(const std::vector<RecordedEvent>&)>& done,
                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  // `done` runs with the mutex held, so it must look only at the list it is given: calling the
  // recorder's own methods would lock the mutex twice. Window operations do not wake this wait.
  return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

}  // namespace norvala::testing
