/* The anchor of the terminal benchmark: the plainest reader of a
 * pseudo-terminal. Starts a command on a new terminal, reads its output until
 * it ends or `bytes` were read, and prints {"bytes","seconds","cpu"}: seconds
 * from the first byte to the last (the program's start is not the reading), cpu
 * this reader's own processor time. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: pty_reader <bytes> <command> [args...]\n");
    return 2;
  }
  const long long limit = atoll(argv[1]);
  int primary = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (primary < 0 || grantpt(primary) || unlockpt(primary)) return 1;
  const char* name = ptsname(primary);
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int secondary = open(name, O_RDWR);
    dup2(secondary, 0);
    dup2(secondary, 1);
    dup2(secondary, 2);
    if (secondary > 2) close(secondary);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  static char buffer[65536];
  long long total = 0;
  double start = 0;
  while (total < limit) {
    ssize_t n = read(primary, buffer, sizeof buffer);
    if (n <= 0) break;
    if (!total) start = now();
    total += n;
  }
  const double seconds = now() - start;
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  const double cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, NULL, 0);
  printf("{\"bytes\":%lld,\"seconds\":%.4f,\"cpu\":%.4f}\n", total, seconds, cpu);
  return 0;
}
