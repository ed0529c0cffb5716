#pragma once

#include <filesystem>
#include <string>

#include "support/scoped_environment.hpp"

namespace norvala::testing {

// A PulseAudio server of the test's own with one null sink, "norvala_test", as the default sink,
// under a private runtime folder inside `folder`; XDG_RUNTIME_DIR and PULSE_SERVER point at it
// while this lives, so the program and pactl reach this server and no other. Runs as root
// without systemd. `started()` says whether it came up; stopped through its PID file.
class PulseServer {
 public:
  explicit PulseServer(const std::filesystem::path& folder);
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();

  bool started() const { return m_started; }
  // Ends the server and waits until it has gone; nothing when it is not running.
  void stop();
  // What `pactl list sinks` prints.
  std::string sinks() const;
  bool muted() const;
  // Runs pactl with these arguments (passed through the shell unquoted); whether it succeeded.
  bool pactl(const std::string& arguments) const;

 private:
  std::filesystem::path m_runtime;
  ScopedEnvironment m_runtime_env;
  ScopedEnvironment m_server_env;
  bool m_started = false;
};

}  // namespace norvala::testing
