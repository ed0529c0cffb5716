/*
 * Runs a private PulseAudio daemon with a null sink as the default and queries it through pactl.
 * The daemon's files live in a runtime folder under the given one, where stop() finds its pid.
 */
#include "support/pulse_server.hpp"

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "support/process_state.hpp"

namespace norvala::testing {

namespace fs = std::filesystem;

namespace {

fs::path runtime_folder(const fs::path& folder) {
  const auto runtime = folder / "pulse-runtime";
  fs::create_directories(runtime);
  // Owner-only access, as is required of an XDG runtime directory.
  fs::permissions(runtime, fs::perms::owner_all);
  return runtime;
}

}  // namespace

PulseServer::PulseServer(const fs::path& folder)
    : m_runtime(runtime_folder(folder)),
      m_runtime_env("XDG_RUNTIME_DIR", m_runtime.string()),
      m_server_env("PULSE_SERVER", "unix:" + (m_runtime / "pulse" / "native").string()) {
  // --daemonize returns once the server listens, so pactl can reach it at once.
  m_started = std::system(
                  "pulseaudio --daemonize=yes -n --exit-idle-time=-1 "
                  "--load=module-native-protocol-unix "
                  "--load=\"module-null-sink sink_name=norvala_test\" >/dev/null 2>&1") == 0 &&
              pactl("set-default-sink norvala_test");
}

PulseServer::~PulseServer() { stop(); }

void PulseServer::stop() {
  pid_t pid = 0;
  // A missing or unreadable file leaves pid at 0 or below, which must not reach kill(): there it
  // would address a whole process group.
  std::ifstream(m_runtime / "pulse" / "pid") >> pid;
  if (pid <= 0 || ::kill(pid, SIGTERM) != 0) return;
  ends_within(pid, std::chrono::seconds(20));
}

std::string PulseServer::sinks() const {
  std::string text;
  if (FILE* pipe = ::popen("pactl list sinks 2>/dev/null", "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  return text;
}

// True as soon as any listed sink is muted.
bool PulseServer::muted() const { return sinks().find("Mute: yes") != std::string::npos; }

bool PulseServer::pactl(const std::string& arguments) const {
  return std::system(("pactl " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace norvala::testing
