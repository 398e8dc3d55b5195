/*
 * Checks the readers of request members and the writer of instants, mostly through tables of
 * inputs with their expected results. Refusals are compared by message text, since that is what
 * tells a missing time from an unreadable one. The writer is held against a second implementation
 * built on std::chrono, and against fixed texts at the ends of the 64-bit range, which
 * std::chrono's year type cannot reach. Some cases feed the reader's result to the writer, because
 * an offset is the only way for a read text to leave the years 0000 to 9999.
 */
#include "fields.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>

#include "reply.h"

namespace orbelix::calendar::fields {
namespace {

using nlohmann::json;

// Gives an empty text when times is zero or less.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Only Failure is caught; another exception type passes through and fails the test. The closing
// text equals no expected message, so a call that wrongly succeeds shows up as a mismatch.
std::string failureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Failure& failure) {
    return failure.message;
  }
  return "(no failure)";
}

// The limit counts grapheme clusters, not bytes or code points. One family is 18 bytes (three
// 4-byte emoji and two 3-byte joiners) but a single cluster, so 512 of them pass at 9216 bytes.
// 512 times "a" is accepted on byte length alone, while 512 Cyrillic letters take 1024 bytes and
// have to be counted. A flag is a pair of regional indicators, and "\r\n" is one cluster too.
TEST(StringField, CountsUserPerceivedCharactersUpTo512) {
  const std::string cyrillic = "\xD0\xAF";                                              // Я
  const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // ZWJ family
  const std::string flag = "\xF0\x9F\x87\xB7\xF0\x9F\x87\xBA";
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {repeat("a", 512), true},        {repeat("a", 513), false},
      {repeat(cyrillic, 512), true},   {repeat(cyrillic, 513), false},
      {repeat(family, 512), true},     {repeat(family, 513), false},
      {repeat(flag, 512), true},       {repeat("e\xCC\x81", 512), true},
      {repeat("\r\n", 512), true},     {repeat("\r\n", 513), false},
      {" ", true},                     {"", false},
  };
  for (const auto& c : cases) {
    json request{{"title", c.text}};
    if (c.accepted)
      EXPECT_EQ(string(request, "title"), c.text) << c.text.size() << " bytes";
    else
      EXPECT_EQ(failureOf([&] { string(request, "title"); }), "Неверное поле title") << c.text.size() << " bytes";
  }
}

TEST(StringField, RefusesEveryValueThatIsNotText) {
  // A null member is present but not text, so it is refused with the same message as a missing
  // one.
  for (const json& value : {json(nullptr), json(5), json(true), json::array({"x"}), json::object({{"a", "b"}})}) {
    json request{{"action", value}};
    EXPECT_EQ(failureOf([&] { string(request, "action"); }), "Неверное поле action") << value.dump();
  }
  EXPECT_EQ(failureOf([] { string(json::object(), "sourceId"); }), "Неверное поле sourceId");
}

TEST(MemberLookup, GivesRawValueOrAbsent) {
  json request{{"calendarIds", "x"}, {"n", nullptr}};
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(member(request, "calendarIds"), nullptr);
  EXPECT_EQ(*member(request, "calendarIds"), "x");
  ASSERT_NE(member(request, "n"), nullptr);  // null is present, not absent
  EXPECT_TRUE(member(request, "n")->is_null());
  EXPECT_EQ(member(request, "missing"), nullptr);
}

// 20148 days of 86400 seconds, plus 34200 seconds for 09:30, in milliseconds.
constexpr Millis k0930 = 1740821400000;  // 2025-03-01T09:30:00Z

