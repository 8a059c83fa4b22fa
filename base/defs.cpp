#include "base/defs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"

char defs_text_buffer[512];

namespace {

std::atomic<DefsProgramReader> installed_program_reader{nullptr};

// The texts the current read of a whole stream has allocated. A key given
// twice replaces a text this read made, which is then freed; a text the
// destination held before the read (a default, another reader's text) is never
// freed here, since the reader cannot know who owns it.
thread_local std::vector<char *> *texts_made_by_read = nullptr;

void replace_text(char **slot, char *copy)
{
    if (texts_made_by_read) {
        std::vector<char *> &made = *texts_made_by_read;
        for (size_t i = 0; i < made.size(); ++i)
            if (*slot && made[i] == *slot) {
                std::free(*slot);
                made[i] = made.back();
                made.pop_back();
                break;
            }
        made.push_back(copy);
    }
    *slot = copy;
}

// Where the current read notes the first line it did not understand; null
// when nobody asked.
thread_local DefsUnreadLine *unread_note = nullptr;

bool is_line_end(const TextStream *s, int32_t i)
{
    return s->text[i] == '\n' || (s->text[i] == '\r' && (i + 1 >= s->size || s->text[i + 1] != '\n'));
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Notes the line of the stream that holds `position`, unless a line was noted
// before or `content` (what the reader made of the line: comments cut, braces
// taken) holds nothing but blanks and braces.
void note_unread(const TextStream *s, int32_t position, const char *content)
{
    if (!unread_note || unread_note->line > 0 || !s->text || position < 0 || position >= s->size)
        return;
    bool something = false;
    for (const char *c = content; *c && !something; ++c)
        something = !is_blank(*c) && *c != '{' && *c != '}';
    if (!something)
        return;
    int32_t line = 1, start = 0;
    for (int32_t i = 0; i < position; ++i)
        if (is_line_end(s, i)) {
            ++line;
            start = i + 1;
        }
    int32_t end = start;
    while (end < s->size && s->text[end] != '\r' && s->text[end] != '\n')
        ++end;
    while (start < end && is_blank(s->text[start]))
        ++start;
    while (end > start && is_blank(s->text[end - 1]))
        --end;
    const int32_t n = std::min<int32_t>(end - start, static_cast<int32_t>(sizeof unread_note->text) - 1);
    std::memcpy(unread_note->text, s->text + start, static_cast<size_t>(n));
    unread_note->text[n] = '\0';
    unread_note->line = line;
}

constexpr int LINE_SIZE = 512;
constexpr int MAX_TOP_KEYWORDS = 128;
constexpr int MAX_ITEM_KEYWORDS = 128;
constexpr int MAX_VALUE_KEYWORDS = 256;
constexpr int MAX_ITEM_VALUES = 64;
constexpr int ITEM_LIST_STRIDE = 32;   // ints per item of a kind-12 destination
constexpr int DEFAULT_LIST_CAPACITY = 32;

struct KeywordRef {
    const char *keyword;
    int row;
};

// Longest keywords first, by exactly this exchange order: among keywords of
// equal length the order it leaves decides which one a word matches first.
void order_longest_first(KeywordRef *refs, int count)
{
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < count; ++j)
            if (std::strlen(refs[i].keyword) > std::strlen(refs[j].keyword)) {
                KeywordRef t = refs[i];
                refs[i] = refs[j];
                refs[j] = t;
            }
}

void read_line(TextStream *s, char *line)
{
    line[0] = '\0';
    tstream_read_line(s, line, LINE_SIZE);
}

void cut_at(char *text, char c)
{
    if (char *p = std::strchr(text, c))
        *p = '\0';
}

// Reads lines until one holds "{" (or the stream ends); that line's other
// content is ignored. The first line read is the rest of the current line.
void skip_to_open_brace(TextStream *s, char *line)
{
    do {
        const int32_t at = s->position;
        read_line(s, line);
        note_unread(s, at, line);
    } while (!std::strchr(line, '{') && !tstream_at_end(s));
}

void store_int_list(int32_t *dest, int limit, const char *value)
{
    if (!dest || limit <= 0)
        return;
    int i = 0;
    const char *v = value;
    if (!*v || !std::strchr(v, ','))
        return;
    char part[LINE_SIZE];
    while (const char *comma = std::strchr(v, ',')) {
        size_t n = static_cast<size_t>(comma - v);
        if (n >= sizeof part)
            n = sizeof part - 1;
        std::memcpy(part, v, n);
        part[n] = '\0';
        if (i < limit)
            std::sscanf(part, "%d", &dest[i]);
        ++i;
        v = comma + 1;
    }
    if (*v && i < limit)
        std::sscanf(v, "%d", &dest[i]);
    // A list longer than its destination keeps what fits, still terminated.
    const int end = i + 1 < limit ? i + 1 : limit - 1;
    dest[end] = -1;
}

constexpr int BLOCK_LEVEL = -1;
constexpr int NO_ITEM = -2;   // an item number outside its destination

// Stores the value of line for row; item is BLOCK_LEVEL outside items.
void store_value(const KeywordDescriptor &row, const char *line, int item)
{
    const char *eq = std::strchr(line, '=');
    if (!eq)
        return;
    const char *value = eq + 1;
    const bool in_item = item != BLOCK_LEVEL;
    if (in_item && (item < 0 || item >= row.capacity))
        return;
    const int n = in_item ? item : 0;
    switch (row.kind) {
    case KW_TEXT: {
        const char *quoted = defs_quoted_value(line);
        if (quoted && row.text_dest) {
            const size_t len = std::strlen(quoted);
            char *copy = static_cast<char *>(std::malloc(len + 1));
            std::memcpy(copy, quoted, len + 1);
            replace_text(&row.text_dest[n], copy);
        }
        break;
    }
    case KW_INT:
        if (row.int_dest)
            std::sscanf(value, "%d", &row.int_dest[n]);
        break;
    case KW_FLOAT4:
        if (row.vec4_dest) {
            float *f = row.vec4_dest + 4 * n;
            std::sscanf(value, " (%f,%f,%f,%f)", &f[0], &f[1], &f[2], &f[3]);
        }
        break;
    case KW_FLOAT3:
        if (row.float_dest) {
            float *f = row.float_dest + 3 * n;
            std::sscanf(value, " (%f,%f,%f)", &f[0], &f[1], &f[2]);
        }
        break;
    case KW_INT_LIST:
        if (in_item)
            store_int_list(row.int_dest + ITEM_LIST_STRIDE * n, ITEM_LIST_STRIDE, value);
        else
            store_int_list(row.int_dest, row.capacity > 0 ? row.capacity : DEFAULT_LIST_CAPACITY, value);
        break;
    default:
        break;
    }
}

int brace_balance(const char *line)
{
    int balance = 0;
    for (const char *p = line; *p; ++p)
        balance += (*p == '{') - (*p == '}');
    return balance;
}

// A PROG unit goes to the installed program reader; without one it is skipped
// by its braces (lines up to the one holding "{", then until they balance).
void read_program(TextStream *s)
{
    if (DefsProgramReader reader = installed_program_reader.load()) {
        reader(s);
        return;
    }
    log_message("defs", "a PROG unit is skipped: no program reader is installed");
    char line[LINE_SIZE];
    skip_to_open_brace(s, line);
    int depth = brace_balance(line);
    while (depth > 0 && !tstream_at_end(s)) {
        read_line(s, line);
        depth += brace_balance(line);
    }
}

// The value lines of a block or an item: each line's first exactly matching
// key with "=" stores its value. Returns whether a key matched.
bool store_matching_value(const KeywordDescriptor *table, const int *rows, int count, const char *line, int item)
{
    for (int i = 0; i < count; ++i) {
        const KeywordDescriptor &row = table[rows[i]];
        if (defs_key_equals(line, row.keyword)) {
            store_value(row, line, item);
            return true;
        }
    }
    return false;
}

} // namespace

