#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "db/chats.hpp"
#include "db/connection.hpp"
#include "db/messages.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace norvala;

// A fresh database file opened the way the program opens it, so its journal and sync
// settings are the ones in force.
struct Store {
  testing::TempDir dir;
  std::shared_ptr<db::Connection> db;

  Store() {
    auto opened = db::open_database(dir.path() / "norvala.db");
    if (!opened) throw std::runtime_error(opened.error());
    db = *opened;
  }

  std::int64_t chat(const std::string& title) {
    return db::create_chat(*db, title, std::nullopt, std::nullopt).value();
  }

  std::string pragma(const char* name) {
    auto statement = db->prepare(fmt::format("PRAGMA {}", name));
    if (!statement || !statement->step_to_row()) return "?";
    if (auto text = statement->text(0)) return *text;
    return std::to_string(statement->integer(0).value_or(-1));
  }
};

const std::string answer_text = [] {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "Ответ модели с кодом `x = 1` и пояснением. ";
  return text;
}();

const nlohmann::json answer_meta = {{"model", "qwen2.5:7b"},
                                    {"tokens", 412},
                                    {"prompt_tokens", 1380},
                                    {"tps", 41.7},
                                    {"tools", nlohmann::json::array()},
                                    {"stopped", false},
                                    {"pipeline", nullptr}};

// One chat turn as the chat engine stores it: the user's row, the assistant's row, each
// touching the chat.
void BM_StoreChatTurn(benchmark::State& state) {
  Store store;
  const auto chat = store.chat("bench");
  for (auto _ : state) {
    benchmark::DoNotOptimize(db::add_message(*store.db, chat, "user", "Как дела?", "", {}, nullptr).value());
    benchmark::DoNotOptimize(
        db::add_message(*store.db, chat, "assistant", answer_text, "", {}, answer_meta).value());
  }
  state.SetLabel(fmt::format("journal_mode={} synchronous={}", store.pragma("journal_mode"),
                             store.pragma("synchronous")));
}
BENCHMARK(BM_StoreChatTurn)->Unit(benchmark::kMicrosecond);

// 10,000 chats with two messages each, as the list shows them.
Store& many_chats() {
  static Store store;
  static const bool seeded = [] {
    (void)store.db->execute_batch("BEGIN");
    for (int i = 0; i < 10000; ++i) {
      const auto chat = store.chat(fmt::format("Чат номер {}", i));
      (void)db::add_message(*store.db, chat, "user", fmt::format("question {}", i), "", {}, nullptr);
      (void)db::add_message(*store.db, chat, "assistant", answer_text, "", {}, answer_meta);
    }
    return store.db->execute_batch("COMMIT").has_value();
  }();
  (void)seeded;
  return store;
}

void BM_ListChats10k(benchmark::State& state, const char* query) {
  auto& store = many_chats();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto chats = db::list_chats(*store.db, query).value();
    listed = chats.size();
    benchmark::DoNotOptimize(db::chats_to_json(chats));
  }
  state.counters["chats"] = static_cast<double>(listed);
}
BENCHMARK_CAPTURE(BM_ListChats10k, all, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ListChats10k, search, "question 99")->Unit(benchmark::kMillisecond);

// Reading and writing out one chat of 2,000 or 20,000 messages, as opening it in the pages does:
// the time should grow with the rows, no faster.
void BM_OpenChat(benchmark::State& state) {
  Store store;
  const auto chat = store.chat("long");
  (void)store.db->execute_batch("BEGIN");
  for (std::int64_t i = 0; i < state.range(0) / 2; ++i) {
    (void)db::add_message(*store.db, chat, "user", fmt::format("Вопрос {}", i), "", {}, nullptr);
    (void)db::add_message(*store.db, chat, "assistant", answer_text, "размышления", {}, answer_meta);
  }
  (void)store.db->execute_batch("COMMIT");
  for (auto _ : state) benchmark::DoNotOptimize(db::load_messages_json(*store.db, chat).value());
}
BENCHMARK(BM_OpenChat)->Arg(2'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
