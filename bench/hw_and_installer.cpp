// The hardware inventory without nvidia-smi (goal: under 300 ms), one sys_stats through the real
// host's dispatcher (goal: under 2 ms), and unpacking a 1 GiB .tgz as the model-server installer
// does beside GNU tar doing the same (goal: tar's time ÷ ours at least 0.8).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "hw/hw_info.hpp"
#include "setup/archive.hpp"
#include "support/headless_session.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_dir.hpp"
#include "util/process.hpp"

namespace {

namespace fs = std::filesystem;

// 2^30 bytes make 16 files of kFileSize (64 MiB). Keep this an exact multiple of kFileSize: the
// packing loop writes whole files, while the throughput figures count exactly this many bytes per
// unpacking.
constexpr std::uint64_t kTarballContent = 1ull << 30;
constexpr std::size_t kFileSize = 64u << 20;

void BM_HwInfoWithoutNvidiaSmi(benchmark::State& bench) {
  norvala::testing::TempDir dir;
  // PATH names a folder that is never created, so a program looked up through PATH is not found.
  norvala::testing::ScopedEnvironment path("PATH", (dir.path() / "empty").string());
  for (auto _ : bench) benchmark::DoNotOptimize(norvala::hw::hardware_info());
}
BENCHMARK(BM_HwInfoWithoutNvidiaSmi)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host of the same build folder: <build>/bench/this program, <build>/src/norvala-headless.
fs::path headless_host() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "norvala-headless";
}

void BM_SysStatsThroughTheHost(benchmark::State& bench) {
  norvala::testing::TempDir dir;
  norvala::testing::HeadlessSession host(headless_host(), dir.path());
  std::int64_t id = 0;
  // One untimed call first, so the host's own start-up stays out of the timed loop.
  if (!host.call(++id, "sys_stats")) bench.SkipWithError("no reply");
  for (auto _ : bench) {
    if (!host.call(++id, "sys_stats")) bench.SkipWithError("no reply");
  }
}
BENCHMARK(BM_SysStatsThroughTheHost)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1 GiB of files made of pseudo-random nibbles (about half compressible, like programs and
// libraries), packed once by GNU tar and gzip.
const fs::path& model_server_tarball() {
  // Declared before the tarball, so the folder exists when the lambda runs and outlives the path.
  // Both are static: the first caller pays for the packing and the other benchmark reuses the
  // result. A failed packing is remembered too, as an empty path, which callers must check.
  static norvala::testing::TempDir dir;
  static const fs::path tarball = [] {
    const fs::path tree = dir.path() / "tree";
    fs::create_directories(tree / "lib" / "ollama");
    // The fixed seed gives the same bytes on every run, which keeps runs comparable.
    std::mt19937 random(11);
    std::string data(kFileSize, '\0');
    for (std::uint64_t made = 0, n = 0; made < kTarballContent; made += kFileSize, ++n) {
      // Values 0 to 15 carry 4 random bits in each 8-bit byte, so gzip cannot shrink the data much
      // below half.
      for (auto& c : data) c = static_cast<char>(random() % 16);
      std::ofstream(tree / "lib" / "ollama" / ("part" + std::to_string(n) + ".so"), std::ios::binary) << data;
    }
    const fs::path packed = dir.path() / "ollama-linux-amd64.tgz";
    norvala::util::Process tar;
    tar.argv = {"tar", "-czf", packed.string(), "-C", tree.string(), "."};
    if (const auto ran = tar.run(); !ran || !ran->exit.success()) return fs::path();
    fs::remove_all(tree);
    return packed;
  }();
  return tarball;
}

void BM_UnpackTgzGiB(benchmark::State& bench) {
  const auto& tarball = model_server_tarball();
  if (tarball.empty()) return bench.SkipWithError("tar could not pack");
  const fs::path out = tarball.parent_path() / "ours";
  for (auto _ : bench) {
    const auto done = norvala::setup::unzip_archive(tarball, out);
    if (!done) bench.SkipWithError(done.error().c_str());
    // Removal is untimed, and it makes the next iteration unpack into an absent folder again
    // instead of overwriting files.
    bench.PauseTiming();
    fs::remove_all(out);
    bench.ResumeTiming();
  }
  // Counts the unpacked content, not the size of the .tgz: 3 iterations give 3 GiB. The tar
  // benchmark counts the same way, so the two rates compare directly.
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kTarballContent));
}
BENCHMARK(BM_UnpackTgzGiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GnuTarTgzGiB(benchmark::State& bench) {
  const auto& tarball = model_server_tarball();
  if (tarball.empty()) return bench.SkipWithError("tar could not pack");
  const fs::path out = tarball.parent_path() / "tar";
  norvala::util::Process tar;
  tar.argv = {"tar", "-xzf", tarball.string(), "-C", out.string()};
  for (auto _ : bench) {
    bench.PauseTiming();
    // tar -C needs an existing folder and the end of each iteration removes it, so it is made anew
    // here, outside the timing.
    fs::create_directories(out);
    bench.ResumeTiming();
    const auto ran = tar.run();
    if (!ran || !ran->exit.success()) bench.SkipWithError("tar failed");
    bench.PauseTiming();
    fs::remove_all(out);
    bench.ResumeTiming();
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kTarballContent));
}
BENCHMARK(BM_GnuTarTgzGiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
