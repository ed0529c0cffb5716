// The fake OpenAI-compatible chat server as a program, for end-to-end tests and benchmarks:
//   fake-openai-server --port 0 [--script FILE]
// It prints the port it listens on as the first line of standard output (the base address is
// http://127.0.0.1:<port>/v1), then serves until it receives SIGTERM or SIGINT.

#include "support/fake_openai_server.hpp"
#include "support/fake_program.hpp"

int main(int argc, char** argv) {
  return norvala::testing::serve_fake_program<norvala::testing::FakeOpenAiServer>("fake-openai-server", argc,
                                                                                  argv);
}
