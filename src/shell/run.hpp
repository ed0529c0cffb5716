#pragma once

namespace norvala::shell {

// The program: single instance, windows, set-up, then the event loop until the main window
// closes. Answers the process's exit code; a normal end leaves through _exit(0).
int run(int argc, char** argv);

}  // namespace norvala::shell
