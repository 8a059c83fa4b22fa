/*
 * Formats printf-style text into lines appended to a shared list.
 */
#include "game/world_object_standins.h"

#include <cstdarg>
#include <cstdio>

std::vector<std::string> wo_standin_calls;

namespace {
// The attribute has the compiler check arguments against the format.
void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void record(const char *fmt, ...)
{
    char line[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    wo_standin_calls.emplace_back(line);
}
}  // namespace




