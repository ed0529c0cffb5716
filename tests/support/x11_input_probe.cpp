/*
 * Drives the test client over two channels: requests go down a pipe as lines of JSON, and replies
 * come back on its standard output, mixed with the events it logs. Whatever arrives while another
 * reply is awaited is parked in m_held. sync and wait_for take those parked events before reading
 * new lines, which keeps the log in order.
 */
#include "support/x11_input_probe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "platform/windows.hpp"

namespace norvala::testing {
namespace {

using namespace std::chrono_literals;

// The fd on which the client reads its requests.
constexpr int request_fd = 3;

}  // namespace

X11InputProbe::X11InputProbe(const X11Desktop& desktop) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Kept clear of the fd number the child reads it as, so the copy into it loses close-on-exec.
  const int read_end = ::fcntl(ends[0], F_DUPFD_CLOEXEC, 10);
  ::close(ends[0]);
  m_requests = ends[1];
  m_child = std::make_unique<SpawnedChild>(SpawnedChild::Options{.argv = {NORVALA_SUPPORT_BINARY_DIR "/x11-probe", "--input"},
                                                                 .environment = desktop.environment(),
                                                                 .output = true,
                                                                 .descriptors = {{request_fd, read_end}}});
  ::close(read_end);
  Event ready = next_line(20s);
  // The window manager may hand out the focus while the windows come up.
  while (ready.at("kind") != "ready") {
    m_held.push_back(std::move(ready));
    ready = next_line(20s);
  }
  m_main = ready.at("main").get<std::int64_t>();
  m_second = ready.at("second").get<std::int64_t>();
  m_button = probe_box(ready.at("button"));
  m_entry = probe_box(ready.at("entry"));
}

X11InputProbe::~X11InputProbe() {
  m_child.reset();
  ::close(m_requests);
}

// Events that come before the reply are held for a later sync or wait_for. The 30 seconds apply to
// each line, not to the whole wait.
std::int64_t X11InputProbe::add_window(const nlohmann::json& request) {
  nlohmann::json message = request;
  message["op"] = "window";
  send(message);
  while (true) {
    Event line = next_line(30s);
    if (line.at("kind") != "window") {
      m_held.push_back(std::move(line));
      continue;
    }
    if (line.contains("error")) throw std::runtime_error("x11-probe: " + line.dump());
    return line.at("id").get<std::int64_t>();
  }
}

// Held events were read earlier, so they go first; the "synced" reply marks the end and is not
// returned.
std::vector<X11InputProbe::Event> X11InputProbe::sync() {
  send({{"op", "sync"}});
  std::vector<Event> events = std::move(m_held);
  m_held.clear();
  while (true) {
    Event line = next_line(10s);
    if (line.at("kind") == "synced") return events;
    events.push_back(std::move(line));
  }
}

// Searches the held events first. With A, B and C held and a match on B, A and B are removed and C
// stays for the next call. Without a match all held events are dropped, as are the lines read
// after them, even when the wait times out.
std::optional<X11InputProbe::Event> X11InputProbe::wait_for(const std::function<bool(const Event&)>& match,
                                                            std::chrono::milliseconds timeout) {
  for (auto held = m_held.begin(); held != m_held.end(); ++held) {
    if (match(*held)) {
      Event found = std::move(*held);
      m_held.erase(m_held.begin(), held + 1);
      return found;
    }
  }
  m_held.clear();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    // The timeout covers the whole wait, however many other events arrive.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = m_child->read_line(left);
    if (!line) return std::nullopt;
    Event event = nlohmann::json::parse(*line);
    if (match(event)) return event;
  }
}

// Each round activates the window and then compares two views: the last focus event the client
// logged and the active window the platform reports. last_focus outlives the round because a
// window that keeps the focus logs no new event. The pauses alone add up to 3 seconds over 150
// tries. The events read here are consumed, so later calls don't see them.
bool X11InputProbe::focus_main() {
  std::optional<Event> last_focus;
  int held_rounds = 0;
  for (int tries = 0; tries < 150; ++tries) {
    if (!platform::activate_window(m_main)) return false;
    for (auto& event : sync()) {
      if (event["kind"] == "focus") last_focus = std::move(event);
    }
    const auto active = platform::active_window();
    const bool holds = last_focus && (*last_focus)["in"] == true && (*last_focus)["window"] == m_main && active &&
                       active->id == m_main;
    // Held over two rounds, so a focus the window manager still owes a new window has come.
    held_rounds = holds ? held_rounds + 1 : 0;
    if (held_rounds == 2) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// Throws both on a timeout and when the client's output ends.
X11InputProbe::Event X11InputProbe::next_line(std::chrono::milliseconds timeout) {
  auto line = m_child->read_line(timeout);
  if (!line) throw std::runtime_error("x11-probe --input went quiet");
  return nlohmann::json::parse(*line);
}

// dump() escapes line feeds inside strings, so the one added here is the only one and ends the
// request.
void X11InputProbe::send(const nlohmann::json& request) {
  const std::string line = request.dump() + "\n";
  if (::write(m_requests, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("x11-probe --input takes no requests");
  }
}

std::vector<nlohmann::json> events_of_kind(const std::vector<nlohmann::json>& events, const std::string& kind) {
  std::vector<nlohmann::json> found;
  for (const auto& event : events) {
    if (event.at("kind") == kind) found.push_back(event);
  }
  return found;
}

}  // namespace norvala::testing
