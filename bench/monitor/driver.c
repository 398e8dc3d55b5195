/* Runs monitor-agent and the floor program many times, interleaved, and
 * prints the medians of spawn-to-READY, STOP-to-STOPPED (against the
 * floor's line round trip) and peak RSS, each with its ratio to the floor.
 *
 *   driver RUNS AGENT FLOOR
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static const char hello[] =
    "HELLO\tbenchmarkbenchmarkbenchmarkbenchmarkbenchmark\n";

typedef struct {
  pid_t pid;
  int in, out;
  char buffer[4096];
  size_t used;
} Child;

static double nowUs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e6 + (double)t.tv_nsec / 1e3;
}

static void die(const char* what) {
  perror(what);
  exit(2);
}

static void start(Child* child, const char* path) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  char* argv[] = {(char*)path, NULL};
  if (posix_spawn(&child->pid, path, &actions, NULL, argv, environ) != 0) die("posix_spawn");
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  child->in = in[1];
  child->out = out[0];
  child->used = 0;
}

static void send(Child* child, const char* bytes) {
  size_t left = strlen(bytes);
  while (left > 0) {
    ssize_t n = write(child->in, bytes, left);
    if (n <= 0) die("write");
    bytes += n;
    left -= (size_t)n;
  }
}

/* Reads lines until one contains `marker`. */
static void awaitLine(Child* child, const char* marker) {
  for (;;) {
    char* lf;
    while ((lf = memchr(child->buffer, '\n', child->used)) != NULL) {
      *lf = '\0';
      int found = strstr(child->buffer, marker) != NULL;
      size_t rest = child->used - (size_t)(lf + 1 - child->buffer);
      memmove(child->buffer, lf + 1, rest);
      child->used = rest;
      if (found) return;
    }
    if (child->used == sizeof child->buffer) child->used = 0;
    ssize_t n = read(child->out, child->buffer + child->used, sizeof child->buffer - child->used);
    if (n <= 0) {
      fprintf(stderr, "driver: output ended before %s\n", marker);
      exit(2);
    }
    child->used += (size_t)n;
  }
}

/* Closes the pipes, reaps the child and returns its peak RSS in KiB. */
static long finish(Child* child) {
  close(child->in);
  close(child->out);
  int status;
  struct rusage usage;
  if (wait4(child->pid, &status, 0, &usage) < 0) die("wait4");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "driver: child ended with status %d\n", status);
    exit(2);
  }
  return usage.ru_maxrss;
}

static void pause_ms(int ms) {
  struct timespec t = {0, (long)ms * 1000000L};
  nanosleep(&t, NULL);
}

static int compare(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static double median(double* values, int n) {
  qsort(values, (size_t)n, sizeof *values, compare);
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: driver RUNS AGENT FLOOR\n");
    return 2;
  }
  const int runs = atoi(argv[1]);
  const char* agent = argv[2];
  const char* floorProgram = argv[3];
  signal(SIGPIPE, SIG_IGN);
  setenv("ORBELIX_MONITOR_POLL_MS", "60000", 1);

  double* agentSpawn = calloc((size_t)runs, sizeof(double));
  double* floorSpawn = calloc((size_t)runs, sizeof(double));
  double* agentStop = calloc((size_t)runs, sizeof(double));
  double* floorTrip = calloc((size_t)runs, sizeof(double));
  double* agentRss = calloc((size_t)runs, sizeof(double));
  double* floorRss = calloc((size_t)runs, sizeof(double));
  if (!agentSpawn || !floorSpawn || !agentStop || !floorTrip || !agentRss || !floorRss) die("calloc");

  for (int i = 0; i < runs; ++i) {
    Child child;
    double t0;

    /* Floor: spawn to its one line. */
    t0 = nowUs();
    start(&child, floorProgram);
    send(&child, hello);
    awaitLine(&child, "READY");
    floorSpawn[i] = nowUs() - t0;
    floorRss[i] = (double)finish(&child);

    /* Floor: one line round trip to a process already waiting for it. */
    start(&child, floorProgram);
    pause_ms(3);
    t0 = nowUs();
    send(&child, hello);
    awaitLine(&child, "READY");
    floorTrip[i] = nowUs() - t0;
    finish(&child);

    /* Agent: spawn to READY, then STOP to STOPPED while it waits out a
     * 60 s interval after its first event. */
    t0 = nowUs();
    start(&child, agent);
    send(&child, hello);
    awaitLine(&child, "\"READY\"");
    agentSpawn[i] = nowUs() - t0;
    awaitLine(&child, "process.start");
    pause_ms(3);
    t0 = nowUs();
    send(&child, "STOP\n");
    awaitLine(&child, "\"STOPPED\"");
    agentStop[i] = nowUs() - t0;
    agentRss[i] = (double)finish(&child);
  }

  const double as = median(agentSpawn, runs), fs = median(floorSpawn, runs);
  const double at = median(agentStop, runs), ft = median(floorTrip, runs);
  const double ar = median(agentRss, runs), fr = median(floorRss, runs);
  printf("medians over %d runs (floor: a C program that reads the handshake line and writes one line)\n", runs);
  printf("%-34s %12s %12s %8s\n", "", "monitor-agent", "floor", "ratio");
  printf("%-34s %10.1f us %9.1f us %7.2fx\n", "spawn to READY", as, fs, as / fs);
  printf("%-34s %10.1f us %9.1f us %7.2fx\n", "STOP to STOPPED (60000 ms interval)", at, ft, at / ft);
  printf("%-34s %10.0f KiB %8.0f KiB %7.2fx\n", "peak RSS", ar, fr, ar / fr);
  printf("stop latency target (<= 3x the floor's line round trip): %s\n", at <= 3 * ft ? "met" : "NOT met");
  return 0;
}
