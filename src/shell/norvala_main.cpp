#include <pthread.h>

#include "shell/run.hpp"

int main(int argc, char** argv) {
  pthread_setname_np(pthread_self(), "main");
  return norvala::shell::run(argc, argv);
}
