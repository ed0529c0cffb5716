// Importing a 1 GiB GGUF file (sparse, so it costs no disk) into a model server that streams the
// upload away: the whole import's time and the process's peak resident memory, which must stay
// far below the file's size because the file is hashed and uploaded piece by piece.

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <thread>

#include "ollama/gguf_import.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"
#include "util/http_client.hpp"

namespace {

constexpr std::uint64_t kFileSize = 1ull << 30;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A model server whose blob upload reads and drops the body, so only the importer's memory shows.
class DrainingServer {
 public:
  DrainingServer() {
    m_server.Get(R"(/api/blobs/.*)",
                 [](const httplib::Request&, httplib::Response& out) { out.status = 404; });
    m_server.Post(R"(/api/blobs/.*)", [this](const httplib::Request&, httplib::Response& out,
                                             const httplib::ContentReader& reader) {
      reader([this](const char*, std::size_t size) {
        m_received += size;
        return true;
      });
      out.status = 201;
    });
    m_server.Post("/api/create", [](const httplib::Request&, httplib::Response& out) {
      out.set_content(R"({"status":"success"})", "application/json");
    });
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~DrainingServer() {
    m_server.stop();
    m_thread.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
  std::uint64_t received() const { return m_received; }

 private:
  httplib::Server m_server;
  std::thread m_thread;
  int m_port = 0;
  std::atomic<std::uint64_t> m_received{0};
};

void BM_ImportSparseGiB(benchmark::State& bench) {
  norvala::testing::TempDir dir;
  const auto file = dir.path() / "big.gguf";
  std::ofstream(file).close();
  std::filesystem::resize_file(file, kFileSize);

  DrainingServer server;
  norvala::state::AppState state;
  state.http = *norvala::util::http::Client::create();
  state.settings.ollama_url = server.url();

  const double before = peak_rss_mib();
  for (auto _ : bench) {
    const auto imported = norvala::ollama::ollama_import_gguf(state, file, "big");
    if (!imported) bench.SkipWithError(imported.error().c_str());
  }
  bench.counters["peak_rss_MiB"] = peak_rss_mib();
  bench.counters["peak_rss_before_MiB"] = before;
  bench.counters["uploaded_MiB"] = static_cast<double>(server.received()) / (1024.0 * 1024.0);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kFileSize));
}
BENCHMARK(BM_ImportSparseGiB)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
