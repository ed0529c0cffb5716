#pragma once

#include <pthread.h>

#include <csignal>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace norvala::testing {

// The body of a fake server's program: `<name> --port 0 [--script FILE]`. It prints the port the
// server listens on as the first line of standard output, then serves until SIGTERM or SIGINT.
// `Server` takes a free port when made and a script through load_script.
template <typename Server>
int serve_fake_program(std::string_view name, int argc, char** argv) {
  std::string port = "0";
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else {
      std::cerr << "usage: " << name << " --port 0 [--script FILE]\n";
      return 2;
    }
  }
  // The server always takes a free port, so runs in parallel never collide.
  if (port != "0") {
    std::cerr << name << ": only --port 0 (a free port, printed at start) is supported\n";
    return 2;
  }

  nlohmann::json script = nlohmann::json::object();
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    if (!in) {
      std::cerr << name << ": cannot read " << script_path << "\n";
      return 1;
    }
    script = nlohmann::json::parse(in, nullptr, false);
    if (script.is_discarded()) {
      std::cerr << name << ": " << script_path << " is not JSON\n";
      return 1;
    }
  }

  // Blocked before the server starts its threads, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  Server server;
  if (const auto loaded = server.load_script(script); !loaded) {
    std::cerr << name << ": " << loaded.error() << "\n";
    return 1;
  }
  std::cout << server.port() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}

}  // namespace norvala::testing
