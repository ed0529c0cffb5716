// The fake Anthropic Messages API as a program, for end-to-end tests and benchmarks:
//   fake-anthropic-server --port 0 [--script FILE]
// It prints the port it listens on as the first line of standard output (the base address is
// http://127.0.0.1:<port>/api.anthropic.com/v1), then serves until it receives SIGTERM or SIGINT.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "support/fake_anthropic_server.hpp"

namespace {

int usage() {
  std::cerr << "usage: fake-anthropic-server --port 0 [--script FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string port = "0";
  std::string script_path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      port = argv[++i];
    } else if (arg == "--script" && i + 1 < argc) {
      script_path = argv[++i];
    } else {
      return usage();
    }
  }
  // The server always takes a free port, so runs in parallel never collide.
  if (port != "0") {
    std::cerr << "fake-anthropic-server: only --port 0 (a free port, printed at start) is supported\n";
    return 2;
  }

  nlohmann::json script = nlohmann::json::object();
  if (!script_path.empty()) {
    std::ifstream in(script_path);
    if (!in) {
      std::cerr << "fake-anthropic-server: cannot read " << script_path << "\n";
      return 1;
    }
    script = nlohmann::json::parse(in, nullptr, false);
    if (script.is_discarded()) {
      std::cerr << "fake-anthropic-server: " << script_path << " is not JSON\n";
      return 1;
    }
  }

  // Blocked before the server starts its threads, so only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  norvala::testing::FakeAnthropicServer server;
  if (const auto loaded = server.load_script(script); !loaded) {
    std::cerr << "fake-anthropic-server: " << loaded.error() << "\n";
    return 1;
  }
  std::cout << server.port() << std::endl;

  int received = 0;
  sigwait(&stop_signals, &received);
  return 0;
}
