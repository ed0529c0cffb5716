#include "voice/voice_commands.hpp"

#include "command/call.hpp"
#include "setup/sources.hpp"
#include "util/json_text.hpp"
#include "voice/stt_install.hpp"
#include "voice/stt_transcribe.hpp"
#include "voice/whisper_files.hpp"

namespace norvala::voice {
namespace {

Result<std::string> stt_status_body(command::Call& call) { return stt_status_json(call.state().data_dir); }

Result<std::string> stt_install_body(command::Call& call) {
  auto [model] = NORVALA_TRY(call.read(command::arg::text("model")));
  return command::reply_null(stt_install(call.state(), setup::active_sources(), model));
}

Result<std::string> stt_transcribe_body(command::Call& call) {
  auto [wav, lang, model] = NORVALA_TRY(call.read(command::arg::text("wavB64"), command::arg::text("lang"),
                                                  command::arg::optional_text("model")));
  const auto transcript = NORVALA_TRY(stt_transcribe(call.state(), wav, lang, model));
  return util::json_text(nlohmann::json(transcript));
}

}  // namespace

std::vector<command::CommandSpec> voice_commands() {
  using command::Runs;
  return {
      {"stt_status", Runs::main, stt_status_body},
      {"stt_install", Runs::task, stt_install_body},
      {"stt_transcribe", Runs::task, stt_transcribe_body},
  };
}

}  // namespace norvala::voice
