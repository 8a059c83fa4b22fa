#include "gamerender/text_wrap.h"

#include <cstring>

#include "render/bitmap_font.h"
#include "render/renderer_state.h"

char wrapped_lines[WRAPPED_LINE_COUNT][WRAPPED_LINE_SIZE];

namespace {

float char_width(const BitmapFont *f, unsigned char c)
{
    if (c == ' ')
        return (float)f->space_advance;
    const int32_t g = f->glyph_of[c];
    return ((float)f->glyphs[g].width - f->bearings[g]) / f->metric_divisor + (float)f->extra_spacing;
}

// Length of the line that starts the rest: it ends at the last space before
// which the text still fits the width, so that no line runs past it; a first
// word wider than the width alone keeps a line of its own. The width of the
// first i characters is summed as it grows, in the same order a whole measure
// of them would sum it.
size_t line_length(const BitmapFont *f, const char *rest, size_t rest_len, float scale, int32_t width)
{
    if (rest_len <= 1)
        return rest_len;
    float measured = 0.0f;
    size_t fits = 0;   // the longest cut at a space that fits, 0 while none
    const auto too_wide = [&] { return (float)(int32_t)measured * scale > (float)width; };
    for (size_t i = 0; i < rest_len; ++i) {
        if (i >= 1 && rest[i] == ' ') {
            if (too_wide())
                return fits > 0 ? fits : i;
            fits = i;
        }
        measured += char_width(f, (unsigned char)rest[i]);
    }
    if (too_wide() && fits > 0)
        return fits;
    // A closing space starts the next line.
    return rest[rest_len - 1] == ' ' ? rest_len - 1 : rest_len;
}

} // namespace

int32_t game_wrap_text_lines(const char *text, int32_t width)
{
    std::memset(wrapped_lines, 0, sizeof wrapped_lines);
    if (!text)
        return 0;
    const size_t len = strnlen(text, WRAP_MAX_TEXT);
    const float scale = (float)renderer_state.screen_width / 1280.0f;
    int32_t lines = 0;
    for (size_t b = 0; b < len && lines < WRAP_MAX_LINES; ++lines) {
        size_t n = line_length(&bitmap_font, text + b, len - b, scale, width);
        if (n > WRAPPED_LINE_SIZE - 1)
            n = WRAPPED_LINE_SIZE - 1;
        std::memcpy(wrapped_lines[lines], text + b, n);
        b += n;
    }
    return lines;
}
