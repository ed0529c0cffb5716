// The CPU of one whole process, as the kernel counts it when the process ends (user and system,
// its threads included), for benchmarks that set a program beside another in a process of its own:
//   bench_child_cpu CPUS INPUT OUTPUT PROGRAM [ARGUMENTS…]
// runs PROGRAM pinned to CPUS (like taskset's: "6" or "6,7" or "4-5") with standard input from
// the file INPUT and standard output into the file OUTPUT, and prints
// {"cpu_us":…,"user_us":…,"sys_us":…,"wall_ms":…,"status":…}.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cpu_list.hpp"

namespace {

long long microseconds(const timeval& time) { return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: bench_child_cpu CPUS INPUT OUTPUT PROGRAM [ARGUMENTS…]\n");
    return 2;
  }
  const cpu_set_t cpus = parse_cpus(argv[1]);
  const int input = open(argv[2], O_RDONLY | O_CLOEXEC);
  const int output = open(argv[3], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) {
    std::perror("bench_child_cpu");
    return 1;
  }
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    dup2(input, STDIN_FILENO);
    dup2(output, STDOUT_FILENO);
    execvp(argv[4], argv + 4);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  const double wall_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  const long long user = microseconds(usage.ru_utime);
  const long long sys = microseconds(usage.ru_stime);
  std::printf("{\"cpu_us\":%lld,\"user_us\":%lld,\"sys_us\":%lld,\"wall_ms\":%.1f,\"status\":%d}\n", user + sys, user,
              sys, wall_ms, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
