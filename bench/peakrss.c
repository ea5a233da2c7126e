/* Runs a command and prints its wall time and peak resident memory.
 *   peakrss COMMAND [ARGS...]   ->  stderr: "wall_s=1.234 peak_rss_kb=5678 status=0"
 * The command's stdout is the wrapper's. This wrapper is small, so the
 * child's peak is not inflated by the memory of whoever started it. */
#define _GNU_SOURCE
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peakrss COMMAND [ARGS...]\n");
    return 2;
  }
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  wait4(pid, &status, 0, &ru);
  clock_gettime(CLOCK_MONOTONIC, &b);
  fprintf(stderr, "wall_s=%.4f peak_rss_kb=%ld status=%d\n",
          (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) / 1e9, ru.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : 128);
  return 0;
}
