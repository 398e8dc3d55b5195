#!/usr/bin/env bash
# calendar-bridge start-up cost: one "status" and one "list" request, each a
# fresh process, against a floor program (a minimal C program that reads its
# standard input and writes a fixed reply). Prints the median wall time and
# peak RSS of each and their ratios to the floor, all measured in this run.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${BENCH_RUNS:-300}
bridge=${CALENDAR_BRIDGE:-build/bin/calendar-bridge}  # another build may be compared

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/floor.c" <<'C'
#include <unistd.h>
int main(void) {
  char buffer[4096];
  while (read(0, buffer, sizeof buffer) > 0) {}
  static const char reply[] = "{\"data\":{\"authorized\":true,\"configured\":true},\"ok\":true}";
  return write(1, reply, sizeof reply - 1) < 0;
}
C

# measure RUNS INPUT PROGRAM [ARGS...] [-- INPUT PROGRAM [ARGS...]]...: runs
# the commands in turn, RUNS rounds, each with its input file on stdin and
# stdout to /dev/null (interleaved, so that drift on a shared machine hits
# every command alike); prints per command the median wall time (us) and the
# median peak RSS (KiB).
cat >"$work/measure.c" <<'C'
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
  for (int r = 0; r < runs; ++r)
    for (int c = 0; c < count; ++c) {
      char** command = commands[c];
      struct timespec t0, t1;
      clock_gettime(CLOCK_MONOTONIC, &t0);
      pid_t pid = fork();
      if (pid == 0) {
        int in = open(command[0], O_RDONLY), out = open("/dev/null", O_WRONLY);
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
        fprintf(stderr, "measure: %s failed\n", command[1]);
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
C
cc -O2 -o "$work/floor" "$work/floor.c"
cc -O2 -o "$work/measure" "$work/measure.c"

export ORBELIX_CALENDAR_DB=$work/calendar.db
printf '{"action":"status"}' >"$work/status.json"
printf '{"action":"list"}' >"$work/list.json"
# A granted store with the seeded calendar and a stored selection.
printf '{"action":"authorize"}' | "$bridge" "$work/binding" >/dev/null
printf '{"action":"configure","calendarIds":["%s"],"sourceId":"%s"}' \
  "$(sqlite3 "$ORBELIX_CALENDAR_DB" 'SELECT id FROM calendars ORDER BY position LIMIT 1')" \
  "$(sqlite3 "$ORBELIX_CALENDAR_DB" 'SELECT id FROM sources ORDER BY position LIMIT 1')" |
  "$bridge" "$work/binding" >/dev/null

{
  read -r floor_us floor_kb
  read -r status_us status_kb
  read -r list_us list_kb
} < <("$work/measure" "$runs" "$work/status.json" "$work/floor" \
        -- "$work/status.json" "$bridge" "$work/binding" \
        -- "$work/list.json" "$bridge" "$work/binding")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
printf '%-8s %10s %8s %10s %8s\n' request "wall(us)" ratio "rss(KiB)" ratio
printf '%-8s %10d %8s %10d %8s\n' floor "$floor_us" 1.00 "$floor_kb" 1.00
printf '%-8s %10d %8s %10d %8s\n' status "$status_us" "$(ratio "$status_us" "$floor_us")" "$status_kb" \
  "$(ratio "$status_kb" "$floor_kb")"
printf '%-8s %10d %8s %10d %8s\n' list "$list_us" "$(ratio "$list_us" "$floor_us")" "$list_kb" \
  "$(ratio "$list_kb" "$floor_kb")"
printf '(medians of %d runs each)\n' "$runs"
