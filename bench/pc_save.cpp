// The pages' file saving:
// - cmd_save_b64 of a 64 MiB file, as the command body (arguments already parsed) and through the
//   real host (one 85 MiB line in, the time including the host's start and the line's parsing),
//   beside `base64 -d < text > file`; peak resident memory of the host and of base64 in MiB, and
//   the host's peak after a call that saves nothing, to compare;
// - cmd_save_text of a 10 MiB text as a DOCX package.
// GNU time (/usr/bin/time) reads the peak of base64.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "pc/pc_commands.hpp"
#include "state/app_state.hpp"
#include "support/command_runner.hpp"
#include "support/headless_session.hpp"
#include "support/temp_dir.hpp"
#include "util/base64.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using norvala::testing::HeadlessSession;
using norvala::testing::TempDir;

constexpr std::size_t kFileBytes = 64 * 1024 * 1024;
constexpr std::size_t kTextBytes = 10 * 1024 * 1024;

fs::path host_program() {
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "src" / "norvala-headless";
}

// Bytes that do not compress, the same on every run.
const std::string& file_bytes() {
  static const std::string bytes = [] {
    std::string out(kFileBytes, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (auto& byte : out) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      byte = static_cast<char>(state >> 56);
    }
    return out;
  }();
  return bytes;
}

const std::string& file_b64() {
  static const std::string text = norvala::util::base64_encode(file_bytes());
  return text;
}

// Lines of prose with a heading now and then and the characters XML escapes.
std::string document_text() {
  std::string text;
  for (std::size_t line = 0; text.size() < kTextBytes; ++line) {
    if (line % 50 == 0) text += "# Глава " + std::to_string(line / 50) + "\n";
    else if (line % 10 == 0) text += "## Раздел " + std::to_string(line) + "\n";
    else text += "Строка текста номер " + std::to_string(line) + " с символами & < > \" и обычными словами.\n";
  }
  return text;
}

void BM_SaveB64Command(benchmark::State& bench) {
  TempDir dir;
  norvala::state::AppState state;
  state.data_dir = dir.path() / "data";
  const auto commands = norvala::pc::pc_commands();
  const json args = {{"path", (dir.path() / "out" / "file.bin").string()}, {"b64", file_b64()}};
  for (auto _ : bench) {
    bench.PauseTiming();
    json copy = args;
    bench.ResumeTiming();
    auto reply = norvala::testing::run_command(commands, state, "cmd_save_b64", std::move(copy));
    if (!reply) bench.SkipWithError(reply.error().c_str());
  }
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kFileBytes));
}

// base64 -d < in > out; its peak resident memory in KiB. GNU time starts it: a child of this
// large process would count the parent's pages as its own until its exec.
long run_base64_tool(const fs::path& in, const fs::path& out, const fs::path& peak_file) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string peak_path = peak_file.string();
  char program[] = "/usr/bin/time";
  char format[] = "-f";
  char max_rss[] = "%M";
  char output[] = "-o";
  char tool[] = "base64";
  char decode[] = "-d";
  char* argv[] = {program, format, max_rss, output, peak_path.data(), tool, decode, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  long peak = -1;
  std::ifstream(peak_file) >> peak;
  return peak;
}

void BM_Base64DecodeTool(benchmark::State& bench) {
  TempDir dir;
  const fs::path in = dir.path() / "file.b64";
  std::ofstream(in, std::ios::binary) << file_b64();
  long peak = 0;
  for (auto _ : bench) {
    peak = run_base64_tool(in, dir.path() / "file.bin", dir.path() / "peak");
    if (peak < 0) bench.SkipWithError("base64 -d failed");
  }
  if (fs::file_size(dir.path() / "file.bin") != kFileBytes) bench.SkipWithError("wrong size");
  bench.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kFileBytes));
}

// One fresh host, one call with the arguments `make_args` builds once the host runs; the host's
// peak in MiB. A child counts the pages its parent had when it started as its own (posix_spawn
// shares them until the exec), so the host starts before this process builds anything large.
double host_call_peak(std::string_view cmd, const std::function<json()>& make_args, benchmark::State& bench) {
  TempDir dir;
  HeadlessSession host(host_program(), dir.path());
  const json args = make_args();
  const auto reply = host.call(1, cmd, args);
  if (!reply || !reply->contains("ok")) bench.SkipWithError("the host did not answer as expected");
  if (host.finish() != 0) bench.SkipWithError("the host did not end cleanly");
  return static_cast<double>(host.peak_rss_kib().value_or(0)) / 1024.0;
}

// First of all and once: later hosts would start beside this process's large texts.
void BM_SaveB64Host(benchmark::State& bench) {
  TempDir out;
  bench.counters["idle_host_peak_MiB"] =
      host_call_peak("output_dir", [] { return json{{"kind", ""}}; }, bench);
  double peak = 0;
  for (auto _ : bench) {
    peak = host_call_peak("cmd_save_b64", [&] {
      return json{{"path", (out.path() / "file.bin").string()}, {"b64", file_b64()}};
    }, bench);
  }
  if (fs::file_size(out.path() / "file.bin") != kFileBytes) bench.SkipWithError("wrong size");
  bench.counters["peak_rss_MiB"] = peak;
}

void BM_SaveTextDocx(benchmark::State& bench) {
  TempDir dir;
  norvala::state::AppState state;
  state.data_dir = dir.path() / "data";
  const auto commands = norvala::pc::pc_commands();
  const fs::path path = dir.path() / "out" / "big.docx";
  const json args = {{"path", path.string()}, {"content", document_text()}};
  for (auto _ : bench) {
    auto reply = norvala::testing::run_command(commands, state, "cmd_save_text", args);
    if (!reply) bench.SkipWithError(reply.error().c_str());
  }
  bench.counters["docx_MiB"] = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
  bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * kTextBytes));
}

BENCHMARK(BM_SaveB64Host)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveB64Command)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Base64DecodeTool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveTextDocx)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
