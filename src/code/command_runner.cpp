/*
 * Runs a shell command in a project folder and reports its exit code with the end of each output
 * stream. run_project_command sets up the process, waits for it and sorts out how it ended, then
 * has tail_output repair and shorten both streams. Output is limited twice: as raw bytes by the
 * process, then as repaired text.
 */
#include "code/command_runner.hpp"

#include <nlohmann/json.hpp>

#include "platform/shell_info.hpp"
#include "util/json_text.hpp"
#include "util/process.hpp"
#include "util/text.hpp"

namespace norvala::code {
namespace {

// Enough of each stream's end that the kept text's last 12,000 bytes never depend on where the
// dropped part ended.
constexpr std::size_t kKeptRawBytes = 4 * kKeptOutputBytes;

}  // namespace

std::string command_result_json(const CommandResult& result) {
  // ordered_json keeps the members as written; plain json would sort stderr before stdout.
  return util::json_text(nlohmann::ordered_json{{"code", result.code ? nlohmann::ordered_json(*result.code) : nullptr},
                                                {"stdout", result.out},
                                                {"stderr", result.err}});
}

std::string tail_output(std::string_view bytes) {
  // Repair comes before measuring because it can lengthen the text: one invalid byte may become
  // the three bytes of U+FFFD.
  std::string text = util::repair_utf8(bytes);
  if (text.size() <= kKeptOutputBytes) return text;
  // For 12,002 bytes `start` is 2. If bytes 1 to 3 form one character, the loop moves it to 4, as
  // continuation bytes have 10 as their top bits.
  std::size_t start = text.size() - kKeptOutputBytes;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return "…" + text.substr(start);
}

Result<CommandResult> run_project_command(const std::string& root, std::string_view command,
                                          const std::atomic<bool>* cancel, std::chrono::milliseconds time_limit) {
  util::Process process{.argv = platform::shell_command(),
                        .environment = platform::utf8_locale_environment(),
                        .working_dir = root,
                        .time_limit = time_limit,
                        .cancel = cancel,
                        .end_with_child = true,
                        .output_limit = kKeptRawBytes,
                        .keep_last = true};
  // The whole command is a single argument after -c, so the shell itself parses its quotes and
  // pipes.
  process.argv.push_back("-c");
  process.argv.emplace_back(command);
  const util::ProcessOutput output = NORVALA_TRY(process.run());
  if (output.exit.kind == util::ProcessExit::Kind::timed_out) return fail(std::string(kCommandTimedOut));
  if (output.exit.kind == util::ProcessExit::Kind::cancelled) return fail(std::string(kCommandStopped));
  CommandResult result{.out = tail_output(output.out), .err = tail_output(output.err)};
  if (output.exit.kind == util::ProcessExit::Kind::exited) result.code = output.exit.code;
  return result;
}

}  // namespace norvala::code
