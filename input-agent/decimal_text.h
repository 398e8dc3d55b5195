// Decimal text of 64-bit floats for the event log and the stand-in's
// settings. Apple's libc++ has no floating-point to_chars or from_chars at
// the agents' deployment target, so Apple builds use our own conversions
// (the C library's printf and strtod underneath, decimal_text_macos.cpp);
// Linux keeps to_chars and from_chars (decimal_text_linux.cpp), which give
// the same results at less cost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orbelix::input {

// The shortest text that reads back as the same value, in fixed notation,
// never with an exponent: "400", "-0.5", "1.2207217517357138", "-0". Whole
// values are written with all their digits ("99999999999999991611392" for
// 1e23); "inf", "-inf", "nan" for the rest. The same text as std::to_chars
// with std::chars_format::fixed and no precision: on Linux that call
// (decimal_text_linux.cpp), on Apple portableShortestFixed
// (decimal_text_macos.cpp).
std::string shortestFixed(double value);
// The same into [first, last), without allocating on Linux: its end, or
// nullptr when it does not fit (fewer than 340 characters always do).
char* shortestFixed(double value, char* first, char* last);
// The same text, by our own means on every platform.
std::string portableShortestFixed(double value);

// A decimal number with an optional sign and fraction and nothing else:
// "12", "+1.5", "-.5", "7.". Refused: exponents, spaces, "+-1", values too
// large for a double and non-zero values that would read as zero. On Linux
// by std::from_chars, on Apple by portableParseDecimal.
std::optional<double> parseDecimal(std::string_view text);
// The same, by our own means on every platform.
std::optional<double> portableParseDecimal(std::string_view text);

}  // namespace orbelix::input