const char *defs_quoted_value(const char *line)
{
    const char *open = std::strchr(line, '"');
    if (!open)
        return nullptr;
    const char *close = std::strchr(open + 1, '"');
    size_t n = close ? static_cast<size_t>(close - open - 1) : std::strlen(open + 1);
    if (n >= sizeof defs_text_buffer)
        n = sizeof defs_text_buffer - 1;
    std::memcpy(defs_text_buffer, open + 1, n);
    defs_text_buffer[n] = '\0';
    return defs_text_buffer;
}

bool defs_key_equals(const char *line, const char *keyword)
{
    char key[LINE_SIZE];
    size_t k = 0;
    for (const char *p = line; *p && k < sizeof key - 1; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            key[k++] = *p;
    key[k] = '\0';
    cut_at(key, ':');
    cut_at(key, '=');
    return std::strcmp(key, keyword) == 0;
}

void defs_read_item(int item_row, TextStream *stream, const KeywordDescriptor *table, int n)
{
    int values[MAX_ITEM_VALUES];
    int value_count = 0;
    for (int r = item_row + 1; table[r].kind != KW_END_ITEM && table[r].kind != KW_END_OF_TABLE; ++r)
        if (value_count < MAX_ITEM_VALUES)
            values[value_count++] = r;

    char previous[LINE_SIZE];
    skip_to_open_brace(stream, previous);
    char line[LINE_SIZE];
    while (!tstream_at_end(stream) && !std::strchr(previous, '}')) {
        const int32_t at = stream->position;
        read_line(stream, previous);
        std::memcpy(line, previous, sizeof line);
        cut_at(line, '#');
        if (!store_matching_value(table, values, value_count, line, n < 0 ? NO_ITEM : n))
            note_unread(stream, at, line);
    }
}

void defs_read_block(TextStream *stream, const KeywordDescriptor *table, int block_row)
{
    KeywordRef items[MAX_ITEM_KEYWORDS];
    int item_count = 0;
    int values[MAX_VALUE_KEYWORDS];
    int value_count = 0;
    for (int r = block_row + 1; table[r].kind != KW_END_BLOCK && table[r].kind != KW_END_OF_TABLE; ++r) {
        if (table[r].kind == KW_ITEM) {
            if (item_count < MAX_ITEM_KEYWORDS)
                items[item_count++] = {table[r].keyword, r};
            while (table[r].kind != KW_END_ITEM && table[r + 1].kind != KW_END_OF_TABLE)
                ++r;
        } else if (value_count < MAX_VALUE_KEYWORDS) {
            values[value_count++] = r;
        }
    }
    order_longest_first(items, item_count);

    char previous[LINE_SIZE];
    skip_to_open_brace(stream, previous);
    char line[LINE_SIZE];
    while (!tstream_at_end(stream) && !std::strchr(previous, '}')) {
        const int32_t at = stream->position;
        read_line(stream, previous);
        std::memcpy(line, previous, sizeof line);
        cut_at(line, '#');
        const KeywordRef *item = nullptr;
        for (int i = 0; i < item_count && !item; ++i)
            if (std::strstr(line, items[i].keyword))
                item = &items[i];
        if (item) {
            int n = 0;
            if (const char *colon = std::strchr(line, ':'))
                std::sscanf(colon + 1, "%d", &n);
            defs_read_item(item->row, stream, table, n);
            continue;
        }
        if (!store_matching_value(table, values, value_count, line, BLOCK_LEVEL))
            note_unread(stream, at, line);
    }
}

void defs_set_program_reader(DefsProgramReader reader) { installed_program_reader.store(reader); }

DefsProgramReader defs_program_reader() { return installed_program_reader.load(); }

void defs_read_stream(const KeywordDescriptor *table, TextStream *stream)
{
    std::vector<char *> made;
    std::vector<char *> *outer = texts_made_by_read;
    texts_made_by_read = &made;
    KeywordRef top[MAX_TOP_KEYWORDS];
    int top_count = 0;
    for (int r = 0; table[r].kind != KW_END_OF_TABLE; ++r)
        if ((table[r].kind == KW_BLOCK || table[r].kind == KW_PROGRAM) && top_count < MAX_TOP_KEYWORDS)
            top[top_count++] = {table[r].keyword, r};
    order_longest_first(top, top_count);

    char word[LINE_SIZE];
    char scratch[LINE_SIZE];
    while (!tstream_at_end(stream)) {
        word[0] = '\0';
        tstream_read_word(stream, word, LINE_SIZE);
        if (tstream_at_end(stream))
            break;
        if (std::strchr(word, '#')) {
            read_line(stream, scratch);
            continue;
        }
        bool taken = false;
        for (int i = 0; i < top_count && !taken; ++i) {
            if (!std::strstr(word, top[i].keyword))
                continue;
            taken = true;
            if (table[top[i].row].kind == KW_PROGRAM)
                read_program(stream);
            else
                defs_read_block(stream, table, top[i].row);
        }
        // The word's last character stands just before the separator that
        // ended it.
        if (!taken)
            note_unread(stream, stream->position - 2, word);
    }
    texts_made_by_read = outer;
}

void defs_read_file_noting(const KeywordDescriptor *table, const char *path, DefsUnreadLine *unread)
{
    *unread = DefsUnreadLine();
    DefsUnreadLine *outer = unread_note;
    unread_note = unread;
    defs_read_file(table, path);
    unread_note = outer;
}

void defs_read_file(const KeywordDescriptor *table, const char *path)
{
    TextStream stream;
    if (!tstream_open(&stream, path))
        return;
    defs_read_stream(table, &stream);
    tstream_close(&stream);
}
