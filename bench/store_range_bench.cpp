// The stand-in store's range query over a large calendar: 50,000 events, of
// which 10,000 fall in a 100-day range. The baseline is the same query over a
// calendar that holds only those 10,000, so the ratio shows what the other
// 40,000 cost; a variant adds one year-long event, the worst case for the
// index's lower bound. The floor is SQLite reading the same rows, alone.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "calendar_store.h"
#include "store_database.h"

namespace orbelix::calendar {
namespace {

constexpr Millis kDay = 86'400'000;
constexpr Millis kRangeStart = 1'000 * kDay;
constexpr Millis kRangeEnd = kRangeStart + 100 * kDay;

struct Fixture {
  std::string dir;
  std::unique_ptr<CalendarStore> store;
  Calendar calendar;
  Fixture() = default;
  Fixture(Fixture&&) = default;
  ~Fixture() {
    if (store) std::filesystem::remove_all(dir);  // not when moved from
  }
};

// Events of one hour, spread evenly: `inside` over the range, `outside` half
// over the 200 days before it and half over the 200 days after.
Fixture build(const char* name, int inside, int outside, bool yearLong) {
  char pattern[] = "/tmp/orbelix-bench-XXXXXX";
  Fixture f;
  f.dir = mkdtemp(pattern);
  std::string path = f.dir + "/" + name + ".db";
  setenv("ORBELIX_CALENDAR_DB", path.c_str(), 1);
  f.store = CalendarStore::Create();
  f.calendar = f.store->calendars().at(0);

  auto db = Database::Open(path);
  Transaction transaction(*db);
  Statement insert(*db, "INSERT INTO events (id, calendar_id, title, start_ms, end_ms) VALUES (?1, ?2, 'e', ?3, ?4)");
  auto add = [&](Millis start, Millis end) {
    insert.reset();
    insert.bind(1, newIdentifier()).bind(2, f.calendar.id).bind(3, start).bind(4, end).run();
  };
  for (int i = 0; i < outside / 2; ++i) {
    Millis before = kRangeStart - 201 * kDay + i * (200 * kDay / (outside / 2));
    add(before, before + kDay / 24);
    Millis after = kRangeEnd + kDay + i * (200 * kDay / (outside / 2));
    add(after, after + kDay / 24);
  }
  for (int i = 0; i < inside; ++i) {
    Millis start = kRangeStart + i * (100 * kDay / inside);
    add(start, start + kDay / 24);
  }
  if (yearLong) add(kRangeStart - 200 * kDay, kRangeStart - 200 * kDay + 365 * kDay);
  transaction.commit();
  return f;
}

void query(benchmark::State& state, Fixture& f, std::size_t expected) {
  for (auto _ : state) {
    auto events = f.store->eventsInRange(kRangeStart, kRangeEnd, {f.calendar});
    if (events.size() != expected) state.SkipWithError("unexpected result size");
    benchmark::DoNotOptimize(events);
  }
}

// The floor: SQLite alone stepping through the same 10,000 rows of the
// 50,000 and reading their columns, without building events.
void BM_SqliteRowsFloor(benchmark::State& state) {
  static Fixture f = build("floor", 10'000, 40'000, false);
  static auto db = Database::Open(f.dir + "/floor.db");
  for (auto _ : state) {
    Statement rows(*db,
                   "SELECT position, id, calendar_id, title, start_ms, end_ms, url, notes, status, availability,"
                   " repeat_days, repeat_count FROM events WHERE calendar_id = ?1 AND start_ms >= ?2"
                   " AND start_ms <= ?3 AND end_ms >= ?4");
    rows.bind(1, f.calendar.id).bind(2, kRangeStart - kDay).bind(3, kRangeEnd).bind(4, kRangeStart);
    std::size_t n = 0, bytes = 0;
    while (rows.step()) {
      ++n;
      bytes += rows.text(1).size() + static_cast<std::size_t>(rows.integer(4) & 1);
    }
    if (n != 10'000) state.SkipWithError("unexpected result size");
    benchmark::DoNotOptimize(bytes);
  }
}

void BM_RangeOnlyInRangeEvents(benchmark::State& state) {
  static Fixture f = build("inside", 10'000, 0, false);
  query(state, f, 10'000);
}

void BM_RangeAmong50000(benchmark::State& state) {
  static Fixture f = build("mixed", 10'000, 40'000, false);
  query(state, f, 10'000);
}

void BM_RangeAmong50000WithYearLongEvent(benchmark::State& state) {
  static Fixture f = build("long", 10'000, 40'000, true);
  query(state, f, 10'001);
}

BENCHMARK(BM_SqliteRowsFloor)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RangeOnlyInRangeEvents)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RangeAmong50000)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_RangeAmong50000WithYearLongEvent)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace orbelix::calendar

BENCHMARK_MAIN();
