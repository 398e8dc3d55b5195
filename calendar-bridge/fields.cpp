#include "fields.h"

#include <chrono>
#include <cstdio>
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

std::string iso(Millis instant) {
  using namespace std::chrono;
  // Whole seconds: a fraction goes toward the earlier second, also before 1970.
  sys_seconds time = floor<seconds>(sys_time<milliseconds>{milliseconds{instant}});
  sys_days date = floor<days>(time);
  year_month_day ymd{date};
  hh_mm_ss<seconds> clock{time - date};
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return buffer;
}

}  // namespace orbelix::calendar::fields
