#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "state/app_host.hpp"

namespace norvala::testing {

struct Recorded {
  std::string name;    // event name, or "show"/"hide" for a window operation
  std::string target;  // "all" or a window label
  std::string payload;

  bool operator==(const Recorded&) const = default;
};

// Keeps every event and window operation in the order they came.
class RecordingHost : public state::AppHost {
 public:
  void emit(std::string_view event, std::string_view target, std::string payload_json) override {
    add({std::string(event), std::string(target), std::move(payload_json)});
  }
  void show_window(std::string_view label) override { add({"show", std::string(label), ""}); }
  void hide_window(std::string_view label) override { add({"hide", std::string(label), ""}); }

  std::vector<Recorded> all() const {
    std::lock_guard lock(m_mutex);
    return m_recorded;
  }

 private:
  void add(Recorded recorded) {
    std::lock_guard lock(m_mutex);
    m_recorded.push_back(std::move(recorded));
  }

  mutable std::mutex m_mutex;
  std::vector<Recorded> m_recorded;
};

}  // namespace norvala::testing
