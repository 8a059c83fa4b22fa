// Text streams: one whole data file held in memory, read by lines, words,
// characters and delimited pieces while counting lines. Packed text files
// ("zzz"/"zzw") are unpacked on opening, so readers see plain text either way.
#pragma once
#include <cstdint>

struct TextStream {
    char *text = nullptr;      // the whole text plus a trailing LF and a terminator; owned
    int32_t position = 0;      // index of the next character to read
    int32_t size = 0;          // number of characters in the text
    int32_t line_start = 0;    // the script compiler's mark of where a line began
    int32_t line_count = 0;
    int32_t saved_line_count = 0;
};

// Opens the file at path and fills the stream. Returns false (with an empty
// stream that is at its end) when the file cannot be read.
bool tstream_open(TextStream *stream, const char *path);
// Fills the stream from a text already in memory (copied), as if read from a plain file.
void tstream_open_text(TextStream *stream, const char *text, int32_t size);
// Releases the stream's text.
void tstream_close(TextStream *stream);
bool tstream_at_end(const TextStream *stream);

void tstream_read_line(TextStream *stream, char *buffer, int n);
// Reads one word into buffer of n bytes (a longer word is cut, and the rest skipped).
void tstream_read_word(TextStream *stream, char *buffer, int n = 512);
int32_t tstream_skip_to_char(TextStream *stream, char c);
char tstream_next_char(TextStream *stream);
bool tstream_read_until(TextStream *stream, char a, char b, char *buffer, int n = 512);
bool tstream_read_delimited(TextStream *stream, char a, char b, char *buffer, int n = 512);
