// What the window list makes of titles and process ids: pure text and /proc lookups.
#include "platform/windows.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

using namespace norvala;

namespace {

std::string repeated(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

}  // namespace

TEST(CutTitle, KeepsTheFirst511Utf16Units) {
  const std::string replacement = "\xEF\xBF\xBD";
  struct Case {
    std::string title;
    std::string expected;
  };
  for (const auto& c : std::vector<Case>{
           {"Notepad", "Notepad"},
           {repeated("x", 600), repeated("x", 511)},
           {repeated("ж", 600), repeated("ж", 511)},
           {repeated("€", 511), repeated("€", 511)},
           // A character beyond the first plane takes two units: one more does not fit.
           {repeated("a", 509) + "😀" + "b", repeated("a", 509) + "😀"},
           // Half of it would: that half is no character.
           {repeated("a", 510) + "😀" + "b", repeated("a", 510) + replacement},
           {"bad \xFF byte", "bad " + replacement + " byte"},
           {"", ""},
       }) {
    EXPECT_EQ(platform::cut_title(c.title), c.expected) << c.title.substr(0, 20);
  }
}

TEST(ProcessName, TheProgramsFileNameElseNothing) {
  EXPECT_EQ(platform::process_name(::getpid()), "test_platform");
  EXPECT_EQ(platform::process_name(0), "");
  EXPECT_EQ(platform::process_name(-1), "");
  std::ifstream max_pid("/proc/sys/kernel/pid_max");
  std::int64_t limit = 0;
  max_pid >> limit;
  EXPECT_EQ(platform::process_name(limit + 1), "");
}