// instant tries the fractional form first, so a text without "." fails there and is read by the
// second attempt. The offset is subtracted: 12:30 at +03:00 is 09:30 UTC. A short fraction is
// padded to three digits, so ".5" becomes 500. Before 1970 the fraction still counts forward:
// 23:59:59 is -1000, and .500 makes it -500.
TEST(Instant, ReadsBothInternetForms) {
  struct Case {
    const char* text;
    Millis expected;
  } cases[] = {
      {"2025-03-01T09:30:00Z", k0930},
      {"2025-03-01T09:30:00.250Z", k0930 + 250},
      {"2025-03-01T12:30:00.250+03:00", k0930 + 250},
      {"2025-03-01T06:30:00-03:00", k0930},
      {"2025-03-01T09:30:00+00:00", k0930},
      {"2025-03-01T09:30:00-00:00", k0930},
      {"2025-03-01T09:30:00.5Z", k0930 + 500},
      {"2025-03-01T09:30:00.25Z", k0930 + 250},
      {"2025-03-01T09:30:00.999999Z", k0930 + 999},  // cut, not rounded
      {"2025-03-01T09:30:00.000Z", k0930},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2000-02-29T00:00:00Z", 951782400000},
      {"1970-01-01T00:00:00Z", 0},
      {"1969-12-31T23:59:59.500Z", -500},
      {"9999-12-31T23:59:59Z", 253402300799000},
      {"0000-01-01T00:00:00Z", -62167219200000},
  };
  for (const auto& c : cases) {
    json value = c.text;
    EXPECT_EQ(instant(&value), c.expected) << c.text;
  }
}

// Each text must fail both forms before the message is given. The date cases rely on the real
// calendar: 1900 is not a leap year, and April has 30 days. Second 60 is refused as well, so leap
// seconds cannot be read. The last text starts with a full-width digit, whose bytes are not ASCII
// digits.
TEST(Instant, RefusesAnythingElse) {
  for (const char* text : {"", "2025-03-01 09:30", "2025-03-01T09:30:00", "2025-03-01T09:30Z",
                           "2025-03-01", "2025-03-01T09:30:00.Z", "2025-03-01T09:30:00.250",
                           "2025-03-01T09:30:00+0300", "2025-03-01T09:30:00+03", "2025-03-01T09:30:00+24:00",
                           "2025-03-01T09:30:00+03:60", "2025-03-01t09:30:00Z", "2025-03-01T09:30:00z",
                           " 2025-03-01T09:30:00Z", "2025-03-01T09:30:00Z ", "2025-3-01T09:30:00Z",
                           "2025-02-29T00:00:00Z", "1900-02-29T00:00:00Z", "2025-04-31T00:00:00Z",
                           "2025-13-01T00:00:00Z", "2025-00-01T00:00:00Z", "2025-03-00T00:00:00Z",
                           "2025-03-01T24:00:00Z", "2025-03-01T09:60:00Z", "2025-03-01T09:30:60Z",
                           "+2025-03-01T09:30:00Z", "2025-03-01T09:30:00.25.5Z", "2025-03-01T09:30:00ZZ",
                           "２025-03-01T09:30:00Z"}) {
    json value = text;
    EXPECT_EQ(failureOf([&] { instant(&value); }), "Неверное время") << text;
  }
}

TEST(Instant, RequiresText) {
  EXPECT_EQ(failureOf([] { instant(nullptr); }), "Не указано время");
  // The number is k0930 in seconds, yet it is refused: a time is accepted only as text, and other
  // types count as no time given.
  for (const json& value : {json(nullptr), json(1740821400), json(false), json::array(), json::object()}) {
    EXPECT_EQ(failureOf([&] { instant(&value); }), "Не указано время") << value.dump();
  }
}

