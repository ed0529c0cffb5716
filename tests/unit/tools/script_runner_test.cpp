#include "tools/script_runner.hpp"

#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"

namespace {

using norvala::tools::run_script;
using norvala::tools::shell_quote;
using norvala::testing::ScopedEnvironment;

struct ScriptCase {
  std::string script;
  bool ok;
  std::string text;  // the output on success, the error otherwise
};

TEST(ScriptRunner, ResultRules) {
  const ScriptCase cases[] = {
      {"", true, ""},
      {"printf '  ok \\n'", true, "ok"},
      {"echo problem >&2", true, ""},
      {"echo word; echo problem >&2; exit 3", true, "word"},
      {"echo '  failure ' >&2; exit 3", false, "failure"},
      {"exit 3", false, ""},
      {"kill -KILL $$", false, ""},
      {"printf '\\xc2\\xa0ok\\xe3\\x80\\x80'", true, "ok"},
      {"printf 'a\\xffb'", true,
       "a\xEF\xBF\xBD"
       "b"},
      {"echo 'Привет, мир 😀'", true, "Привет, мир 😀"},
      // Characters, not bytes: the shell reads its script in a UTF-8 locale.
      {"x='Привет😀'; echo ${#x}", true, "7"},
      {"printf '%s' 'Ошибка 😀' >&2; exit 1", false, "Ошибка 😀"},
  };
  for (const auto& c : cases) {
    auto result = run_script(c.script);
    ASSERT_EQ(result.has_value(), c.ok) << c.script;
    EXPECT_EQ(c.ok ? *result : result.error(), c.text) << c.script;
  }
}

// A scenario running `yes` once grew without bound: the last MiB of each stream is answered,
// starting at a whole character.
TEST(ScriptRunner, OnlyTheLastMebibyteOfEachStreamIsKept) {
  auto output = run_script("yes | head -c 50000000; echo end");
  ASSERT_TRUE(output) << output.error();
  EXPECT_EQ(output->size(), norvala::tools::script_output_limit - 1);
  EXPECT_TRUE(output->starts_with("y\ny\n"));
  EXPECT_TRUE(output->ends_with("y\ny\nend"));

  // 'ж' takes two bytes, and the one byte after them puts the cut inside a character.
  auto cyrillic = run_script("(yes 'ж' | head -n 600000 | tr -d '\\n'; printf x) >&2; exit 1");
  ASSERT_FALSE(cyrillic);
  EXPECT_EQ(cyrillic.error().size(), norvala::tools::script_output_limit - 1);
  EXPECT_TRUE(cyrillic.error().starts_with("жж"));
  EXPECT_TRUE(cyrillic.error().ends_with("жx"));
}

// A scenario that starts a program ends with the shell, and the program runs on.
TEST(ScriptRunner, ProgramsStartedInTheBackgroundRunOn) {
  auto result = run_script("sleep 60 & echo $!");
  ASSERT_TRUE(result) << result.error();
  pid_t started = std::stoi(*result);
  EXPECT_EQ(::kill(started, 0), 0);
  ::kill(started, SIGKILL);
}

TEST(ScriptRunner, LongScriptRunsWholeAndLeavesNoFile) {
  norvala::testing::TempDir temp;
  ScopedEnvironment tmpdir("TMPDIR", temp.path().string());
  std::string script = "x='" + std::string(300 * 1024, 'a') + "'\necho \"${#x} $0\"";
  auto result = run_script(script);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->starts_with("307200 " + temp.path().string())) << *result;
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
}

TEST(ScriptRunner, ShellReadsUtf8UnderAnyLocale) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    ScopedEnvironment locale(name, "POSIX");
    auto result = run_script("x='Привет😀'; echo ${#x}");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, "7") << name;
  }
}

TEST(ScriptRunner, ShellThatCannotStart) {
  norvala::testing::TempDir empty;
  ScopedEnvironment path("PATH", empty.path().string());
  auto result = run_script("echo never");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "bash: Нет такого файла или папки (os error 2)");
}

TEST(ScriptRunner, QuotedValuesReadBackExactly) {
  EXPECT_EQ(shell_quote(""), "''");
  EXPECT_EQ(shell_quote("it's"), "'it'\\''s'");
  EXPECT_EQ(shell_quote("a\u2019b"), "'a\u2019b'");
  for (std::string value :
       {"it's", "''", "$HOME `id` \"q\" \\n $(echo x)", "строка\nс переносом 😀", "a\u2019b"}) {
    auto result = run_script("printf '%s' " + shell_quote(value));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, value);
  }
}

}  // namespace
