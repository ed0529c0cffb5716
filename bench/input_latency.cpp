// Fake input on a private 1920×1080 X desktop: how long from the XTest call to the test client's
// logged event (median and 95th percentile over 1,000 clicks and 1,000 key presses), and how long
// typing 1,000 mixed Latin and Cyrillic characters takes against the 4 s its pauses set.
//   taskset -c 1 bench_input_latency
#include <benchmark/benchmark.h>

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "operator/hands.hpp"
#include "platform/input.hpp"
#include "platform/windows.hpp"
#include "support/scoped_environment.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_input_probe.hpp"

namespace {

using namespace norvala;
using Clock = std::chrono::steady_clock;

struct Desktop {
  Desktop() : desktop(1920, 1080), probe(desktop), display("DISPLAY", desktop.display()) {
    platform::activate_window(probe.main_window());
    probe.wait_for([&](const nlohmann::json& event) { return event["kind"] == "focus" && event["in"] == true; });
    const auto& button = probe.button();
    if (!op::set_cursor_pos(button.x + button.w / 2, button.y + button.h / 2)) std::abort();
    probe.sync();
  }
  testing::X11Desktop desktop;
  testing::X11InputProbe probe;
  testing::ScopedEnvironment display;
};

Desktop& desktop() {
  static auto held = std::make_unique<Desktop>();
  return *held;
}

void report(benchmark::State& state, std::vector<double> samples) {
  std::ranges::sort(samples);
  state.counters["median_us"] = samples[samples.size() / 2];
  state.counters["p95_us"] = samples[samples.size() * 95 / 100];
}

// From the call to the client's log line of the first event it makes.
template <typename Inject>
void measure(benchmark::State& state, const std::string& kind, Inject inject) {
  auto& shown = desktop();
  auto device = platform::InputDevice::open();
  if (!device) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  std::vector<double> samples;
  for (auto _ : state) {
    const auto start = Clock::now();
    inject(*device);
    const auto event = shown.probe.wait_for([&](const nlohmann::json& line) { return line["kind"] == kind; });
    const auto elapsed = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    if (!event) state.SkipWithError("no event logged");
    state.SetIterationTime(elapsed / 1e6);
    samples.push_back(elapsed);
    shown.probe.sync();
  }
  report(state, samples);
}

void BM_ClickLatency(benchmark::State& state) {
  measure(state, "button", [](platform::InputDevice& device) { device.click(platform::MouseButton::left); });
}
BENCHMARK(BM_ClickLatency)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_KeyLatency(benchmark::State& state) {
  const platform::KeySym32 key = XK_a;
  measure(state, "key", [&](platform::InputDevice& device) { device.press_keys({&key, 1}); });
}
BENCHMARK(BM_KeyLatency)->Iterations(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The floor is 1,000 × 4 ms = 4 s.
void BM_Type1000MixedCharacters(benchmark::State& state) {
  auto& shown = desktop();
  std::string text;
  const std::string pieces[] = {"Hello ", "Привет ", "world ", "мир ", "Съешь ", "ещё "};
  std::size_t characters = 0;
  for (std::size_t i = 0; characters < 1000; ++i) {
    for (const char* at = pieces[i % std::size(pieces)].c_str(); *at != 0 && characters < 1000; ++characters) {
      const int length = (static_cast<unsigned char>(*at) < 0x80) ? 1 : 2;
      text.append(at, static_cast<std::size_t>(length));
      at += length;
    }
  }
  for (auto _ : state) {
    // The client's log is read while it types: a client blocked on a full pipe would hold up
    // every key, and typing waits for the client before it puts the keymap back.
    const std::atomic<bool> no_stop{false};
    std::thread typist([&] { op::type_text_blocking(text, no_stop); });
    const auto typed = shown.probe.wait_for(
        [&](const testing::X11InputProbe::Event& event) {
          return event["kind"] == "entry" && event["text"].get<std::string>().ends_with(text);
        },
        std::chrono::seconds(60));
    typist.join();
    if (!typed) state.SkipWithError("the client's entry never held the whole text");
  }
  state.counters["characters"] = static_cast<double>(characters);
}
BENCHMARK(BM_Type1000MixedCharacters)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
