#include <pthread.h>

#include "shell/rendering.hpp"
#include "shell/run.hpp"

int main(int argc, char** argv) {
  norvala::shell::prefer_shared_memory_rendering();
  pthread_setname_np(pthread_self(), "main");
  return norvala::shell::run(argc, argv);
}
