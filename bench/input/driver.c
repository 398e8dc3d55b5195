/* Drives a line-protocol child for the input-agent benchmark.
 *
 *   driver rtt AGENT FLOOR BATCHES LINES
 *     the round trip of one refused command (write the line, read its reply
 *     line), LINES per process, BATCHES processes of each program started in
 *     turn; prints the median of every round trip in nanoseconds per program.
 *     Batches stay under the agent's 600 lines per second.
 *   driver moves AGENT FLOOR RUNS
 *     600 accepted MOVE commands in one write, then the end of input, RUNS
 *     processes of each in turn; prints the median CPU time (user + system,
 *     microseconds) and peak RSS (KiB) of the agent, then of the floor. */
#define _GNU_SOURCE
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define CAP "benchmarkCapability0123456789-_abcdefghijklmnop"

typedef struct {
  pid_t pid;
  int in, out;
  char buf[1 << 16];
  size_t len;
} Child;

static void die(const char* what) {
  perror(what);
  exit(2);
}

static void start(Child* c, const char* path) {
  int in[2], out[2];
  if (pipe(in) || pipe(out)) die("pipe");
  c->pid = fork();
  if (c->pid < 0) die("fork");
  if (c->pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]); close(in[1]); close(out[0]); close(out[1]);
    execl(path, path, (char*)NULL);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  c->in = in[1];
  c->out = out[0];
  c->len = 0;
}

static void put(Child* c, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(c->in, s, n);
    if (w <= 0) die("write");
    s += w;
    n -= (size_t)w;
  }
}

/* Reads up to one LF; returns the line length (0 at end of output). */
static size_t line(Child* c) {
  for (;;) {
    char* lf = memchr(c->buf, '\n', c->len);
    if (lf) {
      size_t n = (size_t)(lf - c->buf) + 1;
      memmove(c->buf, c->buf + n, c->len - n);
      c->len -= n;
      return n;
    }
    ssize_t r = read(c->out, c->buf + c->len, sizeof c->buf - c->len);
    if (r <= 0) return 0;
    c->len += (size_t)r;
  }
}

static struct rusage finish(Child* c) {
  close(c->in);
  while (line(c) > 0) {}
  close(c->out);
  int status;
  struct rusage usage;
  if (wait4(c->pid, &status, 0, &usage) < 0) die("wait4");
  return usage;
}

static long long nowNs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static int compare(const void* a, const void* b) {
  long long x = *(const long long*)a, y = *(const long long*)b;
  return (x > y) - (x < y);
}

static long long median(long long* v, size_t n) {
  qsort(v, n, sizeof *v, compare);
  return v[n / 2];
}

static const char kHello[] = "HELLO\t" CAP "\n";

static void batch(const char* path, int lines, long long* samples) {
  static const char refused[] = "MOVE\t" CAP "\t-0\t0\n";
  Child c;
  start(&c, path);
  put(&c, kHello, sizeof kHello - 1);
  if (line(&c) == 0) die("no READY");
  for (int i = 0; i < lines; ++i) {
    long long t0 = nowNs();
    put(&c, refused, sizeof refused - 1);
    if (line(&c) == 0) die("no reply");
    samples[i] = nowNs() - t0;
  }
  finish(&c);
}

static int rtt(const char* agent, const char* floor, int batches, int lines) {
  size_t total = (size_t)batches * (size_t)lines;
  long long* a = malloc(total * sizeof *a);
  long long* f = malloc(total * sizeof *f);
  for (int b = 0; b < batches; ++b) {
    batch(agent, lines, a + (size_t)b * lines);
    batch(floor, lines, f + (size_t)b * lines);
  }
  printf("%lld %lld\n", median(a, total), median(f, total));
  return 0;
}

static void moveRun(const char* path, const char* input, size_t n, long long* cpu, long long* rss) {
  Child c;
  start(&c, path);
  put(&c, kHello, sizeof kHello - 1);
  if (line(&c) == 0) die("no READY");
  put(&c, input, n);
  struct rusage u = finish(&c);
  *cpu = (long long)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000LL + u.ru_utime.tv_usec +
         u.ru_stime.tv_usec;
  *rss = u.ru_maxrss;
}

static int moves(const char* agent, const char* floor, int runs) {
  static char input[600 * 80];
  size_t n = 0;
  for (int i = 0; i < 600; ++i) {
    n += (size_t)sprintf(input + n, "MOVE\t" CAP "\t%d\t%d\n", (i * 109) % 65536, (i * 71) % 65536);
  }
  long long* v = malloc(4 * (size_t)runs * sizeof *v);
  long long *cpuA = v, *rssA = v + runs, *cpuF = v + 2 * runs, *rssF = v + 3 * runs;
  for (int r = 0; r < runs; ++r) {
    moveRun(agent, input, n, &cpuA[r], &rssA[r]);
    moveRun(floor, input, n, &cpuF[r], &rssF[r]);
  }
  printf("%lld %lld %lld %lld\n", median(cpuA, (size_t)runs), median(rssA, (size_t)runs),
         median(cpuF, (size_t)runs), median(rssF, (size_t)runs));
  return 0;
}

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  if (argc == 6 && strcmp(argv[1], "rtt") == 0) return rtt(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
  if (argc == 5 && strcmp(argv[1], "moves") == 0) return moves(argv[2], argv[3], atoi(argv[4]));
  fprintf(stderr, "usage: driver rtt AGENT FLOOR BATCHES LINES | driver moves AGENT FLOOR RUNS\n");
  return 2;
}
