// Apple's <xlocale.h>, which libc++'s Apple branch of <locale> (pulled in by
// <filesystem>) includes: glibc's headers, read without GNU extensions, have
// locale_t and the ctype _l functions but not the conversion and
// formatted-I/O ones. Declared here from macOS's
// manual pages (xlocale(3), printf_l(3), scanf_l(3)); the check only
// compiles, it never links.
#pragma once

#include <ctype.h>
#include <locale.h>
#include <stddef.h>
#include <stdio.h>

// glibc's macros for these dereference the locale; Apple's functions take a
// null locale for the C locale, as libc++ passes.
#undef isdigit_l
#undef isxdigit_l

extern "C" {
// strtol_l(3):
// https://developer.apple.com/library/archive/documentation/System/Conceptual/ManPages_iPhoneOS/man3/strtol_l.3.html
long long strtoll_l(const char* nptr, char** endptr, int base, locale_t loc);
unsigned long long strtoull_l(const char* nptr, char** endptr, int base, locale_t loc);
// strtod_l(3):
// https://developer.apple.com/library/archive/documentation/System/Conceptual/ManPages_iPhoneOS/man3/strtod_l.3.html
float strtof_l(const char* nptr, char** endptr, locale_t loc);
double strtod_l(const char* nptr, char** endptr, locale_t loc);
long double strtold_l(const char* nptr, char** endptr, locale_t loc);
int snprintf_l(char* str, size_t size, locale_t loc, const char* format, ...);
int asprintf_l(char** ret, locale_t loc, const char* format, ...);
int sscanf_l(const char* str, locale_t loc, const char* format, ...);
}
