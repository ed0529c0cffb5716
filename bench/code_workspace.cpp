// The code workspace's two heavy readers beside the usual command-line tools on the same input:
// the project search on 5,000 files of 100 MB in all against `rg -j1 -i -F`, and the unified
// diff of two 20,000-line files against `diff -u`. Each tool runs as a child process, so its
// figure includes starting it (a few milliseconds); its CPU time is reported beside it.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "code/project_search.hpp"
#include "code/unified_diff.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 5'000;
constexpr std::size_t kFileBytes = 20'000;
constexpr int kDiffLines = 20'000;
constexpr const char* kAbsent = "Needle_Never_Found";

// Lower-case ASCII words in lines of about 60 characters, the same on every run.
std::string ascii_text(std::uint64_t& seed, std::size_t bytes) {
  static const char* const words[] = {"return", "value",  "const", "auto", "if",     "else",  "for",
                                      "while",  "struct", "int",   "self", "string", "vector", "map"};
  std::string text;
  std::size_t line = 0;
  while (text.size() < bytes) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    const char* word = words[(seed >> 33) % std::size(words)];
    text += word;
    line += std::char_traits<char>::length(word) + 1;
    text += line > 60 ? '\n' : ' ';
    if (line > 60) line = 0;
  }
  return text;
}

struct SearchTree {
  SearchTree() {
    std::uint64_t seed = 7;
    for (int i = 0; i < kFiles; ++i) {
      const fs::path folder = dir.path() / fmt::format("d{}", i / 100);
      fs::create_directories(folder);
      std::ofstream(folder / fmt::format("f{}.txt", i), std::ios::binary) << ascii_text(seed, kFileBytes);
    }
  }
  norvala::testing::TempDir dir;
};

SearchTree& search_tree() {
  static SearchTree tree;
  return tree;
}

using norvala::bench::run_tool;

void BM_ProjectSearch(benchmark::State& state) {
  const std::string root = search_tree().dir.path().string();
  for (auto _ : state) benchmark::DoNotOptimize(norvala::code::project_search(root, kAbsent, {}));
}
BENCHMARK(BM_ProjectSearch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RipgrepOneThread(benchmark::State& state) {
  run_tool(state, {"rg", "-j1", "-i", "-F", kAbsent, search_tree().dir.path().string()});
}
BENCHMARK(BM_RipgrepOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

struct DiffFiles {
  DiffFiles() {
    for (int i = 0; i < kDiffLines; ++i) {
      const std::string line = "line " + std::to_string(i) + " of the original text\n";
      old_text += line;
      // One line in fifty changed, one in a hundred and seven gone, one in ninety-seven added.
      if (i % 107 == 0) continue;
      new_text += i % 50 == 0 ? "changed " + line : line;
      if (i % 97 == 0) new_text += "added after " + std::to_string(i) + "\n";
    }
    std::ofstream(dir.path() / "old.txt", std::ios::binary) << old_text;
    std::ofstream(dir.path() / "new.txt", std::ios::binary) << new_text;
  }
  norvala::testing::TempDir dir;
  std::string old_text;
  std::string new_text;
};

DiffFiles& diff_files() {
  static DiffFiles files;
  return files;
}

void BM_UnifiedDiff(benchmark::State& state) {
  const auto& files = diff_files();
  for (auto _ : state) benchmark::DoNotOptimize(norvala::code::unified_diff(files.old_text, files.new_text, "f"));
}
BENCHMARK(BM_UnifiedDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GnuDiff(benchmark::State& state) {
  const auto& files = diff_files();
  run_tool(state, {"diff", "-u", (files.dir.path() / "old.txt").string(), (files.dir.path() / "new.txt").string()});
}
BENCHMARK(BM_GnuDiff)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
