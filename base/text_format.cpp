/*
 * Formats printf-style arguments into strings or fixed buffers, and escapes text for display. The
 * string forms go through text_format_v, which formats a second time only when the result outgrows
 * its stack buffer. text_printable copies acceptable characters and sends each remaining byte
 * through text_format_append.
 */
#include "base/text_format.h"

#include <cstdio>

std::string text_format_v(const char *fmt, va_list args) {
    va_list copy;
    // A vsnprintf pass uses up its va_list, so the first works on a copy and args stays fresh for
    // the second.
    va_copy(copy, args);
    char small[256];
    int needed = std::vsnprintf(small, sizeof small, fmt, copy);
    va_end(copy);
    if (needed < 0) return std::string();
    if (size_t(needed) < sizeof small) return std::string(small, size_t(needed));
    std::string text(size_t(needed), '\0');
    // The size includes the terminator, which lands on the string's own closing zero.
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
    // vsnprintf reports the uncut length: with cap 8 and a 20-character result, 7 characters were
    // written.
    return size_t(needed) < cap ? size_t(needed) : cap - 1;
}

void text_format_append(std::string *out, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    *out += text_format_v(fmt, args);
    va_end(args);
}

namespace {

// The length of the well-formed UTF-8 character at p that is not a control
// character (U+0080 to U+009F), 0 when there is none.
size_t printable_utf8_length(const unsigned char *p) {
    const unsigned char c = p[0];
    size_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        if (c == 0xC2) low = 0xA0;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        // E0 with a second byte below A0 would be an overlong form, ED with one above 9F a
        // surrogate.
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A text that ends early fails here or in the loop, because its terminator is below 0x80;
    // nothing behind it is read.
    if (p[1] < low || p[1] > high) return 0;
    for (size_t k = 2; k < n; k++)
        if (p[k] < 0x80 || p[k] > 0xBF) return 0;
    return n;
}

}  // namespace

std::string text_printable(const char *text) {
    std::string out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (p && *p) {
        if (*p >= 0x20 && *p < 0x7F) {
            out += char(*p++);
            continue;
        }
        const size_t n = *p >= 0x80 ? printable_utf8_length(p) : 0;
        if (n > 0) {
            out.append(reinterpret_cast<const char *>(p), n);
            p += n;
            continue;
        }
        text_format_append(&out, "\\x%02X", unsigned(*p++));
    }
    return out;
}
