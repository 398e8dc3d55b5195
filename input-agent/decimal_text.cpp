#include "decimal_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// snprintf and strtod follow the C locale here: the agents never call
// setlocale, so the decimal point is always ".".

namespace orbelix::input {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// d.ddd×10^exponent as the digits "dddd" and that exponent.
struct Scientific {
  std::string digits;
  int exponent = 0;
};

// Splits what "%.*e" wrote for a positive value ("1.25e-03").
Scientific split(const char* text) {
  Scientific s;
  const char* p = text;
  for (; *p != 'e'; ++p) {
    if (isDigit(*p)) s.digits += *p;
  }
  s.exponent = std::atoi(p + 1);
  return s;
}

double value(const Scientific& s) {
  std::string text = s.digits + "e" + std::to_string(s.exponent - static_cast<int>(s.digits.size()) + 1);
  return std::strtod(text.c_str(), nullptr);
}

// The next number up with as many digits ("1.99" to "2.00" carries into the
// exponent as "1.00"×10).
Scientific nextUp(Scientific s) {
  std::size_t i = s.digits.size();
  while (i > 0 && s.digits[i - 1] == '9') s.digits[--i] = '0';
  if (i == 0) {
    s.digits.insert(s.digits.begin(), '1');
    s.digits.pop_back();
    ++s.exponent;
  } else {
    ++s.digits[i - 1];
  }
  return s;
}

// The nearest number of precision+1 significant digits that reads back as
// `positive`, if there is one. Rounding gives the nearest; when that lies
// below the value and does not read back, the one above still may (below a
// power of two the gap to the next float down is half the gap up).
std::optional<Scientific> readsBack(double positive, int precision) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*e", precision, positive);
  Scientific s = split(text);
  const double nearest = value(s);
  if (nearest == positive) return s;
  if (nearest < positive) {
    Scientific up = nextUp(s);
    if (value(up) == positive) return up;
  }
  return std::nullopt;
}

// The fewest significant digits that read back as `positive` (finite, not
// whole). If n digits read back, so do n+1 (the nearest n+1-digit number is
// at least as near, or the next one up is), so the count is searched by
// halves; 17 digits always read back.
Scientific shortestDigits(double positive) {
  int low = 0;
  int high = 16;
  std::optional<Scientific> best;
  while (low < high) {
    const int mid = (low + high) / 2;
    if (auto s = readsBack(positive, mid)) {
      best = std::move(s);
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  if (!best) best = readsBack(positive, 16);
  return best ? *best : Scientific{"0", 0};
}

}  // namespace

std::string portableShortestFixed(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == std::trunc(value)) {
    // Every digit of a whole value is its own: the exact integer.
    char text[400];
    const int n = std::snprintf(text, sizeof text, "%.0f", value);
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  Scientific s = shortestDigits(std::fabs(value));
  while (s.digits.size() > 1 && s.digits.back() == '0') s.digits.pop_back();
  std::string out = value < 0 ? "-" : "";
  const int point = s.exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(s.digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += s.digits;
  } else if (point < count) {
    out.append(s.digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(s.digits, static_cast<std::size_t>(point));
  } else {
    out += s.digits;
    out.append(static_cast<std::size_t>(point - count), '0');
  }
  return out;
}

std::string shortestFixed(double value) {
  char text[400];
  char* end = shortestFixed(value, text, text + sizeof text);
  return std::string(text, end ? end : text);
}

std::optional<double> portableParseDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  std::size_t digits = 0;
  bool nonZero = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (isDigit(c)) {
      ++digits;
      nonZero = nonZero || c != '0';
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  const std::string copy(text);
  errno = 0;
  const double v = std::strtod(copy.c_str(), nullptr);
  // Too large reads as infinity; too small but not zero reads as zero.
  // (strtod's ERANGE also marks subnormal results, which are kept.)
  if (!std::isfinite(v) || (v == 0 && nonZero)) return std::nullopt;
  return v;
}

}  // namespace orbelix::input
