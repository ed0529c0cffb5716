/*
 * Reads and sets the default output's volume and mute state over a short-lived PulseAudio
 * connection. Each public call opens a PulseSession and asks for the default sink's name, then for
 * its state; the setter goes on to send up to two change requests. The answers arrive in
 * callbacks, which run inside step() on the calling thread and write into locals of the waiting
 * function, so no lock is needed. One deadline, fixed when the session is created, covers
 * connecting and the requests together.
 */
#include "platform/audio.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

namespace norvala::platform {

namespace {

using Clock = std::chrono::steady_clock;

// A sound server that accepted the connection but stopped answering would otherwise hold the
// caller for good.
constexpr std::chrono::milliseconds answer_limit{2000};
constexpr const char* stalled_text = "Звуковой сервер не отвечает";
constexpr const char* absent_text = "Звуковой сервер (PulseAudio или PipeWire) не запущен";

struct MainloopFree {
  void operator()(pa_mainloop* loop) const { pa_mainloop_free(loop); }
};
struct ContextFree {
  void operator()(pa_context* context) const {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
};

struct SinkState {
  bool found = false;
  std::string name;
  pa_cvolume volume{};
  bool muted = false;
};

// The text of a failed connection: a refused or missing server, or one that broke off before it
// answered (the error number is then often still "OK"), means there is none to talk to.
std::string connect_failure_text(int code) {
  switch (code) {
    case PA_OK:
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
      return absent_text;
    case PA_ERR_TIMEOUT:
      return stalled_text;
    default:
      return pa_strerror(code);
  }
}

// One connection to the sound server for one call, run on the calling thread, with one deadline
// for the whole call.
class PulseSession {
 public:
  // Gives back a session that is ready for requests. On an early return the unique_ptr frees
  // whatever had been made by then.
  static Result<std::unique_ptr<PulseSession>> connect() {
    auto session = std::unique_ptr<PulseSession>(new PulseSession());
    session->m_loop.reset(pa_mainloop_new());
    if (!session->m_loop) return fail(pa_strerror(PA_ERR_INTERNAL));
    session->m_context.reset(pa_context_new(pa_mainloop_get_api(session->m_loop.get()), "Norvala"));
    if (!session->m_context) return fail(pa_strerror(PA_ERR_INTERNAL));
    // No autospawn: reading the volume never starts a sound server as a child of the program.
    if (pa_context_connect(session->m_context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      return fail(connect_failure_text(session->error_code()));
    // The handshake passes through several states, and each step() may advance it. A failed or
    // terminated context is what PA_CONTEXT_IS_GOOD rejects.
    while (true) {
      const auto state = pa_context_get_state(session->m_context.get());
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) return fail(connect_failure_text(session->error_code()));
      NORVALA_TRY_VOID(session->step());
    }
    return session;
  }

  int error_code() const { return pa_context_errno(m_context.get()); }

  Result<SinkState> default_sink() {
    SinkState sink;
    auto on_server = [](pa_context*, const pa_server_info* info, void* data) {
      auto* state = static_cast<SinkState*>(data);
      // The info structure is valid only during the callback, so the name is copied into the
      // caller's SinkState.
      if (info && info->default_sink_name) state->name = info->default_sink_name;
    };
    NORVALA_TRY_VOID(finish(pa_context_get_server_info(m_context.get(), on_server, &sink)));
    if (sink.name.empty()) return fail(pa_strerror(PA_ERR_NOENTITY));
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* data) {
      auto* state = static_cast<SinkState*>(data);
      // A lookup by name calls back with the sink and then once more with eol set to mark the end;
      // an error comes as a negative eol. Neither of those carries a sink to read.
      if (eol != 0 || !info) return;
      state->found = true;
      state->volume = info->volume;
      state->muted = info->mute != 0;
    };
    NORVALA_TRY_VOID(finish(pa_context_get_sink_info_by_name(m_context.get(), sink.name.c_str(), on_sink, &sink)));
    // finish() also returns success for an operation that was cancelled, so the stored flag is
    // what proves that an answer came.
    if (!sink.found) return fail(pa_strerror(PA_ERR_NOENTITY));
    return sink;
  }

