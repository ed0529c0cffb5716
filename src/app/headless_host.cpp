/*
 * Carries commands, replies and events as JSON lines over a pair of streams in place of windows.
 * handle_line parses a line, counts a reply as owed and dispatches the call; the reply callback
 * writes the answer and then lowers the count, on whichever thread the command ran. Output from
 * all threads meets at one mutex, so lines do not mix, though replies may come in another order
 * than their calls. wait_for_replies belongs after the last handle_line.
 */
#include "app/headless_host.hpp"

#include <nlohmann/json.hpp>

#include "util/base64.hpp"
#include "util/json_text.hpp"
#include "util/json_reader.hpp"

namespace norvala::app {

using util::json_string;

Result<HeadlessCall> read_invocation_line(std::string_view line) {
  auto read = util::parse_json(line);
  if (!read && read.error() == util::kJsonTooDeep) return fail("the line nests deeper than 512 levels");
  if (!read) return fail("the line is not JSON");
  nlohmann::json& message = *read;
  if (!message.is_object()) return fail("the line is not a JSON object");
  auto id = message.find("id");
  // Signed and unsigned integers both pass; 1.5, null and a missing id do not.
  if (id == message.end() || !(id->is_number_integer() || id->is_string()))
    return fail("id must be an integer or a string");
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) return fail("cmd must be a string");

  // Kept as JSON text so that the reply repeats the id with its type: 7 and "7" remain different.
  HeadlessCall call{util::json_text(*id), {}};
  call.invocation.command = cmd->get<std::string>();
  if (auto window = message.find("window"); window != message.end()) {
    if (!window->is_string()) return fail("window must be a string");
    call.invocation.window = window->get<std::string>();
  }
  auto args = message.find("args");
  auto raw = message.find("raw");
  if (raw != message.end()) {
    if (args != message.end()) return fail("args and raw cannot both be given");
    if (!raw->is_string()) return fail("raw is not base64 text");
    auto bytes = util::base64_decode(raw->get<std::string>());
    if (!bytes) return fail("raw is not base64 text");
    call.invocation.raw = std::move(*bytes);
  } else if (args != message.end()) {
    // The type of args is not checked here; if it is not an object, the argument readers treat
    // every key as missing.
    call.invocation.args = std::move(*args);
  }
  return call;
}

HeadlessHost::HeadlessHost(std::FILE* out, const CommandTable& table) : m_out(out), m_table(table) {}

// The payload goes in as it stands, so it must already be valid JSON text without raw line breaks.
void HeadlessHost::emit(std::string_view event, std::string_view target, std::string payload_json) {
  write_line(R"({"event":)" + json_string(event) + R"(,"target":)" + json_string(target) + R"(,"payload":)" +
             payload_json + "}");
}

void HeadlessHost::emit_all(std::string_view event, std::string_view target, std::span<std::string> payloads_json) {
  const std::string head = R"({"event":)" + json_string(event) + R"(,"target":)" + json_string(target) + R"(,"payload":)";
  std::string lines;
  std::size_t size = 0;
  // The 2 is for the closing brace and the line feed added to each payload.
  for (const auto& payload : payloads_json) size += head.size() + payload.size() + 2;
  lines.reserve(size);
  for (const auto& payload : payloads_json) {
    lines += head;
    lines += payload;
    lines += "}\n";
  }
  write_lines(lines);
}

void HeadlessHost::handle_line(state::AppState& state, std::string_view line) {
  auto call = read_invocation_line(line);
  if (!call) {
    // An unreadable line is answered with a null id, even when its id could be read, as in
    // {"id":3,"cmd":5}. It is answered at once and so never counted as owed.
    write_reply("null", fail(std::move(call.error())));
    return;
  }
  {
    std::lock_guard lock(m_owed_mutex);
    // Counted before dispatch, because a main-thread command replies inside that call and would
    // otherwise lower the count below zero. The block ends first, since the callback takes the
    // same mutex.
    ++m_owed;
  }
  dispatch(m_table, state, std::move(call->invocation),
           [this, id = std::move(call->id_json)](Result<std::string> answer) {
             // Written before the count drops, so a waiter that sees zero knows the line is out.
             // The callback holds this, so the host must outlive the tasks it starts.
             write_reply(id, answer);
             std::lock_guard lock(m_owed_mutex);
             if (--m_owed == 0) m_owed_done.notify_all();
           });
}

void HeadlessHost::wait_for_replies() {
  std::unique_lock lock(m_owed_mutex);
  m_owed_done.wait(lock, [this] { return m_owed == 0; });
}

void HeadlessHost::write_reply(const std::string& id_json, const Result<std::string>& answer) {
  if (answer) {
    // A reply may carry megabytes: its parts are written where they are, not joined first.
    std::lock_guard lock(m_out_mutex);
    // The lock covers all five parts, keeping other threads' lines out from between them. The
    // answer is inserted as JSON, whereas an error is encoded as a string.
    for (const std::string_view part : {std::string_view(R"({"id":)"), std::string_view(id_json),
                                        std::string_view(R"(,"ok":)"), std::string_view(*answer), std::string_view("}\n")})
      std::fwrite(part.data(), 1, part.size(), m_out);
    std::fflush(m_out);
  } else {
    write_line(R"({"id":)" + id_json + R"(,"err":)" + json_string(answer.error()) + "}");
  }
}

void HeadlessHost::write_line(const std::string& line) {
  std::lock_guard lock(m_out_mutex);
  std::fwrite(line.data(), 1, line.size(), m_out);
  std::fputc('\n', m_out);
  std::fflush(m_out);
}

void HeadlessHost::write_lines(const std::string& lines) {
  std::lock_guard lock(m_out_mutex);
  std::fwrite(lines.data(), 1, lines.size(), m_out);
  std::fflush(m_out);
}

}  // namespace norvala::app
