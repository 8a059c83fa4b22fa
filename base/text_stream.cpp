/*
 * Holds a whole text in memory and reads it by lines, words, characters or delimited pieces.
 * Opening copies the bytes, or hands a packed file to tstream_open_packed_bytes; tstream_close
 * frees the text. The readers share one position and line count, so calls of different kinds can
 * be mixed, each starting where the last one stopped. A read that starts at the end leaves the
 * caller's buffer untouched.
 */
#include "base/text_stream.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/packed_text.h"

namespace {

bool is_word_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

void reset_stream(TextStream *s)
{
    s->text = nullptr;
    s->position = 0;
    s->size = 0;
    s->line_start = 0;
    s->line_count = 0;
    s->saved_line_count = 0;
}

// Copies n bytes of src into buffer of size cap, cut to fit, and terminates it.
void copy_cut(char *buffer, int cap, const char *src, int n)
{
    if (!buffer || cap <= 0)
        return;
    if (n > cap - 1)
        n = cap - 1;
    if (n < 0)
        n = 0;
    if (n > 0)
        std::memcpy(buffer, src, static_cast<size_t>(n));
    buffer[n] = '\0';
}

} // namespace

void tstream_open_text(TextStream *stream, const char *text, int32_t size)
{
    // This forgets an earlier text without freeing it, so a stream in use must be closed before it
    // is opened again.
    reset_stream(stream);
    if (size < 0)
        size = 0;
    // The two extra bytes hold a closing LF and the terminator; size counts neither, so the
    // readers stop before them.
    stream->text = static_cast<char *>(std::malloc(static_cast<size_t>(size) + 2));
    if (size > 0)
        std::memcpy(stream->text, text, static_cast<size_t>(size));
    stream->text[size] = '\n';
    stream->text[size + 1] = '\0';
    stream->size = size;
}

bool tstream_open(TextStream *stream, const char *path)
{
    reset_stream(stream);
    std::vector<uint8_t> file;
    if (!file_read_all(path, &file))
        return false;
    // A packed file is known by "zzz" or "zzw" and a zero byte. The length is tested first so that
    // a short file is not indexed beyond its end.
    if (file.size() >= 4 && file[3] == '\0' && file[0] == 'z' && file[1] == 'z' && (file[2] == 'z' || file[2] == 'w'))
        return tstream_open_packed_bytes(stream, file.data(), file.size());
    // Texts are indexed by 32-bit positions: larger files are refused.
    if (file.size() > 0x7FFFFFF0u)
        return false;
    tstream_open_text(stream, reinterpret_cast<const char *>(file.data()), static_cast<int32_t>(file.size()));
    return true;
}

void tstream_close(TextStream *stream)
{
    std::free(stream->text);
    reset_stream(stream);
}

bool tstream_at_end(const TextStream *stream)
{
    return !stream->text || stream->position >= stream->size;
}

// A LF ends a line when no CR stands right before it: files saved with bare LF
// ends read line by line, while CR LF files read exactly as the CR rule gives.
static bool is_lone_lf(const TextStream *s, int i)
{
    return s->text[i] == '\n' && (i == 0 || s->text[i - 1] != '\r');
}

// A line ends at CR, as in the game's CR LF data files, or at a lone LF.
void tstream_read_line(TextStream *s, char *buffer, int n)
{
    // The line count rises even here, while the buffer keeps its old text; tstream_at_end tells
    // the two cases apart.
    if (tstream_at_end(s)) {
        s->line_count++;
        return;
    }
    int end = s->position;
    while (end < s->size && s->text[end] != '\r' && !is_lone_lf(s, end))
        ++end;
    copy_cut(buffer, n, s->text + s->position, end - s->position);
    const bool at_cr = end < s->size && s->text[end] == '\r';
    s->position = end < s->size ? end + 1 : end;
    // After a CR all LFs that follow are skipped, so CR LF LF ends a single line. After a lone LF
    // nothing more is skipped, so LF LF gives an empty line.
    if (at_cr)
        while (s->position < s->size && s->text[s->position] == '\n')
            s->position++;
    s->line_count++;
}

void tstream_read_word(TextStream *s, char *buffer, int n)
{
    if (tstream_at_end(s))
        return;
    while (s->position < s->size && is_word_separator(s->text[s->position])) {
        if (s->text[s->position] == '\r')
            s->line_count++;
        s->position++;
    }
    const int start = s->position;
    while (s->position < s->size && !is_word_separator(s->text[s->position]))
        s->position++;
    copy_cut(buffer, n, s->text + start, s->position - start);
    // A word that runs to the end leaves position at size + 1, which tstream_at_end still takes as
    // the end.
    s->position++;   // the separator that ended the word goes with it, uncounted
}

int32_t tstream_skip_to_char(TextStream *s, char c)
{
    // The cursor stops on c without consuming it, so a second call with the same c does not move;
    // when c is absent it runs to the end.
    while (!tstream_at_end(s) && s->text[s->position] != c) {
        if (s->text[s->position] == '\r')
            s->line_count++;
        s->position++;
    }
    return s->position;
}

char tstream_next_char(TextStream *s)
{
    if (tstream_at_end(s))
        return 0;
    const char c = s->text[s->position++];
    if (c == '\r')
        s->line_count++;
    return c;
}

bool tstream_read_until(TextStream *s, char a, char b, char *buffer, int n)
{
    if (tstream_at_end(s))
        return false;
    int end = s->position;
    while (end < s->size && s->text[end] != a && s->text[end] != b) {
        if (s->text[end] == '\r')
            s->line_count++;
        ++end;
    }
    copy_cut(buffer, n, s->text + s->position, end - s->position);
    // Running out of text counts as success, and a wins when both characters are equal. With a ','
    // and b ';', "x;" gives false, "x," and "x" give true.
    const bool stopped_at_b = end < s->size && s->text[end] == b && s->text[end] != a;
    s->position = end + 1;
    return !stopped_at_b;
}

bool tstream_read_delimited(TextStream *s, char a, char b, char *buffer, int n)
{
    if (tstream_at_end(s))
        return true;
    int end = s->position;
    while (end < s->size && s->text[end] != a && s->text[end] != b) {
        if (s->text[end] == '\r')
            s->line_count++;
        ++end;
    }
    // Meeting b before a leaves position and buffer as they were.
    if (end < s->size && s->text[end] == b && s->text[end] != a)
        return false;
    const int start = end < s->size ? end + 1 : s->size;
    int close = start;
    while (close < s->size && s->text[close] != b)
        ++close;
    // With a '{' and b '}', "k {v} w" yields "v" and the cursor lands after the "}". Without a
    // closing b the rest of the text is taken.
    copy_cut(buffer, n, s->text + start, (close < s->size ? close : s->size) - start);
    s->position = close + 1;
    return true;
}
