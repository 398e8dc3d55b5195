// Decimal text of 64-bit floats for the event log and the stand-in's
// settings, with the C library's conversions only (Apple's libc++ has no
// floating-point to_chars or from_chars at the agents' deployment target).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelix::input {

// The shortest text that reads back as the same value, in fixed notation,
// never with an exponent: "400", "-0.5", "1.2207217517357138", "-0". Whole
// values are written with all their digits ("99999999999999991611392" for
// 1e23); "inf", "-inf", "nan" for the rest. The same text as std::to_chars
// with std::chars_format::fixed and no precision.
std::string shortestFixed(double value);

// A decimal number with an optional sign and fraction and nothing else:
// "12", "+1.5", "-.5", "7.". Refused: exponents, spaces, "+-1", values too
// large for a double and non-zero values that would read as zero.
std::optional<double> parseDecimal(std::string_view text);

}  // namespace orbelix::input
