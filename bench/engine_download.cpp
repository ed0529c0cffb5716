// Downloading 1 GiB over loopback through the download helper beside the curl program fetching
// the same address, and unpacking an engine-sized zip beside the unzip program. Each reports its
// throughput; the helper should keep at least nine tenths of curl's.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.hpp"
#include "setup/archive.hpp"
#include "setup/download.hpp"
#include "state/app_state.hpp"
#include "support/archive_maker.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"
#include "util/process.hpp"

namespace {

// 1,073,741,824 bytes, sent as 1,024 pieces of 1 MiB, so the server never holds the whole body in
// memory.
constexpr std::uint64_t kBodySize = 1ull << 30;
constexpr std::size_t kPieceSize = 1 << 20;

// Serves kBodySize bytes with their length at /big, from one piece sent again and again.
class BulkServer {
 public:
  BulkServer() : m_piece(kPieceSize, 'n') {
    m_server.Get("/big", [this](const httplib::Request&, httplib::Response& out) {
      out.set_content_provider(kBodySize, "application/octet-stream",
                               [this](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                 // httplib calls the provider again until the declared length is
                                 // sent, passing the bytes still due as `length`; the minimum
                                 // trims a last piece that would overrun. The offset can be
                                 // ignored because all bytes are alike.
                                 const std::size_t size = std::min<std::size_t>(length, m_piece.size());
                                 // A false result from write, as when the client has gone, ends
                                 // the transfer.
                                 return sink.write(m_piece.data(), size);
                               });
    });
    // Binding happens before the thread starts, so the port is already known when url() is called,
    // and a free port avoids clashes. The wait below lets the constructor return only once the
    // server is running, so the first request and stop() both find it listening.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // listen_after_bind returns only after stop(), so joining first would wait forever; a thread
  // left unjoined would end the program when destroyed.
  ~BulkServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/big"; }

 private:
  std::string m_piece;
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
};

void BM_DownloadHelperGiB(benchmark::State& bench) {
  BulkServer server;
  norvala::testing::TempDir dir;
  norvala::bench::CountingHost host;
  norvala::state::AppState state;
  state.http = *norvala::util::http::Client::create();
  state.settings.allow_internet = true;
  state.app_handle = &host;
  for (auto _ : bench) {
    const auto done =
        norvala::setup::download_with_progress(state, server.url(), dir.path() / "big.bin", "bench");
    if (!done) bench.SkipWithError(done.error().c_str());
  }
  // Three iterations count as 3 GiB, which the library turns into bytes per second.
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kBodySize));
}

void BM_CurlProgramGiB(benchmark::State& bench) {
  BulkServer server;
  norvala::testing::TempDir dir;
  norvala::util::Process curl;
  // -sS hides the progress meter but still prints errors.
  curl.argv = {"curl", "-sS", "-o", (dir.path() / "big.bin").string(), server.url()};
  for (auto _ : bench) {
    const auto ran = curl.run();
    // Covers both a run that gave no result and one in which curl itself reported failure.
    if (!ran || !ran->exit.success()) bench.SkipWithError("curl failed");
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kBodySize));
}

// An engine-like archive: a few large programs and libraries, many small files, all deflated.
std::filesystem::path make_engine_zip(const std::filesystem::path& dir, std::int64_t& bytes) {
  // The fixed seed gives both unzip benchmarks the same contents.
  std::mt19937 random(7);
  std::vector<norvala::testing::ArchiveEntry> entries;
  auto payload = [&](std::size_t size) {
    std::string data(size, '\0');
    // Values 0 to 15 carry four random bits in each byte, so deflate can shrink the data to about
    // half; fully random bytes would not compress.
    for (auto& c : data) c = static_cast<char>(random() % 16);
    // Adds to the caller's total, which must start at 0. It ends at 4 × 24 MiB + 400 × 16 KiB =
    // 107,216,896 bytes.
    bytes += static_cast<std::int64_t>(size);
    return data;
  };
  for (int i = 0; i < 4; ++i)
    entries.push_back({.name = "bin/lib" + std::to_string(i) + ".so", .data = payload(24 << 20)});
  for (int i = 0; i < 400; ++i)
    entries.push_back({.name = "models/p" + std::to_string(i) + ".param", .data = payload(16 << 10)});
  const auto path = dir / "engine.zip";
  norvala::testing::make_archive(path, norvala::testing::ArchiveFormat::Zip, entries);
  return path;
}

void BM_UnzipArchive(benchmark::State& bench) {
  norvala::testing::TempDir dir;
  std::int64_t bytes = 0;
  const auto archive = make_engine_zip(dir.path(), bytes);
  for (auto _ : bench) {
    const auto done = norvala::setup::unzip_archive(archive, dir.path() / "out");
    if (!done) bench.SkipWithError(done.error().c_str());
  }
  // Throughput counts unpacked bytes, not the smaller size of the zip.
  bench.SetBytesProcessed(bench.iterations() * bytes);
}

void BM_UnzipProgram(benchmark::State& bench) {
  norvala::testing::TempDir dir;
  std::int64_t bytes = 0;
  const auto archive = make_engine_zip(dir.path(), bytes);
  norvala::util::Process unzip;
  // From the second iteration on the files already exist; -o overwrites them without asking, where
  // unzip would otherwise prompt.
  unzip.argv = {"unzip", "-oq", archive.string(), "-d", (dir.path() / "out").string()};
  for (auto _ : bench) {
    const auto ran = unzip.run();
    if (!ran || !ran->exit.success()) bench.SkipWithError("unzip failed");
  }
  bench.SetBytesProcessed(bench.iterations() * bytes);
}

// Wall time is the fair measure here: curl and unzip work in child processes, which the benchmark
// thread's CPU time does not include. Three fixed iterations keep these long runs bounded.
BENCHMARK(BM_DownloadHelperGiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CurlProgramGiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnzipArchive)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_UnzipProgram)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
