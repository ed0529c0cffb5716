/*
 * Reads recent errors from a systemd journal and checks which entries are chosen, their order and
 * the one-line text made of each. Tests describe entries as JournalEntry values; write_journal()
 * turns them into the journal export format, has systemd-journal-remote build a journal file from
 * it and returns a source naming that file. read_system_errors() then reads that source instead of
 * the machine's own journal. Entry times are set relative to the current time, because the
 * selection counts back from now.
 */
#include "platform/system_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.hpp"

namespace norvala::platform {
namespace {

namespace fs = std::filesystem;

// The priority follows syslog, where lower is worse: 0 is an emergency, 3 an error, 4 a warning
// and 6 information. The pid comes last so that most entries can leave it out.
struct JournalEntry {
  std::chrono::system_clock::time_point time;
  int priority;
  std::string identifier;  // empty: only _COMM is given
  std::string message;
  int pid = 42;
};

// The simple form ends at the line break, so a value containing one has to take the binary form.
std::string export_field(std::string_view name, std::string_view value) {
  if (value.find('\n') == std::string_view::npos) return fmt::format("{}={}\n", name, value);
  // The export format carries a value with line breaks as its length (64-bit little endian) and bytes.
  std::string field = fmt::format("{}\n", name);
  std::uint64_t length = value.size();
  // Lowest byte first: "critical\nfailure" has 16 bytes and gives 0x10 followed by seven zero
  // bytes.
  for (int byte = 0; byte < 8; ++byte) field += static_cast<char>((length >> (8 * byte)) & 0xFF);
  return field + std::string(value) + "\n";
}

// The export format wants microseconds since the Unix epoch.
std::uint64_t usec(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// Uses local time, as the expected lines do, and stops at the minute; the text is 11 characters
// long, such as "31.12 23:59".
std::string time_text(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm parts{};
  localtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m %H:%M", &parts);
  return text;
}

// A journal file made from export text by systemd-journal-remote, no journald needed.
class SystemLogTest : public ::testing::Test {
 protected:
  JournalSource write_journal(const std::vector<JournalEntry>& entries) {
    std::string text;
    std::uint64_t monotonic = 1000000;
    for (const auto& entry : entries) {
      // The monotonic time grows by one with each entry, so entries of the same boot keep the
      // order in which they were given.
      text += fmt::format("__REALTIME_TIMESTAMP={}\n__MONOTONIC_TIMESTAMP={}\n", usec(entry.time), monotonic++);
      text += "_BOOT_ID=0123456789abcdef0123456789abcdef\n";
      text += fmt::format("PRIORITY={}\n_PID={}\n_COMM=comm-name\n", entry.priority, entry.pid);
      if (!entry.identifier.empty()) text += fmt::format("SYSLOG_IDENTIFIER={}\n", entry.identifier);
      text += export_field("MESSAGE", entry.message);
      // An empty line ends an entry; without it the next one's fields would join this one.
      text += "\n";
    }
    const auto export_file = m_dir.path() / "entries.export";
    std::ofstream(export_file, std::ios::binary) << text;
    // Numbered so that one test can build several journals; the export file is simply overwritten
    // each time.
    const auto journal = m_dir.path() / fmt::format("made{}.journal", m_files++);
    const auto command = fmt::format("/lib/systemd/systemd-journal-remote -o '{}' - < '{}' 2>/dev/null",
                                     journal.string(), export_file.string());
    EXPECT_EQ(std::system(command.c_str()), 0);
    return JournalSource{{journal}};
  }

  testing::TempDir m_dir;
  int m_files = 0;
  // Taken once per test, so the times written and the times expected come from the same moment.
  std::chrono::system_clock::time_point m_now = std::chrono::system_clock::now();
};

TEST_F(SystemLogTest, ErrorsOfTheLastHoursNewestFirstOnOneLineEach) {
  using std::chrono::hours;
  using std::chrono::minutes;
  std::string long_message;
  // Each round shrinks to 53 characters once its blanks are collapsed, 1060 in all, so the message
  // is both joined and cut.
  for (int line = 0; line < 20; ++line) long_message += fmt::format("строка  {}\n\t", std::string(45, 'x'));
  const auto source = write_journal({
      {m_now - hours(30), 3, "old", "too old"},
      {m_now - hours(2), 2, "", "critical\nfailure"},
      {m_now - minutes(5), 6, "chatty", "just information"},
      {m_now - minutes(3), 3, "app", long_message, 7},
      {m_now - minutes(1), 0, "kernel", "  panic  "},
  });
  auto day = read_system_errors(24, source);
  ASSERT_TRUE(day) << day.error();
  const std::string cut = one_line_message(long_message);
  // The 30-hour-old entry and the informational one are gone. The entry without an identifier
  // falls back to its _COMM value, and the blanks around "panic" shrink to one on each side
  // instead of being trimmed.
  EXPECT_EQ(*day, fmt::format("{} | kernel | ID 42 |  panic \n{} | app | ID 7 | {}\n{} | comm-name | ID 42 | critical failure",
                              time_text(m_now - minutes(1)), time_text(m_now - minutes(3)), cut,
                              time_text(m_now - hours(2))));
  auto hour = read_system_errors(1, source);
  ASSERT_TRUE(hour);
  // One line break means two lines: the entry from two hours ago has dropped out.
  EXPECT_EQ(std::count(hour->begin(), hour->end(), '\n'), 1);
}

TEST_F(SystemLogTest, AtMostTwentyFiveAndATextWhenThereAreNone) {
  std::vector<JournalEntry> entries;
  // The times run from 60 to 31 minutes ago, so e29 is the newest.
  for (int i = 0; i < 30; ++i) entries.push_back({m_now - std::chrono::minutes(60 - i), 3, "svc", fmt::format("e{}", i)});
  auto lines = read_system_errors(24, write_journal(entries));
  ASSERT_TRUE(lines) << lines.error();
  // 25 lines are joined by 24 breaks with none at the end; from e29 down that reaches e5, and the
  // five oldest are left out.
  EXPECT_EQ(std::count(lines->begin(), lines->end(), '\n'), 24);
  EXPECT_TRUE(lines->substr(0, lines->find('\n')).ends_with("| e29"));
  EXPECT_TRUE(lines->ends_with("| e5"));

  // Priority 4 is a warning and does not count as an error, so the journal is not empty but the
  // answer is.
  auto none = read_system_errors(24, write_journal({{m_now, 4, "svc", "warning only"}}));
  ASSERT_TRUE(none) << none.error();
  EXPECT_EQ(*none, "За последние 24 ч ошибок в журналах нет.");
}

TEST(OneLineMessage, CollapsesBlanksAndCutsCharacters) {
  EXPECT_EQ(one_line_message("a\r\n\tb  c"), "a b c");
  EXPECT_EQ(one_line_message(" x "), " x ");
  EXPECT_EQ(one_line_message(std::string(1000, 'y')), std::string(300, 'y'));
  std::string cyrillic;
  for (int i = 0; i < 400; ++i) cyrillic += "ж";
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += "ж";
  // The limit counts characters, not bytes: 300 of these letters take 600 bytes in UTF-8, and none
  // is cut in half.
  EXPECT_EQ(one_line_message(cyrillic), expected);
}

}  // namespace
}  // namespace norvala::platform
