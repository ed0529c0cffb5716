/*
 * Turns the journal's recent errors into a short text. The reader opens a journal, narrows it to
 * four priorities and walks backwards from the end until it has enough lines or meets an entry
 * older than the cutoff. Each entry is formatted from its fields, with its message squeezed onto
 * one line.
 */
#include "platform/system_log.hpp"

#include <systemd/sd-journal.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <glib.h>

#include "util/os_error.hpp"
#include "util/text.hpp"

namespace norvala::platform {

namespace {

constexpr int kMaxEntries = 25;
constexpr std::size_t kMessageChars = 300;

struct JournalClose {
  void operator()(sd_journal* journal) const { sd_journal_close(journal); }
};
using Journal = std::unique_ptr<sd_journal, JournalClose>;

// The sd-journal calls report failure as a negative errno, hence the sign change.
std::string errno_text(int negative_errno) { return util::os_error_text(-negative_errno); }

Result<Journal> open_journal(const JournalSource& source) {
  sd_journal* raw = nullptr;
  int status = 0;
  if (source.files.empty()) {
    status = sd_journal_open(&raw, SD_JOURNAL_LOCAL_ONLY);
  } else {
    std::vector<const char*> paths;
    for (const auto& file : source.files) paths.push_back(file.c_str());
    // sd_journal_open_files finds the end of the list by this null pointer.
    paths.push_back(nullptr);
    status = sd_journal_open_files(&raw, paths.data(), 0);
  }
  if (status < 0) return fail(errno_text(status));
  return Journal(raw);
}

// The value of one field of the current entry; nothing when the entry lacks it.
std::optional<std::string> field(sd_journal* journal, const char* name) {
  const void* data = nullptr;
  std::size_t length = 0;
  if (sd_journal_get_data(journal, name, &data, &length) < 0) return std::nullopt;
  std::string_view text(static_cast<const char*>(data), length);
  // The data reads "NAME=value": for "_PID=42" the prefix is 4 + 1 = 5 characters, which leaves
  // "42". It belongs to the journal and lasts until a later read, so the value is returned as a
  // copy.
  const std::size_t prefix = std::strlen(name) + 1;
  if (text.size() < prefix) return std::nullopt;
  return std::string(text.substr(prefix));
}

std::string local_time(std::uint64_t realtime_usec) {
  const std::time_t seconds = static_cast<std::time_t>(realtime_usec / 1000000);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m %H:%M", &parts);
  return text;
}

std::string entry_line(sd_journal* journal, std::uint64_t realtime_usec) {
  // Programs that log without an identifier are shown by their process name; if that is missing
  // too, the column stays empty.
  auto program = field(journal, "SYSLOG_IDENTIFIER");
  if (!program) program = field(journal, "_COMM");
  return fmt::format("{} | {} | ID {} | {}", local_time(realtime_usec), util::repair_utf8(program.value_or("")),
                     field(journal, "_PID").value_or(""), one_line_message(field(journal, "MESSAGE").value_or("")));
}

}  // namespace

// Blanks are held back until a visible character follows, so "a \n b" becomes "a b". The limit
// counts characters, not bytes, and the repair comes first because the GLib stepping needs valid
// UTF-8.
std::string one_line_message(std::string_view message) {
  const std::string text = util::repair_utf8(message);
  std::string line;
  std::size_t characters = 0;
  bool in_blank = false;
  const char* const end = text.c_str() + text.size();
  for (const char* at = text.c_str(); at < end;) {
    const char* next = g_utf8_next_char(at);
    const gunichar character = g_utf8_get_char(at);
    if (util::is_white_space(character)) {
      in_blank = true;
    } else {
      if (in_blank) {
        if (characters == kMessageChars) break;
        line += ' ';
        ++characters;
        in_blank = false;
      }
      // Checked again because the blank may just have taken the last place: after 299 characters
      // it is the 300th, and the visible character no longer fits.
      if (characters == kMessageChars) break;
      line.append(at, next);
      ++characters;
    }
    at = next;
  }
  if (in_blank && characters < kMessageChars) line += ' ';
  return line;
}

Result<std::string> read_system_errors(std::int64_t hours, const JournalSource& source) {
  auto journal = NORVALA_TRY(open_journal(source));
  // Matches on the same field are alternatives, so an entry needs just one of these priorities.
  // Length 0 lets the journal measure the string itself.
  for (const char* priority : {"PRIORITY=0", "PRIORITY=1", "PRIORITY=2", "PRIORITY=3"}) {
    const int status = sd_journal_add_match(journal.get(), priority, 0);
    if (status < 0) return fail(errno_text(status));
  }
  const auto now = std::chrono::system_clock::now();
  const auto since = now - std::chrono::hours(hours);
  const std::int64_t since_usec =
      std::chrono::duration_cast<std::chrono::microseconds>(since.time_since_epoch()).count();

  std::string lines;
  int count = 0;
  // The tail lies after the last entry; the first step back lands on the newest one.
  sd_journal_seek_tail(journal.get());
  while (count < kMaxEntries && sd_journal_previous(journal.get()) > 0) {
    std::uint64_t realtime = 0;
    if (sd_journal_get_realtime_usec(journal.get(), &realtime) < 0) continue;
    // Entries come newest first, so the first one that is too old ends the walk.
    if (static_cast<std::int64_t>(realtime) < since_usec) break;
    if (!lines.empty()) lines += '\n';
    lines += entry_line(journal.get(), realtime);
    ++count;
  }
  if (lines.empty()) return fmt::format("За последние {} ч ошибок в журналах нет.", hours);
  return lines;
}

}  // namespace norvala::platform
