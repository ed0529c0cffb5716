// The fake model server as a program, for end-to-end tests and benchmarks:
//   fake-model-server --port 0 [--script FILE]
// It prints the port it listens on as the first line of standard output, then serves until it
// receives SIGTERM or SIGINT.

#include "support/fake_model_server.hpp"
#include "support/fake_program.hpp"

int main(int argc, char** argv) {
  return norvala::testing::serve_fake_program<norvala::testing::FakeModelServer>("fake-model-server", argc,
                                                                                 argv);
}
