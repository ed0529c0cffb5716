#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace norvala::testing {

// The real norvala-headless (`program`), spoken to line by line while it runs: HOME and the XDG
// data and config folders under `root`, invocations written to its input as the test goes, every
// output line kept in order. Every wait has a limit, so a host that stops answering fails the
// test instead of hanging it.
class HeadlessSession {
 public:
  // `environment`: more "NAME=value" entries, such as the DISPLAY of a private desktop (or PATH,
  // which then replaces the default one). `arguments` follow the program's name.
  HeadlessSession(const std::filesystem::path& program, const std::filesystem::path& root,
                  std::vector<std::string> environment = {}, std::vector<std::string> arguments = {});
  HeadlessSession(const HeadlessSession&) = delete;
  HeadlessSession& operator=(const HeadlessSession&) = delete;
  // Closes the input and waits for the exit; kills the host if it does not leave.
  ~HeadlessSession();

  // The data folder the host uses under `root`.
  static std::filesystem::path data_dir(const std::filesystem::path& root);

  // Writes one line (a line feed is added). False when the host no longer reads.
  bool send(std::string_view line);
  // The next output line that is the reply to `id` (a JSON number or string as written),
  // skipping events; none when the host ends or the limit passes first.
  std::optional<nlohmann::json> reply(const nlohmann::json& id,
                                      std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The first output line not yet taken by reply() or wait_for() that matches.
  std::optional<nlohmann::json> wait_for(const std::function<bool(const nlohmann::json&)>& matches,
                                         std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Every event line received so far and not yet taken, in order; events come before the reply
  // of the call that sent them.
  std::vector<nlohmann::json> take_events();
  // Sends {"id":id,"cmd":cmd,"args":args} and waits for its reply.
  std::optional<nlohmann::json> call(const nlohmann::json& id, std::string_view cmd,
                                     const nlohmann::json& args = nlohmann::json::object());
  // Ends the input and waits for the exit code; none when killed or past the limit.
  std::optional<int> finish(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Ends the host at once with SIGKILL, as a crash or a power cut would, and reaps it.
  void kill_now();
  // Everything the host wrote to its error stream so far.
  std::string error_output() const;
  // The host's peak resident memory in KiB, once finish() has seen it exit.
  std::optional<long> peak_rss_kib() const { return m_peak_rss_kib; }

 private:
  void read_output();

  pid_t m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::filesystem::path m_err_file;
  std::thread m_reader;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_lines;
  bool m_ended = false;
  std::optional<int> m_exit;
  std::optional<long> m_peak_rss_kib;
};

}  // namespace norvala::testing
