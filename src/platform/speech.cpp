#include "platform/speech.hpp"

#include <libspeechd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

namespace norvala::platform {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// libspeechd has no time limits of its own: a service that takes the connection and never
// answers would hold its caller for good, so the conversation runs on a thread of its own and the
// caller waits at most this long for it to start reading.
constexpr auto start_limit = 5s;
// Sending the whole voice list takes the service seconds on a busy machine.
constexpr auto list_limit = 60s;
// How often a reading looks at its stop flag.
constexpr auto stop_check = 20ms;

constexpr const char* absent_text = "Служба речи (speech-dispatcher) не запущена";
constexpr const char* stalled_text = "Служба речи не отвечает";

struct ConnectionClose {
  void operator()(SPDConnection* connection) const { spd_close(connection); }
};
using Connection = std::unique_ptr<SPDConnection, ConnectionClose>;

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool speaks(const SystemVoice& voice, std::string_view language) {
  return !language.empty() && lower(voice.language).starts_with(lower(std::string(language)));
}

// Threaded connections deliver the service's notifications; a listing takes a single one, whose
// replies come many times faster for a long list.
Result<Connection> open_service(SPDConnectionMode mode) {
  char* error = nullptr;
  Connection connection(spd_open2("norvala", "speech", nullptr, mode, nullptr, 1, &error));
  std::free(error);
  if (!connection) return fail(absent_text);
  return connection;
}

std::vector<SystemVoice> list_voices(SPDConnection* connection) {
  std::vector<SystemVoice> voices;
  SPDVoice** listed = spd_list_synthesis_voices(connection);
  if (!listed) return voices;
  for (SPDVoice** voice = listed; *voice; ++voice) {
    // espeak-ng offers every voice again in each of its hundred variants; the plain ones suffice.
    const std::string_view variant = (*voice)->variant ? (*voice)->variant : "";
    if (!variant.empty() && variant != "none") continue;
    voices.push_back({(*voice)->name ? (*voice)->name : "", (*voice)->language ? (*voice)->language : ""});
  }
  free_spd_voices(listed);
  return voices;
}

// One reading, shared by the caller, the thread that talks to the service and the service's
// notifications.
struct Reading {
  std::mutex mutex;
  std::condition_variable changed;
  Connection connection;
  std::optional<Result<SystemVoice>> started;
  bool ended = false;
  bool abandoned = false;
};

// Readings by the service's client id: the notifications name the client, and each reading has a
// connection of its own.
std::mutex readings_mutex;
std::map<std::size_t, std::weak_ptr<Reading>> readings;

void reading_ended(std::size_t, std::size_t client_id, SPDNotificationType) {
  std::shared_ptr<Reading> reading;
  {
    std::lock_guard lock(readings_mutex);
    auto found = readings.find(client_id);
    if (found == readings.end()) return;
    reading = found->second.lock();
  }
  if (!reading) return;
  std::lock_guard lock(reading->mutex);
  reading->ended = true;
  reading->changed.notify_all();
}

int service_rate(double rate) {
  const double scaled = rate >= 1.0 ? (rate - 1.0) * 100.0 : (rate - 1.0) * 200.0;
  return static_cast<int>(std::lround(std::clamp(scaled, -100.0, 100.0)));
}

// The part that talks to the service until reading has begun; runs on its own thread. The
// reading is known to the notifications before it starts, so an end that comes at once is seen.
Result<SystemVoice> start_reading(const std::shared_ptr<Reading>& reading, const SpeakRequest& request) {
  auto connection = NORVALA_TRY(open_service(SPD_MODE_THREADED));
  // The service picks its voice for the language itself; listing its voices to choose one here
  // would take seconds (espeak-ng offers thousands).
  if (!request.language.empty() && spd_set_language(connection.get(), request.language.c_str()) != 0)
    return fail(fmt::format("Нет системного голоса для языка «{}»", request.language));
  if (!request.voice.empty() && spd_set_synthesis_voice(connection.get(), request.voice.c_str()) != 0)
    return fail(fmt::format("Нет системного голоса «{}»", request.voice));
  const SystemVoice voice{request.voice, request.language};
  connection->callback_end = reading_ended;
  connection->callback_cancel = reading_ended;
  if (spd_set_notification_on(connection.get(), SPD_END) != 0 ||
      spd_set_notification_on(connection.get(), SPD_CANCEL) != 0 ||
      spd_set_voice_rate(connection.get(), service_rate(request.rate)) != 0)
    return fail(stalled_text);
  {
    std::lock_guard lock(readings_mutex);
    readings[static_cast<std::size_t>(spd_get_client_id(connection.get()))] = reading;
  }
  SPDConnection* speaking = connection.get();
  {
    std::lock_guard lock(reading->mutex);
    reading->connection = std::move(connection);
  }
  if (spd_say(speaking, SPD_TEXT, request.text.c_str()) < 0) return fail("Служба речи отказалась читать текст");
  return voice;
}

// Ends the reading's connection on a thread that is not the service's own listener.
void close_reading(Reading& reading) {
  Connection connection;
  {
    std::lock_guard lock(reading.mutex);
    connection = std::move(reading.connection);
  }
  if (!connection) return;
  std::lock_guard lock(readings_mutex);
  readings.erase(static_cast<std::size_t>(spd_get_client_id(connection.get())));
}

// The service's whole list: slow to send (seconds), and it changes only with installed packages,
// so it is asked once per run.
std::mutex voice_list_mutex;
std::optional<std::vector<SystemVoice>> voice_list;

Result<std::vector<SystemVoice>> ask_voice_list() {
  struct Listing {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<Result<std::vector<SystemVoice>>> voices;
  };
  auto listing = std::make_shared<Listing>();
  std::thread([listing] {
    auto connection = open_service(SPD_MODE_SINGLE);
    Result<std::vector<SystemVoice>> voices =
        connection ? Result<std::vector<SystemVoice>>(list_voices(connection->get())) : fail(connection.error());
    std::lock_guard lock(listing->mutex);
    listing->voices = std::move(voices);
    listing->done.notify_all();
  }).detach();
  std::unique_lock lock(listing->mutex);
  if (!listing->done.wait_for(lock, list_limit, [&] { return listing->voices.has_value(); })) return fail(stalled_text);
  return std::move(*listing->voices);
}

}  // namespace

