#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "db/connection.hpp"
#include "db/prompts.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norvala;

std::shared_ptr<db::Connection> open_with_prompts(const testing::TempDir& dir, int rows) {
  auto db = db::open_database(dir.path() / "norvala.db").value();
  auto savepoint = db::Savepoint::begin(*db).value();
  for (int i = 0; i < rows; ++i) {
    (void)db::save_prompt(*db,
                          {0, fmt::format("Prompt {}", i), std::string(400, 'x'), i % 2 ? "Код" : "Текст"});
  }
  (void)savepoint.release();
  return db;
}

// The library view lists every prompt at once; this is the list command's work for N rows.
void BM_ListPrompts(benchmark::State& state) {
  testing::TempDir dir;
  auto db = open_with_prompts(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto listed = db::list_prompts(*db);
    benchmark::DoNotOptimize(db::prompts_to_json(listed.value()));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ListPrompts)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The query and row reading alone, without writing the reply.
void BM_ListPromptsQuery(benchmark::State& state) {
  testing::TempDir dir;
  auto db = open_with_prompts(dir, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(db::list_prompts(*db));
}
BENCHMARK(BM_ListPromptsQuery)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

// One save as a page makes it: its own statement, committed on its own.
void BM_SavePrompt(benchmark::State& state) {
  testing::TempDir dir;
  auto db = open_with_prompts(dir, 0);
  for (auto _ : state) benchmark::DoNotOptimize(db::save_prompt(*db, {0, "T", "content", "Код"}));
}
BENCHMARK(BM_SavePrompt)->Unit(benchmark::kMicrosecond);

// Opening an existing file: schema batch and seed counts at every start.
void BM_OpenExisting(benchmark::State& state) {
  testing::TempDir dir;
  (void)open_with_prompts(dir, 0);
  for (auto _ : state) benchmark::DoNotOptimize(db::open_database(dir.path() / "norvala.db"));
}
BENCHMARK(BM_OpenExisting)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
