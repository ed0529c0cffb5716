// The fake Anthropic Messages API as a program, for end-to-end tests and benchmarks:
//   fake-anthropic-server --port 0 [--script FILE]
// It prints the port it listens on as the first line of standard output (the base address is
// http://127.0.0.1:<port>/api.anthropic.com/v1), then serves until it receives SIGTERM or SIGINT.

#include "support/fake_anthropic_server.hpp"
#include "support/fake_program.hpp"

int main(int argc, char** argv) {
  return norvala::testing::serve_fake_program<norvala::testing::FakeAnthropicServer>("fake-anthropic-server",
                                                                                     argc, argv);
}
