#include "support/event_recorder.hpp"

#include <nlohmann/json.hpp>

namespace norvala::testing {
namespace {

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
    m_events.push_back({std::string(event), std::string(target), std::move(payload_json)});
  }
  m_changed.notify_all();
}

void EventRecorder::show_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  m_windows.push_back({"show", std::string(label)});
}

void EventRecorder::hide_window(std::string_view label) {
  std::lock_guard lock(m_mutex);
  m_windows.push_back({"hide", std::string(label)});
}

Status EventRecorder::place_island() {
  std::lock_guard lock(m_mutex);
  m_windows.push_back({"place", "island"});
  return {};
}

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
  return m_changed.wait_for(lock, timeout, [&] { return done(m_events); });
}

}  // namespace norvala::testing
