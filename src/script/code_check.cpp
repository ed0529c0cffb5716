#include "script/code_check.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/interpreters.hpp"
#include "tools/confirmations.hpp"
#include "util/files.hpp"
#include "util/json_text.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace norvala::script {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t no_chat = -2;
constexpr std::size_t output_chars = 4000;
constexpr std::size_t shown_code_chars = 3000;

struct Language {
  std::string_view lang;
  platform::Interpreter interpreter;
  std::string_view extension;
  std::string_view install_name;
};

// Matched exactly: case-sensitive, no trimming.
constexpr std::array<Language, 5> languages{{
    {"py", platform::Interpreter::python, "py", "Python"},
    {"python", platform::Interpreter::python, "py", "Python"},
    {"js", platform::Interpreter::node, "js", "Node.js"},
    {"node", platform::Interpreter::node, "js", "Node.js"},
    {"javascript", platform::Interpreter::node, "js", "Node.js"},
}};

const Language* find_language(std::string_view lang) {
  auto found = std::ranges::find(languages, lang, &Language::lang);
  return found == languages.end() ? nullptr : &*found;
}

std::string timed_out_text() {
  return fmt::format("Превышено время выполнения ({} с)", code_check_time_limit.count());
}

// A fresh folder only this user can enter, under an unpredictable name, so another account
// cannot plant or swap the file that is about to run.
Result<fs::path> make_run_folder() {
  std::error_code error;
  fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(util::os_error_text(error));
  std::string pattern = (temp / "norvala_run_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(util::os_error_text(errno));
  return fs::path(pattern);
}

std::string shown_output(std::string_view bytes) {
  return util::truncate_chars(util::repair_utf8(bytes), output_chars);
}

Result<std::string> run_code_body(command::Call& call) {
  auto [lang, code] = NORVALA_TRY(call.read(command::arg::text("lang"), command::arg::text("code")));
  return code_check_result_json(NORVALA_TRY(check_code(call.state(), lang, code, code_check_time_limit)));
}

}  // namespace

std::string code_check_result_json(const CodeCheckResult& result) {
  nlohmann::ordered_json value{{"ok", result.ok}, {"stdout", result.out}, {"stderr", result.err}};
  return util::json_text(value);
}

// The checks come in a fixed order: permission, language, consent, files, run.
Result<CodeCheckResult> check_code(state::AppState& state, std::string_view lang, std::string_view code,
                                   std::chrono::milliseconds time_limit) {
  if (!state::settings_snapshot(state).allow_control)
    return fail("Запуск кода требует разрешения «Управление компьютером»");

  const Language* language = find_language(lang);
  if (language == nullptr)
    return fail(fmt::format("Автопроверка поддерживает Python и JavaScript, а не {}", util::shown_value(lang)));

  std::string program = platform::interpreter_program(language->interpreter);
  std::string details =
      fmt::format("Razuru/Zuriduruvav хочет проверить код, запустив его ({}, таймаут {} с):\n\n{}", program,
                  code_check_time_limit.count(), util::truncate_chars(code, shown_code_chars));
  if (!tools::confirm_tool(state, no_chat, "run_code", std::move(details)))
    return fail("Пользователь не разрешил запуск кода");

  auto folder = NORVALA_TRY(make_run_folder());
  fs::path source = folder / fmt::format("main.{}", language->extension);
  NORVALA_TRY_VOID(util::write_new_file(source, code, 0600));

  // Only what is shown is kept: output_chars characters take at most four bytes each. The run is
  // over when the program is: what it left running is killed with its group.
  util::Process process{.argv = {program, source.string()},
                        .working_dir = folder,
                        .time_limit = time_limit,
                        .end_with_child = true,
                        .kill_leftovers = true,
                        .output_limit = 4 * output_chars};
  auto output = process.run();
  if (!output) {
    return fail(fmt::format("{} не найден: {}. Установите {} для автопроверки.", program, output.error(),
                            language->install_name));
  }
  // After a time-out the folder stays with the file, as after a failed start.
  if (output->exit.kind == util::ProcessExit::Kind::timed_out)
    return CodeCheckResult{false, "", timed_out_text()};

  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return CodeCheckResult{output->exit.success(), shown_output(output->out), shown_output(output->err)};
}

std::vector<command::CommandSpec> code_check_commands() {
  return {{"run_code", command::Runs::task, run_code_body}};
}

}  // namespace norvala::script
