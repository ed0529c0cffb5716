/*
 * Prepares the process and names its main thread, then lets `run` supply the exit code.
 */
#include <pthread.h>

#include "platform/ocr.hpp"
#include "shell/rendering.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  norvala::shell::prefer_shared_memory_rendering();
  norvala::platform::restart_with_one_ocr_thread(argv);
  pthread_setname_np(pthread_self(), "main");
  return norvala::shell::run(argc, argv);
}
