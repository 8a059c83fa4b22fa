#include "base/text_format.h"

#include <cstdio>

std::string text_format_v(const char *fmt, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int needed = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (needed < 0) return std::string();
    if (size_t(needed) < sizeof small) return std::string(small, size_t(needed));
    std::string text(size_t(needed), '\0');
    std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    return text;
}

std::string text_format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = text_format_v(fmt, args);
    va_end(args);
    return text;
}

size_t text_format_into(char *out, size_t cap, const char *fmt, ...) {
    if (cap == 0) return 0;
    va_list args;
    va_start(args, fmt);
    int needed = std::vsnprintf(out, cap, fmt, args);
    va_end(args);
    if (needed < 0) {
        out[0] = 0;
        return 0;
    }
    return size_t(needed) < cap ? size_t(needed) : cap - 1;
}

void text_format_append(std::string *out, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    *out += text_format_v(fmt, args);
    va_end(args);
}
