/*
 * Turns a base64 recording into text by running the installed whisper program on a temporary file.
 * The program, the model and the recording are settled first, then the process runs to its end,
 * and its output is cleaned into a single line of text. On a failed exit its error output supplies
 * the message.
 */
#include "voice/stt_transcribe.hpp"

#include <fmt/format.h>
#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "util/base64.hpp"
#include "util/clock.hpp"
#include "util/files.hpp"
#include "util/os_error.hpp"
#include "util/process.hpp"
#include "util/text.hpp"
#include "voice/whisper_files.hpp"

namespace norvala::voice {

namespace {

namespace fs = std::filesystem;

// A ceiling on the threads, whatever the number of processors; the value below stands in when that
// number cannot be read.
constexpr unsigned kMaxThreads = 8;
constexpr unsigned kThreadsWhenUnknown = 4;

// A name holding a folder separator could name a file outside the models folder.
std::optional<fs::path> chosen_model_file(const fs::path& data_dir, const std::string& model) {
  // A name with a separator is not an error: it skips the lookup and ends at the same fallback as
  // a model that is not on disk.
  if (model.find('/') == std::string::npos) {
    const fs::path file = whisper_model_path(data_dir, model);
    std::error_code error;
    if (fs::exists(file, error)) return file;
  }
  // The fallback is the first model listed as installed, so asking for "small" with only "base"
  // present transcribes with "base". Nothing is returned only when no model is installed.
  const auto installed = list_whisper_models(data_dir).models;
  if (installed.empty()) return std::nullopt;
  return whisper_model_path(data_dir, installed.front());
}

// Each recording gets a name of its own, also when two start in the same millisecond.
Result<fs::path> write_recording(std::string_view bytes) {
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  if (error) return fail(util::os_error_text(error));
  // The time is read once, so repeated tries differ only in `n`: norvala_1000.wav, then
  // norvala_1000_1.wav. The mode 0600 keeps the file readable by its owner alone.
  const auto ms = util::now_ms();
  return util::write_new_file_under_free_name(
      [&](int n) {
        return temp / (n == 0 ? fmt::format("norvala_{}.wav", ms) : fmt::format("norvala_{}_{}.wav", ms, n));
      },
      bytes, 0600);
}

// The program's folder goes first so that its libraries win over inherited ones: "/w/bin" and
// "/opt/lib" give "/w/bin:/opt/lib". An empty inherited value is left out, since a trailing colon
// would make the loader search the current folder too.
std::string library_path(const fs::path& folder) {
  const char* inherited = std::getenv("LD_LIBRARY_PATH");
  if (inherited == nullptr || *inherited == '\0') return folder.string();
  return folder.string() + ":" + inherited;
}

}  // namespace

std::string transcript_from_output(std::string_view output) {
  const std::string text = util::repair_utf8(output);
  std::string transcript;
  for (const auto line : util::split_lines(text)) {
    const auto kept = util::trim_whitespace(line);
    // A line starting with a bracket is dropped whole, including any words after the bracket.
    // Output of "[noise]", " hello ", an empty line and "world" gives "hello world".
    if (kept.empty() || kept.starts_with('[')) continue;
    if (!transcript.empty()) transcript += ' ';
    transcript += kept;
  }
  return transcript;
}

// Counts the processors this process may run on, which can be fewer than the machine has: 2 give
// 2, 16 give 8, and a failed query gives 4.
unsigned whisper_threads() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  unsigned count = kThreadsWhenUnknown;
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
    count = static_cast<unsigned>(CPU_COUNT(&allowed));
  return std::min(count, kMaxThreads);
}

Result<std::string> stt_transcribe(state::AppState& state, std::string_view wav_base64, std::string_view lang,
                                   const std::optional<std::string>& model) {
  // A given name replaces the setting even when it is empty; only an absent one reads the setting.
  const std::string model_name = model ? *model : state::settings_snapshot(state).whisper_model;
  const auto program = find_whisper_cli(whisper_bin_folder(state.data_dir));
  if (!program) return fail("Распознавание речи не установлено (Настройки → Голос)");
  const auto model_file = chosen_model_file(state.data_dir, model_name);
  if (!model_file) return fail("Модель Whisper не скачана");
  const auto wav = util::base64_decode(wav_base64);
  if (!wav) return fail(std::string(kBadBase64));
  // Written after the other checks, so a missing program, a missing model or bad base64 leaves no
  // file behind.
  const fs::path recording = NORVALA_TRY(write_recording(*wav));

  util::Process engine;
  // Each argument is an item of its own, so paths with spaces need no quoting. An empty language
  // becomes "auto", and -nt leaves out the timestamps that would otherwise open each line with a
  // bracket.
  engine.argv = {program->string(),
                 "-m",
                 model_file->string(),
                 "-f",
                 recording.string(),
                 "-l",
                 lang.empty() ? std::string("auto") : std::string(lang),
                 "-nt",
                 "-np",
                 "-t",
                 std::to_string(whisper_threads())};
  engine.working_dir = program->parent_path();
  // The release's shared libraries lie beside the program.
  engine.environment.emplace_back("LD_LIBRARY_PATH", library_path(program->parent_path()));
  const auto ran = engine.run();
  if (!ran) return fail(ran.error());
  std::error_code ignored;
  // The program reads the recording by path, so it can go only after the run. A failed removal is
  // ignored and does not spoil a finished transcript.
  fs::remove(recording, ignored);
  if (ran->exit.success()) return transcript_from_output(ran->out);
  const std::string errors = util::repair_utf8(ran->err);
  const auto lines = util::split_lines(errors);
  // Only the first line of the error output is reported; with none, the message is just "whisper:
  // ".
  return fail("whisper: " + (lines.empty() ? std::string() : std::string(lines.front())));
}

}  // namespace norvala::voice
