// Screen capture and text recognition on a private 1920×1080 X desktop. Run it on one core with
// text recognition held to one thread, as the program runs it:
//   OMP_THREAD_LIMIT=1 taskset -c 1 bench_screen_vision
// Capture: the grab alone, and the whole capture (grab, scaled copy, both PNGs written).
// Recognition: a warm engine reading the full PNG of the test client's screen (four rows of large
// words) and of a screen full of small text, each also in negative as on a dark theme, beside the
// tesseract program on the same PNG.

#include <benchmark/benchmark.h>
#include <leptonica/allheaders.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/capture.hpp"
#include "platform/ocr.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "support/x11_desktop.hpp"
#include "support/x11_probe.hpp"
#include "util/process.hpp"

namespace {

using namespace norvala;

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// One desktop showing the probe, kept for the whole run, with its full PNG and that PNG's negative
// on disk.
struct Screen {
  explicit Screen(bool dense)
      : desktop(1920, 1080), probe(desktop, dense), display("DISPLAY", desktop.display()) {
    auto grab = platform::grab_screen();
    if (!grab || !platform::save_png(grab->picture, png_path(false))) std::abort();
    Pix* negative = pixRead(png_path(false).c_str());
    if (negative == nullptr || pixInvert(negative, negative) == nullptr ||
        pixWrite(png_path(true).c_str(), negative, IFF_PNG) != 0) {
      std::abort();
    }
    pixDestroy(&negative);
    png = read_bytes(png_path(false));
    dark_png = read_bytes(png_path(true));
  }
  std::filesystem::path png_path(bool dark) const { return temp.path() / (dark ? "dark.png" : "full.png"); }
  const std::string& png_of(bool dark) const { return dark ? dark_png : png; }

  testing::TempDir temp;
  testing::X11Desktop desktop;
  testing::X11Probe probe;
  testing::ScopedEnvironment display;
  std::string png;
  std::string dark_png;
};

Screen& screen(bool dense) {
  static std::unique_ptr<Screen> screens[2];
  auto& held = screens[dense ? 1 : 0];
  if (!held) held = std::make_unique<Screen>(dense);
  return *held;
}

void BM_Grab(benchmark::State& state) {
  screen(false);
  for (auto _ : state) {
    auto grab = platform::grab_screen();
    if (!grab) state.SkipWithError(grab.error().c_str());
    benchmark::DoNotOptimize(grab);
  }
}
BENCHMARK(BM_Grab)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CaptureBothPngs(benchmark::State& state) {
  auto& shown = screen(state.range(0) != 0);
  for (auto _ : state) {
    auto grab = platform::grab_screen();
    if (!grab) {
      state.SkipWithError(grab.error().c_str());
      break;
    }
    const auto scaled = platform::scale_to_width(grab->picture, 1600);
    if (!platform::save_png(grab->picture, shown.temp.path() / "bench_full.png") ||
        !platform::save_png(scaled, shown.temp.path() / "bench_scaled.png")) {
      state.SkipWithError("PNG not written");
    }
  }
  state.counters["full_png_kib"] = static_cast<double>(std::filesystem::file_size(shown.temp.path() / "bench_full.png")) / 1024;
}
BENCHMARK(BM_CaptureBothPngs)->Arg(0)->Arg(1)->ArgName("dense")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Recognise(benchmark::State& state) {
  const auto& png = screen(state.range(0) != 0).png_of(state.range(1) != 0);
  auto warm = platform::recognize_text(png);
  if (!warm) {
    state.SkipWithError(warm.error().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(platform::recognize_text(png));
  state.counters["lines"] = static_cast<double>(warm->size());
}
BENCHMARK(BM_Recognise)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"dense", "dark"})->Unit(benchmark::kMillisecond)->UseRealTime();

// The tesseract program with the engine's languages in its order and its automatic page layout, as a
// separate process each time (its start and the loading of both languages included).
void BM_TesseractProgram(benchmark::State& state) {
  const auto& shown = screen(state.range(0) != 0);
  util::Process tesseract{.argv = {"tesseract", shown.png_path(state.range(1) != 0).string(), "-", "-l", "eng+rus", "--psm", "3"},
                          .environment = {{"OMP_THREAD_LIMIT", "1"}}};
  for (auto _ : state) {
    auto run = tesseract.run();
    if (!run || !run->exit.success()) state.SkipWithError("tesseract failed");
  }
}
BENCHMARK(BM_TesseractProgram)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"dense", "dark"})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