// The calendar library's reading of an instant (years -32767 to 32767), the
// year in ISO 8601's expanded form outside 0000 to 9999: what iso must agree
// with.
std::string isoByChrono(Millis instant) {
  using namespace std::chrono;
  // floor is needed because duration_cast truncates toward zero: -1 ms must fall in second -1, not
  // in second 0.
  sys_seconds time = floor<seconds>(sys_time<milliseconds>{milliseconds{instant}});
  sys_days date = floor<days>(time);
  year_month_day ymd{date};
  // date is floored too, so the difference is never negative and stays below one day.
  hh_mm_ss<seconds> clock{time - date};
  const int year = static_cast<int>(ymd.year());
  char buffer[48];
  // The width 5 in "%+05d" includes the sign, which leaves at least four digits: -1 gives -0001
  // and 10000 gives +10000.
  std::snprintf(buffer, sizeof buffer, year >= 0 && year <= 9999 ? "%04d-%02u-%02uT%02d:%02d:%02dZ"
                                                                 : "%+05d-%02u-%02uT%02d:%02d:%02dZ", year,
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buffer;
}

TEST(Iso, AgreesWithTheCalendarLibrary) {
  constexpr Millis kDay = 86'400'000;
  constexpr Millis kYear0 = -62'167'219'200'000;  // 0000-01-01T00:00:00Z
  // 10000-01-01T00:00:00Z, the first instant that needs the signed year.
  constexpr Millis kYear10000 = 253'402'300'800'000;
  // Borders of the years 0000 to 9999, of 1970 and of the extremes.
  for (Millis at : std::initializer_list<Millis>{kYear0 - 1001, kYear0 - 1000, kYear0 - 1, kYear0, kYear0 + 1, kYear10000 - 1001,
                    kYear10000 - 1, kYear10000, kYear10000 + 999, Millis{-1001}, Millis{-1000}, Millis{-999},
                    Millis{-1}, Millis{0}, Millis{999}, Millis{1000}, -kDay, -kDay - 1,
                    kYear0 - 366 * kDay * 10'000, kYear10000 + 365 * kDay * 20'000})
    EXPECT_EQ(iso(at), isoByChrono(at)) << at;
  // Each day from 1896 to 2104 (leap and common years, 1900 and 2000, both
  // sides of 1970), at a time of day that moves through the day and second.
  for (Millis day = -27'063; day <= 49'309; ++day) {
    // The factor is 7 ms short of 2 h 12 min, so both the time of day and the millisecond part
    // shift from one day to the next. For negative days the remainder is negative or zero, which
    // puts the instant at or before that day's midnight.
    Millis at = day * kDay + (day * 7'919'993) % kDay;
    // Stops at the first mismatch, as one arithmetic error could otherwise report thousands of
    // days.
    ASSERT_EQ(iso(at), isoByChrono(at)) << at;
  }
  // The whole of the years 0000 to 9999 and a little beyond, in odd steps.
  for (Millis at = kYear0 - 40 * kDay - 7; at < kYear10000 + 40 * kDay; at += 11 * kDay + 3'599'999)
    ASSERT_EQ(iso(at), isoByChrono(at)) << at;
}

// The reader takes exactly four year digits, so these years are reached by offset: midnight of
// 0000-01-01 at +01:00 is 23:00 UTC on the day before, in year -1. The third and fifth cases stay
// just inside the four-digit range.
TEST(Iso, YearsOutside0000To9999TakeTheExpandedForm) {
  struct Case {
    const char* read;  // through an offset into the year -1 or 10000
    const char* written;
  } cases[] = {
      {"0000-01-01T00:00:00+01:00", "-0001-12-31T23:00:00Z"},
      {"0000-01-01T00:59:59.999+01:00", "-0001-12-31T23:59:59Z"},
      {"0000-01-01T01:00:00+01:00", "0000-01-01T00:00:00Z"},
      {"9999-12-31T23:59:59-01:00", "+10000-01-01T00:59:59Z"},
      {"9999-12-31T22:59:59-01:00", "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) {
    json value = c.read;
    EXPECT_EQ(iso(instant(&value)), c.written) << c.read;
  }
  // Any instant the store may hold, to the ends of the 64-bit range.
  EXPECT_EQ(iso(LLONG_MAX), "+292278994-08-17T07:12:55Z");
  // The remainder by 1000 is -808, so the second is lowered by one; truncation would end in :05.
  // This text has 26 characters, which fit the 32 bytes of IsoText.
  EXPECT_EQ(iso(LLONG_MIN), "-292275055-05-16T16:47:04Z");
}

TEST(Iso, WritesWholeSecondsInUtc) {
  EXPECT_EQ(iso(k0930), "2025-03-01T09:30:00Z");
  EXPECT_EQ(iso(k0930 + 999), "2025-03-01T09:30:00Z");
  EXPECT_EQ(iso(0), "1970-01-01T00:00:00Z");
  // -1 / 1000 is 0 and the negative remainder lowers it to second -1, which is day -1 at second
  // 86399.
  EXPECT_EQ(iso(-1), "1969-12-31T23:59:59Z");  // the earlier second, also before 1970
  EXPECT_EQ(iso(253402300799999), "9999-12-31T23:59:59Z");
  json offset = "2025-03-01T12:30:00.250+03:00";
  EXPECT_EQ(iso(instant(&offset)), "2025-03-01T09:30:00Z");
}

}  // namespace
}  // namespace orbelix::calendar::fields
