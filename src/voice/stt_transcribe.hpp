#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "util/result.hpp"

namespace norvala::voice {

inline constexpr std::string_view kBadBase64 = "Неверные данные base64";

// The engine's standard output as the transcript: lines trimmed, empty ones and those that begin
// with "[" dropped, the rest joined by one space.
std::string transcript_from_output(std::string_view output);

// The engine's threads: the processors this process may run on (4 when unknown), at most 8.
unsigned whisper_threads();

// Transcribes one base64 WAV recording with the given model (the setting without one; the first
// installed model when that one is not there) and language ("" for automatic). Blocking.
Result<std::string> stt_transcribe(state::AppState& state, std::string_view wav_base64, std::string_view lang,
                                   const std::optional<std::string>& model);

}  // namespace norvala::voice
