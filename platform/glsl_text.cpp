/*
 * Formats into a stack buffer first, and again into an exactly sized string when the text doesn't
 * fit.
 */
#include "platform/glsl_text.h"

#include <cstdarg>
#include <cstdio>

std::string glsl_format(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // vsnprintf consumes its list; the second pass needs one still unread.
    va_copy(copy, args);
    char small[256];
    int needed = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (needed >= 0 && size_t(needed) < sizeof small) {
        text.assign(small, size_t(needed));
    } else if (needed > 0) {
        text.resize(size_t(needed));
        vsnprintf(&text[0], text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}
