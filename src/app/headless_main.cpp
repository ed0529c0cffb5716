// norvala-headless: the back end without windows, driven one JSON line at a time on standard
// input; replies and events come back as JSON lines on standard output.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/headless_host.hpp"
#include "app/input_lines.hpp"
#include "app/setup_core.hpp"
#include "hw/gpu_monitor.hpp"
#include "platform/folders.hpp"
#include "setup/sources.hpp"
#include "util/process.hpp"

namespace {

[[noreturn]] void fatal(const std::string& error) {
  fmt::print(stderr, "Failed to setup app: error encountered during setup hook: {}\n", error);
  std::fflush(stderr);
  std::exit(1);
}

// "--sources FILE" points the engine installers at other addresses, for tests of the whole program;
// the windowed program has no such option.
void apply_options(char** argv) {
  for (int i = 1; argv[i] != nullptr; ++i) {
    // "--gpu-monitor-ms N": the GPU monitor's period, so a test need not wait out 2 s passes.
    if (std::string_view(argv[i]) == "--gpu-monitor-ms" && argv[i + 1] != nullptr) {
      norvala::hw::set_gpu_monitor_period(std::chrono::milliseconds(std::strtol(argv[++i], nullptr, 10)));
      continue;
    }
    if (std::string_view(argv[i]) != "--sources") continue;
    if (argv[i + 1] == nullptr) fatal("--sources: a file is needed");
    auto sources = norvala::setup::sources_with_file(argv[++i]);
    if (!sources) fatal(sources.error());
    norvala::setup::replace_active_sources(std::move(*sources));
  }
}

}  // namespace

int main(int, char** argv) {
  using namespace norvala;
  apply_options(argv);
  auto data_dir = platform::data_folder();
  if (!data_dir) fatal(data_dir.error());
  app::HeadlessHost host(stdout);
  auto state = app::setup_core(*data_dir, &host);
  if (!state) fatal(state.error());

  app::InputLines lines(STDIN_FILENO);
  while (const auto line = lines.next()) host.handle_line(**state, *line);
  host.wait_for_replies();
  std::fflush(stdout);
  // Background work may still run on the pool; nothing of it is owed to the caller, and no
  // engine it started may outlive us.
  util::kill_live_children();
  ::_exit(0);
}
