// norvala-headless: the back end without windows, driven one JSON line at a time on standard
// input; replies and events come back as JSON lines on standard output.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include <fmt/format.h>

#include "app/headless_host.hpp"
#include "app/setup_core.hpp"
#include "platform/folders.hpp"
#include "platform/ocr.hpp"

namespace {

[[noreturn]] void fatal(const std::string& error) {
  fmt::print(stderr, "Failed to setup app: error encountered during setup hook: {}\n", error);
  std::fflush(stderr);
  std::exit(1);
}

}  // namespace

int main(int, char** argv) {
  using namespace norvala;
  platform::restart_with_one_ocr_thread(argv);
  auto data_dir = platform::data_folder();
  if (!data_dir) fatal(data_dir.error());
  app::HeadlessHost host(stdout);
  auto state = app::setup_core(*data_dir, &host);
  if (!state) fatal(state.error());

  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) host.handle_line(**state, line);
  host.wait_for_replies();
  std::fflush(stdout);
  // Background work may still run on the pool; nothing of it is owed to the caller.
  ::_exit(0);
}