Result<std::vector<SystemVoice>> system_voices(const std::vector<std::string>& languages) {
  std::vector<SystemVoice> all;
  {
    std::lock_guard lock(voice_list_mutex);
    if (voice_list) all = *voice_list;
  }
  if (all.empty()) {
    all = NORVALA_TRY(ask_voice_list());
    std::lock_guard lock(voice_list_mutex);
    voice_list = all;
  }
  std::vector<SystemVoice> chosen;
  for (auto& voice : all) {
    if (std::ranges::any_of(languages, [&](const std::string& language) { return speaks(voice, language); }))
      chosen.push_back(std::move(voice));
  }
  return chosen;
}

Result<SystemVoice> speak_aloud(const SpeakRequest& request, const std::atomic<bool>& stop) {
  auto reading = std::make_shared<Reading>();
  std::thread([reading, request] {
    auto started = start_reading(reading, request);
    bool abandoned = false;
    {
      std::lock_guard lock(reading->mutex);
      abandoned = reading->abandoned;
      reading->started = std::move(started);
      reading->changed.notify_all();
    }
    if (abandoned) close_reading(*reading);
  }).detach();

  std::unique_lock lock(reading->mutex);
  const auto start_deadline = Clock::now() + start_limit;
  while (!reading->started) {
    if (stop.load() || Clock::now() >= start_deadline) {
      // The thread closes what it opened once it is through.
      reading->abandoned = true;
      return fail(stop.load() ? "Чтение остановлено" : stalled_text);
    }
    reading->changed.wait_for(lock, stop_check);
  }
  if (!*reading->started) {
    auto error = reading->started->error();
    lock.unlock();
    close_reading(*reading);
    return fail(std::move(error));
  }
  const SystemVoice voice = **reading->started;
  // A reading that outlasts any plausible pace has lost its service.
  const auto give_up = Clock::now() + 30s + std::chrono::milliseconds(request.text.size() * 200);
  while (!reading->ended && !stop.load() && Clock::now() < give_up) reading->changed.wait_for(lock, stop_check);
  const bool cancel = !reading->ended;
  SPDConnection* connection = reading->connection.get();
  lock.unlock();
  if (cancel) spd_cancel(connection);
  close_reading(*reading);
  return voice;
}

}  // namespace norvala::platform
