// Word wrap of message texts into at most eight lines, measured with the
// bitmap font at the screen's scale (width / 1280), shared by the tutorial box
// and the level's own messages.
#pragma once
#include <cstdint>

enum : int32_t {
    WRAPPED_LINE_COUNT = 10,
    WRAPPED_LINE_SIZE = 512,
    WRAP_MAX_LINES = 8,
    WRAP_MAX_TEXT = 1023,   // characters of a text that are wrapped at most
};

// The lines of the last wrap.
extern char wrapped_lines[WRAPPED_LINE_COUNT][WRAPPED_LINE_SIZE];

// Fills wrapped_lines from text for a width in screen pixels; returns the
// number of lines filled (0 for a null or empty text). A line ends before the
// word that would make it too wide, so no line runs past the width, except a
// word wider than the width alone, which keeps a line of its own; a word
// longer than a line buffer is cut at 511 bytes. Each further line begins
// with the space at which the text was cut.
int32_t game_wrap_text_lines(const char *text, int32_t width);
