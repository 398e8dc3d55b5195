#include "fields.h"

#include <chrono>
#include <cstring>
#include <optional>

#include "reply.h"
#include "text.h"

namespace orbelix::calendar::fields {

namespace {

constexpr std::size_t kMaxTextCharacters = 512;

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t& pos, std::size_t count) {
  if (text.size() - pos < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return value;
}

bool literal(std::string_view text, std::size_t& pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

// One internet date-time form: YYYY-MM-DDTHH:MM:SS, then ".digits" exactly
// when `fractional`, then "Z" or a signed HH:MM offset. Every field is
// range-checked against the real calendar; fractions beyond milliseconds are
// cut off.
std::optional<Millis> readDateTime(std::string_view text, bool fractional) {
  std::size_t pos = 0;
  auto year = digits(text, pos, 4);
  if (!year || !literal(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !literal(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day || !literal(text, pos, 'T')) return std::nullopt;
  auto hour = digits(text, pos, 2);
  if (!hour || !literal(text, pos, ':')) return std::nullopt;
  auto minute = digits(text, pos, 2);
  if (!minute || !literal(text, pos, ':')) return std::nullopt;
  auto second = digits(text, pos, 2);
  if (!second) return std::nullopt;

  Millis millis = 0;
  if (fractional) {
    if (!literal(text, pos, '.')) return std::nullopt;
    std::size_t count = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      if (count < 3) millis = millis * 10 + (text[pos] - '0');
      ++count;
      ++pos;
    }
    if (count == 0) return std::nullopt;
    for (; count < 3; ++count) millis *= 10;
  }

  int offsetMinutes = 0;
  if (literal(text, pos, 'Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    int sign = text[pos] == '-' ? -1 : 1;
    ++pos;
    auto offsetHours = digits(text, pos, 2);
    if (!offsetHours || !literal(text, pos, ':')) return std::nullopt;
    auto offsetMins = digits(text, pos, 2);
    if (!offsetMins || *offsetHours > 23 || *offsetMins > 59) return std::nullopt;
    offsetMinutes = sign * (*offsetHours * 60 + *offsetMins);
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;

  using namespace std::chrono;
  year_month_day date{std::chrono::year{*year}, std::chrono::month{static_cast<unsigned>(*month)},
                      std::chrono::day{static_cast<unsigned>(*day)}};
  if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  auto local = sys_days{date} + hours{*hour} + minutes{*minute} + seconds{*second};
  auto utc = local - minutes{offsetMinutes};
  return duration_cast<milliseconds>(utc.time_since_epoch()).count() + millis;
}

}  // namespace

std::string string(const nlohmann::json& request, std::string_view key) {
  const nlohmann::json* value = member(request, key);
  if (value && value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    // The byte length bounds the cluster count from above, so short texts
    // need no break iterator.
    if (!text.empty() && (text.size() <= kMaxTextCharacters || text::graphemeCount(text) <= kMaxTextCharacters))
      return text;
  }
  throw Failure("Неверное поле " + std::string(key));
}

Millis instant(const nlohmann::json* value) {
  if (!value || !value->is_string()) throw Failure("Не указано время");
  const auto& text = value->get_ref<const std::string&>();
  // With fractional seconds first, then without.
  if (auto withFraction = readDateTime(text, true)) return *withFraction;
  if (auto withoutFraction = readDateTime(text, false)) return *withoutFraction;
  throw Failure("Неверное время");
}

const nlohmann::json* member(const nlohmann::json& request, std::string_view key) {
  if (!request.is_object()) return nullptr;
  auto it = request.find(key);
  return it == request.end() ? nullptr : &*it;
}

IsoText isoText(Millis instant) {
  // Whole seconds: a fraction goes toward the earlier second, also before 1970.
  const std::int64_t seconds = instant / 1000 - (instant % 1000 < 0);
  const std::int64_t days = seconds / 86'400 - (seconds % 86'400 < 0);
  const int secondOfDay = static_cast<int>(seconds - days * 86'400);

  // Civil date from days since 1970-01-01 in the proleptic Gregorian
  // calendar, counted in 400-year eras from 0000-03-01 (so that the leap day
  // ends a year); January and February of the year 0 lie in era -1. In 64
  // bits this holds for every instant.
  const std::int64_t z = days + 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const int dayOfEra = static_cast<int>(z - era * 146'097);
  const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36'524 - dayOfEra / 146'096) / 365;
  const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int shiftedMonth = (5 * dayOfYear + 2) / 153;  // 0 is March
  const int day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const int month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = era * 400 + yearOfEra + (month <= 2);

  IsoText text;
  char* out = text.bytes;
  auto put = [&out](std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = char('0' + value % 10);
    out += width;
  };
  // Two digits at a time from a table: a snapshot writes 20,000 of these.
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  auto pair = [&out](int value) {
    std::memcpy(out, kPairs + 2 * value, 2);
    out += 2;
  };
  // The year: four digits, or signed with as many as it needs.
  if (year >= 0 && year <= 9999) {
    pair(static_cast<int>(year / 100));
    pair(static_cast<int>(year % 100));
  } else {
    *out++ = year < 0 ? '-' : '+';
    const std::uint64_t magnitude = year < 0 ? 0 - static_cast<std::uint64_t>(year) : static_cast<std::uint64_t>(year);
    int width = 4;
    for (std::uint64_t rest = magnitude / 10'000; rest != 0; rest /= 10) ++width;
    put(magnitude, width);
  }
  *out++ = '-';
  pair(month);
  *out++ = '-';
  pair(day);
  *out++ = 'T';
  pair(secondOfDay / 3600);
  *out++ = ':';
  pair(secondOfDay / 60 % 60);
  *out++ = ':';
  pair(secondOfDay % 60);
  *out++ = 'Z';
  text.size = static_cast<std::size_t>(out - text.bytes);
  return text;
}

std::string iso(Millis instant) { return std::string(isoText(instant).view()); }

}  // namespace orbelix::calendar::fields
