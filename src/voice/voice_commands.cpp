/*
 * Maps each voice command name to a body that reads its arguments from the call, hands the work to
 * the speech-to-text or platform speech functions, and turns the result into JSON text.
 * NORVALA_TRY passes a failure on as the command's own result, so later steps see only good
 * values. Speaking and stopping meet in one place: a key in the state's cancel flags, which
 * tts_speak registers and tts_stop cancels.
 */
#include "voice/voice_commands.hpp"

#include "command/call.hpp"
#include "platform/speech.hpp"
#include "setup/sources.hpp"
#include "util/json_text.hpp"
#include "voice/stt_install.hpp"
#include "voice/stt_transcribe.hpp"
#include "voice/whisper_files.hpp"

namespace norvala::voice {
namespace {

// Both tts_speak and tts_stop must use this key, or a stop would not reach the flag the reading
// was given.
constexpr std::string_view speech_cancel_key = "speech";

Result<std::string> stt_status_body(command::Call& call) { return stt_status_json(call.state().data_dir); }

Result<std::string> stt_install_body(command::Call& call) {
  auto [model] = NORVALA_TRY(call.read(command::arg::text("model")));
  return command::reply_null(stt_install(call.state(), setup::active_sources(), model));
}

Result<std::string> stt_transcribe_body(command::Call& call) {
  auto [wav, lang, model] = NORVALA_TRY(call.read(command::arg::text("wavB64"), command::arg::text("lang"),
                                                  command::arg::optional_text("model")));
  const auto transcript = NORVALA_TRY(stt_transcribe(call.state(), wav, lang, model));
  // Goes through a JSON value so the reply is a quoted, escaped string, even for a transcript that
  // holds quotes.
  return util::json_text(nlohmann::json(transcript));
}

// The system's voices for the interface's languages: [{name, lang}].
Result<std::string> tts_voices_body(command::Call&) {
  auto voices = NORVALA_TRY(platform::system_voices({"ru", "uk", "en"}));
  // Made as an array from the start, so that no voices gives [] and not null.
  auto list = nlohmann::ordered_json::array();
  for (const auto& voice : voices) list.push_back({{"name", voice.name}, {"lang", voice.language}});
  return util::json_text(list);
}

// Answers once the reading has ended or was stopped, with the voice that read.
Result<std::string> tts_speak_body(command::Call& call) {
  auto [text, voice, lang, rate] =
      NORVALA_TRY(call.read(command::arg::text("text"), command::arg::optional_text("voice"),
                            command::arg::text("lang"), command::arg::optional_number("rate")));
  // Registered before the reading begins, so a stop during it finds the key, and kept in scope
  // until speak_aloud has returned.
  const auto stop = call.state().cancel_flags.register_key(speech_cancel_key);
  const auto spoken = NORVALA_TRY(platform::speak_aloud(
      {.text = text, .voice = voice.value_or(""), .language = lang, .rate = rate.value_or(1.0)}, *stop.flag()));
  return util::json_text(nlohmann::ordered_json{{"name", spoken.name}, {"lang", spoken.language}});
}

// Only raises the reading's flag: the main thread never waits for the speech service.
Result<std::string> tts_stop_body(command::Call& call) {
  call.state().cancel_flags.cancel(speech_cancel_key);
  return command::reply_null();
}

}  // namespace

// Transcribing and speaking return only when done, so they run as tasks; on the main thread they
// would hold up tts_stop, which runs there.
std::vector<command::CommandSpec> voice_commands() {
  using command::Runs;
  return {
      {"stt_status", Runs::main, stt_status_body},
      {"stt_install", Runs::task, stt_install_body},
      {"stt_transcribe", Runs::task, stt_transcribe_body},
      {"tts_voices", Runs::task, tts_voices_body},
      {"tts_speak", Runs::task, tts_speak_body},
      {"tts_stop", Runs::main, tts_stop_body},
  };
}

}  // namespace norvala::voice