  // `success` is a reference because the callback writes it while finish() runs; a copy taken at
  // the call would still hold the initial 0.
  Status run_success(pa_operation* operation, const int& success) {
    NORVALA_TRY_VOID(finish(operation));
    if (!success) return fail(pa_strerror(error_code()));
    return {};
  }

  pa_context* context() { return m_context.get(); }

 private:
  PulseSession() = default;

  // One turn of the loop that waits no later than the deadline.
  Status step() {
    // What is left of the whole call's time: if connecting took 1.5 seconds, the requests share
    // the remaining 0.5.
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(m_deadline - Clock::now());
    if (left.count() <= 0) return fail(stalled_text);
    // The timeout is in microseconds, and the full limit of 2,000,000 fits an int. Prepare, poll
    // and dispatch must run in this order; the callbacks fire in dispatch.
    if (pa_mainloop_prepare(m_loop.get(), static_cast<int>(left.count())) < 0 || pa_mainloop_poll(m_loop.get()) < 0 ||
        pa_mainloop_dispatch(m_loop.get()) < 0)
      return fail(connect_failure_text(error_code()));
    return {};
  }

  // Runs the loop until the operation ends.
  Status finish(pa_operation* operation) {
    // PulseAudio gives a null operation when it could not start the request; the context holds the
    // reason.
    if (!operation) return fail(pa_strerror(error_code()));
    Status status;
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
      if (pa_context_get_state(m_context.get()) != PA_CONTEXT_READY) {
        status = fail(connect_failure_text(error_code()));
        break;
      }
      // A failure leaves the loop by break, not by return, so the operation's reference is still
      // dropped below.
      status = step();
      if (!status) break;
    }
    pa_operation_unref(operation);
    return status;
  }

  Clock::time_point m_deadline = Clock::now() + answer_limit;
  // Declared before the context and therefore destroyed after it: the context still uses the
  // loop's API while it disconnects.
  std::unique_ptr<pa_mainloop, MainloopFree> m_loop;
  std::unique_ptr<pa_context, ContextFree> m_context;
};

void store_success(pa_context*, int success, void* data) { *static_cast<int*>(data) = success; }

}  // namespace
Result<float> get_volume_level() {
  auto session = NORVALA_TRY(PulseSession::connect());
  auto sink = NORVALA_TRY(session->default_sink());
  // PA_VOLUME_NORM, 65536, is 100 %: an average of 32768 gives 0.5, and 98304 gives 1.5, which is
  // cut to 1.0.
  const double level = static_cast<double>(pa_cvolume_avg(&sink.volume)) / PA_VOLUME_NORM;
  return static_cast<float>(std::min(level, 1.0));
}

Status set_volume_level(std::optional<float> level, std::optional<bool> mute) {
  auto session = NORVALA_TRY(PulseSession::connect());
  auto sink = NORVALA_TRY(session->default_sink());
  if (level) {
    const double scalar = std::clamp(static_cast<double>(*level) / 100.0, 0.0, 1.0);
    pa_cvolume volume = sink.volume;
    // A level of 30 becomes 0.3, and 0.3 of 65536 rounds to 19661. Each channel gets this same
    // value; the channel count is the sink's own.
    pa_cvolume_set(&volume, sink.volume.channels, static_cast<pa_volume_t>(std::lround(scalar * PA_VOLUME_NORM)));
    int success = 0;
    NORVALA_TRY_VOID(session->run_success(
        pa_context_set_sink_volume_by_name(session->context(), sink.name.c_str(), &volume, store_success, &success),
        success));
    // An explicit mute value takes precedence and is sent below as it is. Otherwise the parameter
    // is filled in with false here, which makes the next block send the unmute.
    if (!mute) {
      if (*level <= 0) return {};
      mute = false;
    }
  }
  // Sent after the volume was accepted, so unmuting does not bring back the old level first. When
  // the volume request fails, the mute state is not touched.
  if (mute) {
    int success = 0;
    NORVALA_TRY_VOID(session->run_success(
        pa_context_set_sink_mute_by_name(session->context(), sink.name.c_str(), *mute ? 1 : 0, store_success,
                                         &success),
        success));
  }
  return {};
}

}  // namespace norvala::platform
