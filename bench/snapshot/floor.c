// The floor of a busy snapshot: the least a program must do to answer it
// from the SQLite stand-in. It reads its standard input to the end, opens the
// database read-only, runs one prepared statement for the busy events of two
// calendars in the range, in the store's order, clips them, formats the
// success reply into one buffer and writes it with one write. Nothing else:
// no request parsing, lock, access check, selection or calendar resolution.
//
// floor DB PLAN CALENDAR_A CALENDAR_B START_MS END_MS LOWEST_START_MS
//   PLAN "scan": the table in position order, every row filtered;
//   PLAN an index name: that index of the store by calendar and start
//     (covering, in the store's schema of today), from LOWEST_START_MS (no
//     event that starts earlier reaches the range; the benchmark computes
//     it beforehand), then sorted into position order.
// The benchmark measures both and takes the faster as the floor.
#include <sqlite3.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define MOST_INTERVALS 10000
// {"end":"…","start":"…"}, and a comma: 62 bytes with four-digit years.
static char reply[MOST_INTERVALS * 64 + 256];

// YYYY-MM-DDTHH:MM:SSZ for the years 0000 to 9999, whole seconds.
static char* put_iso(char* out, int64_t ms) {
  int64_t seconds = ms / 1000 - (ms % 1000 < 0);
  int64_t days = seconds / 86400 - (seconds % 86400 < 0);
  int second_of_day = (int)(seconds - days * 86400);
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int day_of_era = (int)(z - era * 146097);
  int year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int mp = (5 * day_of_year + 2) / 153;
  int day = day_of_year - (153 * mp + 2) / 5 + 1;
  int month = mp < 10 ? mp + 3 : mp - 9;
  int year = (int)(era * 400) + year_of_era + (month <= 2);
  int hour = second_of_day / 3600, minute = second_of_day / 60 % 60, second = second_of_day % 60;
  out[0] = (char)('0' + year / 1000 % 10);
  out[1] = (char)('0' + year / 100 % 10);
  out[2] = (char)('0' + year / 10 % 10);
  out[3] = (char)('0' + year % 10);
  out[4] = '-';
  out[5] = (char)('0' + month / 10);
  out[6] = (char)('0' + month % 10);
  out[7] = '-';
  out[8] = (char)('0' + day / 10);
  out[9] = (char)('0' + day % 10);
  out[10] = 'T';
  out[11] = (char)('0' + hour / 10);
  out[12] = (char)('0' + hour % 10);
  out[13] = ':';
  out[14] = (char)('0' + minute / 10);
  out[15] = (char)('0' + minute % 10);
  out[16] = ':';
  out[17] = (char)('0' + second / 10);
  out[18] = (char)('0' + second % 10);
  out[19] = 'Z';
  return out + 20;
}

static char* put(char* out, const char* text) {
  size_t n = strlen(text);
  memcpy(out, text, n);
  return out + n;
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr, "usage: floor DB PLAN CALENDAR_A CALENDAR_B START_MS END_MS LOWEST_START_MS\n");
    return 2;
  }
  char input[65536];
  while (read(0, input, sizeof input) > 0) {
  }
  int64_t start = strtoll(argv[5], NULL, 10), end = strtoll(argv[6], NULL, 10);
  int64_t lowest = strtoll(argv[7], NULL, 10);
  int indexed = strcmp(argv[2], "scan") != 0;

  sqlite3* db;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, NULL) != SQLITE_OK) return 1;
  char sql[512];
  snprintf(sql, sizeof sql,
           "SELECT start_ms, end_ms FROM events %s%s WHERE calendar_id IN (?1, ?2)%s AND start_ms < ?4"
           " AND end_ms > ?3 AND status != 3 AND availability != 1 ORDER BY position",
           indexed ? "INDEXED BY " : "NOT INDEXED", indexed ? argv[2] : "", indexed ? " AND start_ms >= ?5" : "");
  sqlite3_stmt* query;
  if (sqlite3_prepare_v2(db, sql, -1, &query, NULL) != SQLITE_OK) return 1;
  sqlite3_bind_text(query, 1, argv[3], -1, SQLITE_STATIC);
  sqlite3_bind_text(query, 2, argv[4], -1, SQLITE_STATIC);
  sqlite3_bind_int64(query, 3, start);
  sqlite3_bind_int64(query, 4, end);
  if (indexed) sqlite3_bind_int64(query, 5, lowest);

  // The capture time comes first in the reply; taking it first is the
  // floor's cheapest order.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char* out = reply;
  out = put(out, "{\"data\":{\"capturedAt\":\"");
  out = put_iso(out, (int64_t)now.tv_sec * 1000);
  out = put(out, "\",\"end\":\"");
  out = put_iso(out, end);
  out = put(out, "\",\"intervals\":[");
  int count = 0, rc;
  while ((rc = sqlite3_step(query)) == SQLITE_ROW) {
    if (++count > MOST_INTERVALS) break;
    int64_t s = sqlite3_column_int64(query, 0), e = sqlite3_column_int64(query, 1);
    if (count > 1) *out++ = ',';
    out = put(out, "{\"end\":\"");
    out = put_iso(out, e < end ? e : end);
    out = put(out, "\",\"start\":\"");
    out = put_iso(out, s > start ? s : start);
    out = put(out, "\"}");
  }
  if (rc != SQLITE_ROW && rc != SQLITE_DONE) return 1;
  if (count > MOST_INTERVALS) {
    out = put(reply, "{\"ok\":false,\"error\":\"Слишком много событий: сократите диапазон\"}");
  } else {
    out = put(out, "],\"start\":\"");
    out = put_iso(out, start);
    out = put(out, "\"},\"ok\":true}");
  }
  size_t size = (size_t)(out - reply);
  return write(1, reply, size) != (ssize_t)size;
}
