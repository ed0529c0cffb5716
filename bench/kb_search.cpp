// kb_search_chunks without its HTTP step (the query's vector is given): 10,000 and 100,000 stored
// chunks of 1024 dimensions, warm (the decoded vectors in memory) on one core; the cold first
// search and the resident memory are reported as counters. With --dump=<folder>, the vectors and
// queries are also written as raw float32 for the numpy peer (kb_search_numpy.py).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>

#include "db/connection.hpp"
#include "kb/chunk_store.hpp"
#include "kb/search.hpp"
#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norvala;

// At 4 bytes a float, one vector takes 4,096 bytes, so 100,000 of them hold about 391 MiB of raw
// data.
constexpr std::size_t kDim = 1024;
// Set by main before any benchmark runs, because Base reads it while it is being built. The folder
// must already exist: opening an ofstream does not create one.
std::string g_dump_folder;

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The label is six characters long; stol then skips the blanks and stops at the unit, so
    // "VmRSS:  2048 kB" gives 2048. The result is -1 when no such line is found.
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

std::vector<float> random_vector(std::mt19937& random) {
  std::normal_distribution<float> normal;
  std::vector<float> v(kDim);
  for (auto& x : v) x = normal(random);
  return v;
}

// A knowledge base of `rows` chunks, searched once cold.
struct Base {
  // Declared before state, so it is destroyed after it: the database is let go before its folder
  // goes.
  testing::TempDir dir;
  state::AppState state;
  std::vector<std::vector<float>> queries;
  double cold_ms = 0;
  long resident_before_kib = 0;
  long resident_after_kib = 0;

  explicit Base(std::size_t rows) {
    state.db = db::open_database(dir.path() / "norvala.db").value();
    std::mt19937 random(42);
    std::ofstream matrix;
    if (!g_dump_folder.empty()) matrix.open(g_dump_folder + "/vectors_" + std::to_string(rows) + ".f32", std::ios::binary);
    {
      std::lock_guard lock(state.db_mutex);
      // One savepoint spans all the inserts and is released once after the last, so the rows are
      // not committed one by one.
      auto savepoint = db::Savepoint::begin(*state.db).value();
      const std::string chunk(900, 'x');
      for (std::size_t i = 0; i < rows; ++i) {
        const auto vector = random_vector(random);
        if (matrix) matrix.write(reinterpret_cast<const char*>(vector.data()), kDim * sizeof(float));
        // Forty chunks share a path: chunks 0 to 39 belong to file0.txt, and 10,000 rows make 250
        // files.
        if (!kb::insert_chunk(state, "/docs/file" + std::to_string(i / 40) + ".txt", chunk, vector))
          throw std::runtime_error("insert");
      }
      if (!savepoint.release()) throw std::runtime_error("commit");
      // Has to come after the inserts and before the timed search below, which must not find
      // vectors already decoded in memory.
      kb::chunk_vectors(state).forget();
    }
    // Drawn from the same generator after the rows, so the queries are repeatable but differ
    // between base sizes.
    for (int q = 0; q < 16; ++q) queries.push_back(random_vector(random));
    if (!g_dump_folder.empty()) {
      std::ofstream out(g_dump_folder + "/queries_" + std::to_string(rows) + ".f32", std::ios::binary);
      for (const auto& q : queries) out.write(reinterpret_cast<const char*>(q.data()), kDim * sizeof(float));
    }
    // Read once the rows and queries are in place, so the difference from the later reading covers
    // the first search alone.
    resident_before_kib = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    if (!kb::search_by_vector(state, queries[0], 6)) throw std::runtime_error("search");
    cold_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    resident_after_kib = resident_kib();
  }
};

// Keeps one base per row count until the program ends. The library may call a benchmark function
// several times while it settles on an iteration count; without this, each call would fill the
// store again. Earlier bases stay in memory, so they count in a later base's resident_MiB, but not
// in its vectors_MiB, which is a difference.
Base& base(std::size_t rows) {
  static std::map<std::size_t, std::unique_ptr<Base>> bases;
  auto& slot = bases[rows];
  if (!slot) slot = std::make_unique<Base>(rows);
  return *slot;
}

void BM_KbSearchWarm(benchmark::State& bench) {
  Base& b = base(static_cast<std::size_t>(bench.range(0)));
  std::size_t q = 0;
  for (auto _ : bench) {
    // Cycles through the 16 queries, the 17th search using the first again, so the timing does not
    // rest on a single vector.
    auto hits = kb::search_by_vector(b.state, b.queries[q++ % b.queries.size()], 6);
    benchmark::DoNotOptimize(hits);
  }
  bench.counters["cold_first_ms"] = b.cold_ms;
  bench.counters["resident_MiB"] = static_cast<double>(b.resident_after_kib) / 1024.0;
  bench.counters["vectors_MiB"] = static_cast<double>(b.resident_after_kib - b.resident_before_kib) / 1024.0;
}
BENCHMARK(BM_KbSearchWarm)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Read by hand because the flag is not the library's own. BENCHMARK_MAIN would stop at an
  // unrecognized argument, whereas this main does not ask for that check.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--dump=")) g_dump_folder = arg.substr(7);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
