#pragma once
// printf-style formatting into text, in the "C" locale's number forms (the
// program never changes the C locale). One helper for every subsystem.

#include <cstdarg>
#include <cstddef>
#include <string>

#if defined(__GNUC__)
#define TEXT_FORMAT_CHECK(fmt_index, args_index) __attribute__((format(printf, fmt_index, args_index)))
#else
#define TEXT_FORMAT_CHECK(fmt_index, args_index)
#endif

// The formatted text as a string, of any length.
std::string text_format(const char *fmt, ...) TEXT_FORMAT_CHECK(1, 2);
std::string text_format_v(const char *fmt, va_list args);

// Formats into out (capacity cap > 0), cut to fit and always zero-terminated.
// Returns the length written (not the length the whole text would need).
size_t text_format_into(char *out, size_t cap, const char *fmt, ...) TEXT_FORMAT_CHECK(3, 4);

// Appends the formatted text to *out.
void text_format_append(std::string *out, const char *fmt, ...) TEXT_FORMAT_CHECK(2, 3);

// The text as it can be shown on a terminal without acting on it: control
// bytes, and bytes that do not form a printable UTF-8 character, are written
// as \xHH (a line of an outside file may hold anything); the rest is kept.
std::string text_printable(const char *text);
