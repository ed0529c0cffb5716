// The PC tools' two walks: the file search on a tree of 200,000 entries beside GNU `find -iname`
// on the same tree (the goal: within twice its time), and the program launcher's look-up among
// 2,000 application entries (the goal: under 50 ms). Neither search finds anything, so both walk
// everything. `find` runs as a child process, so its figure includes starting it (a few
// milliseconds); its CPU time is reported beside it.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "platform/file_search.hpp"
#include "platform/launcher.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 20;
constexpr int kSubFolders = 20;
constexpr int kFilesPerFolder = 497;
constexpr int kApplications = 2'000;
constexpr const char* kAbsent = "needle";

// 20 folders of 20 folders of 497 files each: 199,220 entries, just under the search's limit.
struct PcTree {
  PcTree() {
    for (int top = 0; top < kTopFolders; ++top) {
      for (int sub = 0; sub < kSubFolders; ++sub) {
        const fs::path folder = tree / fmt::format("Проект {}", top) / fmt::format("Part_{}", sub);
        fs::create_directories(folder);
        for (int file = 0; file < kFilesPerFolder; ++file)
          std::ofstream(folder / fmt::format("Отчёт_Report-{}.TXT", file));
      }
    }
  }
  norvala::testing::TempDir dir;
  fs::path tree = dir.path() / "tree";
};

PcTree& pc_tree() {
  static PcTree tree;
  return tree;
}

// 2,000 application entries in ten folders, the only root besides a home without any.
struct ApplicationMenu {
  ApplicationMenu() {
    ::setenv("HOME", (dir.path() / "home").string().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "home" / ".config").string().c_str(), 1);
    ::setenv("XDG_DATA_HOME", (dir.path() / "home" / ".local" / "share").string().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (dir.path() / "share").string().c_str(), 1);
    // Entries as a distribution ships them: names and comments in a few dozen languages.
    std::string translations;
    for (const char* locale :
         {"ar", "be", "bg", "ca", "cs", "da", "de",    "el", "es", "et", "fi", "fr", "he",    "hu",
          "it", "ja", "ko", "lt", "nl", "pl", "pt_BR", "ro", "sk", "sv", "tr", "uk", "zh_CN", "zh_TW"}) {
      translations +=
          fmt::format("Name[{0}]=Programm {0}\nComment[{0}]=Ein Programm des Benchmarks {0}\n", locale);
    }
    const fs::path applications = dir.path() / "share" / "applications";
    for (int app = 0; app < kApplications; ++app) {
      const fs::path folder = applications / fmt::format("vendor{}", app % 10);
      fs::create_directories(folder);
      std::ofstream(folder / fmt::format("org.example.App{}.desktop", app)) << fmt::format(
          "[Desktop Entry]\nType=Application\nName=Программа номер {}\nGenericName=Tool\n"
          "Comment=A program of the benchmark\n{}Exec=/usr/bin/true %U\nIcon=app{}\n"
          "Categories=Utility;\n",
          app, translations, app);
    }
  }
  norvala::testing::TempDir dir;
};

ApplicationMenu& application_menu() {
  static ApplicationMenu menu;
  return menu;
}

void BM_SearchUserFiles(benchmark::State& state) {
  const std::string tree = pc_tree().tree.string();
  for (auto _ : state) {
    auto hits = norvala::platform::search_user_files(kAbsent, tree);
    if (!hits.empty()) state.SkipWithError("the benchmark's query was found");
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_SearchUserFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GnuFindIname(benchmark::State& state) {
  const std::vector<std::string> argv = {"find", pc_tree().tree.string(), "-iname",
                                         fmt::format("*{}*", kAbsent)};
  norvala::bench::run_tool(state, argv);
}
BENCHMARK(BM_GnuFindIname)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FindApplication(benchmark::State& state) {
  application_menu();
  for (auto _ : state) {
    auto found = norvala::platform::find_application("нет такой программы");
    if (found) state.SkipWithError("the benchmark's query was found");
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindApplication)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
