#pragma once

#include <condition_variable>
#include <cstddef>
#include <span>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "app/dispatcher.hpp"
#include "state/app_host.hpp"

namespace norvala::app {

// One input line of the windowless host, read: the caller's id as JSON text and the invocation.
struct HeadlessCall {
  std::string id_json;
  Invocation invocation;
};

// {"id":1,"cmd":"list_chats","args":{},"window":"main"}; "raw":"<base64>" in place of "args"
// sends a bytes payload. The error is the reason the line is no invocation.
Result<HeadlessCall> read_invocation_line(std::string_view line);

// The host of the back end without windows: invocations come in as lines, replies and events go
// out as lines. The windows are stand-ins whose operations succeed and do nothing.
class HeadlessHost final : public state::AppHost {
 public:
  explicit HeadlessHost(std::FILE* out, const CommandTable& table = command_table());

  void emit(std::string_view event, std::string_view target, std::string payload_json) override;
  // One write and one flush for all of them: a streamed answer sends many small events at once.
  void emit_all(std::string_view event, std::string_view target, std::span<std::string> payloads_json) override;
  void show_window(std::string_view) override {}
  void hide_window(std::string_view) override {}
  void grant_folder(const std::filesystem::path&) override {}

  // Main thread. Every line is answered by exactly one reply line, now or from a task.
  void handle_line(state::AppState& state, std::string_view line);

  // Blocks until every reply still owed has been written.
  void wait_for_replies();

 private:
  // Any thread; a line is written whole and flushed before the next one starts.
  void write_line(const std::string& line);
  // Any thread; lines already ended by their line feeds, written and flushed together.
  void write_lines(const std::string& lines);
  void write_reply(const std::string& id_json, const Result<std::string>& answer);

  std::mutex m_out_mutex;
  std::FILE* m_out;
  const CommandTable& m_table;

  std::mutex m_owed_mutex;
  std::condition_variable m_owed_done;
  std::size_t m_owed = 0;
};

}  // namespace norvala::app
