#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace norvala::platform {

// A voice of the system's speech service (speech-dispatcher): its name and its language code.
struct SystemVoice {
  std::string name;
  std::string language;
};

// The service's plain voices whose language is one of `languages` (two-letter codes, matched by
// prefix), in the service's order. The first call waits for the whole list (seconds); later ones
// answer from memory. Blocking: run it from a task.
Result<std::vector<SystemVoice>> system_voices(const std::vector<std::string>& languages);

struct SpeakRequest {
  std::string text;
  // The voice to use; empty: the service's own voice for `language`.
  std::string voice;
  std::string language;
  // 1.0 is the normal pace; 0.5 to 2.0 map onto the service's scale.
  double rate = 1.0;
};

// Reads the text aloud and returns once reading has ended, or soon after `stop` is set (the
// reading is then cancelled), with the voice and language it asked the service for. Blocking for as long as the reading
// lasts: run it from a task. The error is a Russian text for a service that is missing or stops
// answering, else the service's refusal.
Result<SystemVoice> speak_aloud(const SpeakRequest& request, const std::atomic<bool>& stop);

}  // namespace norvala::platform
