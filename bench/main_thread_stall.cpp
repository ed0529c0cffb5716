// The longest time a main-thread command holds the thread that dispatches it while every outside
// party it could reach has hung: a sound server and a session bus that take the connection and
// never answer, and a FIFO nobody writes where a path is expected. The peer figure is the
// dispatch of a command that does nothing outside: the floor any command pays. The counters give
// the worst command's figure (worst_ms) and the floor (floor_ms); the label names the worst.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "app/dispatcher.hpp"
#include "support/scoped_environment.hpp"
#include "support/stalled_socket.hpp"
#include "support/state_parts.hpp"
#include "support/temp_dir.hpp"
#include "util/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A command that has not come back after this long counts as hung for good.
constexpr auto hung = 30s;

// Every argument a main-thread command reads, pointing at the stalled parties where it is a path.
nlohmann::json stalled_arguments(const std::string& fifo) {
  return {{"path", fifo}, {"key", "bench"}, {"id", 1},       {"chatId", 1},     {"runId", 1},
          {"hwnd", 1},    {"source", fifo}, {"value", {}},   {"role", "user"},  {"content", "x"},
          {"approved", false}};
}

// How long dispatching the command held this thread; `hung` when it never let go.
std::chrono::duration<double, std::milli> hold_time(norvala::state::AppState& state, const std::string& name,
                                                     const nlohmann::json& args) {
  auto done = std::make_shared<std::promise<double>>();
  auto held = done->get_future();
  std::thread([&state, name, args, done] {
    const auto start = Clock::now();
    norvala::app::dispatch(norvala::app::command_table(), state,
                           norvala::app::Invocation{name, "main", args, std::nullopt}, [](auto) {});
    done->set_value(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }).detach();
  if (held.wait_for(hung) != std::future_status::ready) return hung;
  return std::chrono::duration<double, std::milli>(held.get());
}

void BM_MainThreadStall(benchmark::State& st) {
  norvala::testing::TempDir dir;
  norvala::testing::ScopedEnvironment home{"HOME", dir.path().string()};
  norvala::testing::ScopedEnvironment runtime{"XDG_RUNTIME_DIR", dir.path().string()};
  norvala::testing::StalledSocket pulse{dir.path() / "pulse"};
  norvala::testing::StalledSocket bus{dir.path() / "bus"};
  norvala::testing::ScopedEnvironment pulse_env{"PULSE_SERVER", "unix:" + pulse.path().string()};
  norvala::testing::ScopedEnvironment bus_env{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + bus.path().string()};
  const std::string fifo = (dir.path() / "fifo").string();
  mkfifo(fifo.c_str(), 0600);

  // Leaked on purpose: a command that hung still holds it.
  auto* state = new norvala::state::AppState();
  state->data_dir = dir.path() / "data";
  std::filesystem::create_directories(state->data_dir);
  state->runtime = std::make_shared<norvala::util::Runtime>();
  if (!norvala::testing::open_state_parts(*state, {.database = state->data_dir / "norvala.db"})) {
    st.SkipWithError("the database did not open");
    return;
  }
  const auto args = stalled_arguments(fifo);
  double worst = 0;
  double floor = 0;
  std::string worst_name;
  for (auto _ : st) {
    floor = hold_time(*state, "cancel_task", {{"key", "bench"}}).count();
    for (const auto& entry : norvala::app::all_commands()) {
      if (entry.runs != norvala::command::Runs::main) continue;
      const double held = hold_time(*state, std::string(entry.name), args).count();
      if (held > worst) {
        worst = held;
        worst_name = entry.name;
      }
    }
  }
  st.counters["worst_ms"] = worst;
  st.counters["floor_ms"] = floor;
  st.SetLabel(worst_name);
}

}  // namespace

BENCHMARK(BM_MainThreadStall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
