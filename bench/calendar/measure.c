// measure RUNS [NAME=VALUE...] INPUT PROGRAM [ARGS...] [-- ...]...: runs
// the commands in turn, RUNS rounds (interleaved, so that drift on a shared
// machine hits every command alike), each with its own environment settings
// added, its input file on stdin (a "%d" in the input name is replaced by the
// round) and stdout to /dev/null;
// prints per command the median wall time (µs) and median peak RSS (KiB).
// With MEASURE_ORDER=shuffled each round runs the commands in an order of
// its own (a fixed pseudo-random sequence), so that no command always
// follows the same one: a process runs slower right after a heavy one has
// filled the caches, and a fixed order gives that slot to one command only.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
static int cmp(const void* a, const void* b) {
  long x = *(const long*)a, y = *(const long*)b;
  return (x > y) - (x < y);
}
int main(int argc, char** argv) {
  int runs = atoi(argv[1]);
  char** commands[16];
  int count = 0;
  commands[count++] = argv + 2;
  for (int i = 2; i < argc; ++i)
    if (strcmp(argv[i], "--") == 0) {
      argv[i] = NULL;
      commands[count++] = argv + i + 1;
    }
  long* wall = calloc((size_t)runs * count, sizeof *wall);
  long* rss = calloc((size_t)runs * count, sizeof *rss);
  const char* order_setting = getenv("MEASURE_ORDER");
  int shuffled = order_setting && strcmp(order_setting, "shuffled") == 0;
  int order[16];
  unsigned long long state = 0x9E3779B97F4A7C15ULL;
  for (int r = 0; r < runs; ++r)
    for (int i = 0; i < count; ++i) {
      if (i == 0) {
        for (int k = 0; k < count; ++k) order[k] = k;
        for (int k = count - 1; shuffled && k > 0; --k) {
          state = state * 6364136223846793005ULL + 1442695040888963407ULL;
          int j = (int)((state >> 33) % (unsigned long long)(k + 1));
          int t = order[k];
          order[k] = order[j];
          order[j] = t;
        }
      }
      int c = order[i];
      char** command = commands[c];
      char** settings = command;
      while (*command && strchr(*command, '=')) ++command;
      char input[4096];
      snprintf(input, sizeof input, command[0], r);
      struct timespec t0, t1;
      clock_gettime(CLOCK_MONOTONIC, &t0);
      pid_t pid = fork();
      if (pid == 0) {
        for (char** s = settings; s != command; ++s) putenv(*s);
        int in = open(input, O_RDONLY), out = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        execv(command[1], command + 1);
        _exit(127);
      }
      int status;
      struct rusage usage;
      wait4(pid, &status, 0, &usage);
      clock_gettime(CLOCK_MONOTONIC, &t1);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "measure: %s on %s failed\n", command[1], input);
        return 1;
      }
      wall[c * runs + r] = (t1.tv_sec - t0.tv_sec) * 1000000L + (t1.tv_nsec - t0.tv_nsec) / 1000;
      rss[c * runs + r] = usage.ru_maxrss;
    }
  for (int c = 0; c < count; ++c) {
    qsort(wall + c * runs, runs, sizeof *wall, cmp);
    qsort(rss + c * runs, runs, sizeof *rss, cmp);
    printf("%ld %ld\n", wall[c * runs + runs / 2], rss[c * runs + runs / 2]);
  }
  return 0;
}
