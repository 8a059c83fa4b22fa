// Text helpers over zero-terminated byte texts.
#include "base/text_helpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/defs.h"

char text_group_buffer[TEXT_GROUP_BUFFER_SIZE];
char text_token_buffer[TEXT_TOKEN_BUFFER_SIZE];

namespace {

// Copies length characters of source into a buffer of capacity bytes, cutting
// what does not fit, and terminates it.
char *copy_cut(char *buffer, size_t capacity, const char *source, size_t length) {
    // capacity must be at least 1: with 0 the subtraction would wrap and nothing would be cut.
    if (length > capacity - 1) length = capacity - 1;
    memmove(buffer, source, length);  // the source may lie in the same buffer
    buffer[length] = 0;
    return buffer;
}

bool is_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The text between the first open and the close that balances it, into buffer.
char *group_contents(const char *text, char open, char close, char *buffer, size_t capacity) {
    // Only the chosen pair is counted; other brackets and quotes are plain characters. For
    // "a[b[1]]c" the depth runs 1, 2, 1, 0 and the result is "b[1]".
    const char *start = strchr(text, open);
    if (!start) return nullptr;
    int depth = 1;
    for (const char *p = start + 1; *p; p++) {
        if (*p == open) {
            depth++;
        } else if (*p == close && --depth == 0) {
            return copy_cut(buffer, capacity, start + 1, static_cast<size_t>(p - start - 1));
        }
    }
    // The buffer is written only on success, so a null result leaves its previous contents in
    // place.
    return nullptr;
}

// Removes every character for which drop() is true, in place.
template <typename Drop>
void remove_chars(char *text, Drop drop) {
    // out never overtakes in, so a character is always read before its place can be overwritten.
    char *out = text;
    for (const char *in = text; *in; in++)
        if (!drop(*in)) *out++ = *in;
    *out = 0;
}

// The zero fill makes this a valid empty text at once; text_statement_rhs returns it unwritten
// when it finds no operator.
char *new_statement_text() { return static_cast<char *>(calloc(TEXT_STATEMENT_SIZE, 1)); }

}  // namespace

bool text_contains(const char *text, const char *needle) {
    // strstr would find an empty needle even here; an empty text is to contain nothing.
    if (!text[0]) return false;
    return strstr(text, needle) != nullptr;
}

bool text_contains_b(const char *text, const char *needle) { return text_contains(text, needle); }

bool text_has_substring(const char *needle, const char *text) {
    if (strlen(needle) > strlen(text)) return false;
    return text_contains(text, needle);
}

int32_t text_find(const char *text, const char *needle) {
    if (!text[0]) return -1;
    const char *hit = strstr(text, needle);
    return hit ? static_cast<int32_t>(hit - text) : -1;
}

bool text_find_outside_quotes(const char *text, const char *token) {
    // An empty token counts as found even in an empty text, where the loop below would not run.
    if (!token[0]) return true;
    size_t token_length = strlen(token);
    bool inside = false;
    for (const char *p = text; *p; p++) {
        // An opening quote is already inside when its position is tested and a closing one already
        // outside, so a token that starts with a quote can match only at a closing one.
        if (*p == '"') inside = !inside;
        if (!inside && strncmp(p, token, token_length) == 0) return true;
    }
    return false;
}

int32_t text_index_of_char(char c, const char *text) {
    // strchr would find the terminator for a zero c and give the length of the text.
    if (c == 0) return -1;
    const char *hit = strchr(text, c);
    return hit ? static_cast<int32_t>(hit - text) : -1;
}

bool text_starts_with(const char *text, const char *prefix) {
    // A text shorter than the prefix differs at its terminator, so the comparison stops there; an
    // empty prefix matches any text.
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool text_is_all_digits(const char *text) {
    for (const char *p = text; *p; p++)
        if (*p < '0' || *p > '9') return false;
    return true;
}

bool text_check_nesting(const char *text) {
    int parens = 0, brackets = 0;
    for (const char *p = text; *p; p++) {
        if (*p == '(') parens++;
        else if (*p == ')') parens--;
        else if (*p == '[') brackets++;
        else if (*p == ']') brackets--;
    }
    return parens == 0 && brackets == 0;
}

bool text_is_paren_block(const char *text) {
    if (text[0] != '(') return false;
    int depth = 1;
    for (const char *p = text + 1; *p; p++) {
        if (*p == '(') depth++;
        else if (*p == ')') depth--;
        if (depth == 0 && p[1] != 0) return false;
    }
    return true;
}

char *text_bracket_contents(const char *text) {
    return group_contents(text, '[', ']', text_group_buffer, sizeof text_group_buffer);
}

char *text_paren_contents(const char *text) {
    return group_contents(text, '(', ')', text_group_buffer, sizeof text_group_buffer);
}

// Writing to another buffer than text_paren_contents lets a caller hold one result of each at the
// same time.
char *text_paren_contents_b(const char *text) {
    return group_contents(text, '(', ')', defs_text_buffer, sizeof defs_text_buffer);
}

char *text_quoted(const char *text) {
    const char *open = strchr(text, '"');
    if (!open) return nullptr;
    const char *close = strchr(open + 1, '"');
    size_t length = close ? static_cast<size_t>(close - open - 1) : strlen(open + 1);
    return copy_cut(defs_text_buffer, sizeof defs_text_buffer, open + 1, length);
}

void text_copy_substring(int32_t n, int32_t start, char *destination, const char *source) {
    int32_t length = static_cast<int32_t>(strlen(source));
    int32_t copied = 0;
    // The copy is limited by what remains after start: n 5 and start 4 on a source of 7 characters
    // copy 3. A start outside the source, or an n of 0 or less, gives an empty text.
    if (start >= 0 && start < length && n > 0) copied = n < length - start ? n : length - start;
    if (copied > 0) memcpy(destination, source + start, static_cast<size_t>(copied));
    destination[copied] = 0;
}

// An empty piece is a result, not the end: "a;;b" split at ";" gives "a", an empty text and "b",
// then null. A delimiter that closes the text adds no empty piece after it.
char *text_next_token_until(char delimiter, const char *text, int32_t *position) {
    const char *start = text + *position;
    if (!*start) return nullptr;
    const char *end = start;
    while (*end && *end != delimiter) end++;
    // Only the copy is cut. The new position comes from the full piece, so the next call does not
    // resume in the middle of a long one.
    copy_cut(text_token_buffer, sizeof text_token_buffer, start, static_cast<size_t>(end - start));
    *position = static_cast<int32_t>(end - text) + (*end ? 1 : 0);
    return text_token_buffer;
}

char *text_next_line(const char *text, int32_t *position) {
    return text_next_token_until('\n', text, position);
}

char *text_next_statement(const char *text, int32_t *position) {
    return text_next_token_until(';', text, position);
}

// Callers must tell an empty word from null: "a" followed by two blanks gives "a", then an empty
// word for the second blank, then null.
char *text_next_word(const char *text, int32_t *position) {
    const char *start = text + *position;
    if (!*start) return nullptr;
    while (is_separator(*start)) start++;
    const char *end = start;
    while (*end && !is_separator(*end)) end++;
    copy_cut(text_token_buffer, sizeof text_token_buffer, start, static_cast<size_t>(end - start));
    *position = static_cast<int32_t>(end - text) + (*end ? 1 : 0);
    return text_token_buffer;
}

void text_strip_blanks(char *text) {
    remove_chars(text, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
}

void text_strip_blanks_short(char *text) {
    remove_chars(text, [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
}

void text_to_upper(char *text) {
    for (char *p = text; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
}

void text_read_three_floats(const char *text, float *a, float *b, float *c) {
    // The first digit anywhere marks the number, so the label in front must hold none: "p1 5 6 7"
    // would read 1, 5 and 6.
    const char *p = text;
    while (*p && (*p < '0' || *p > '9')) p++;
    if (!*p) return;
    // The number starts at its sign or decimal point, not at its first digit:
    // "-0.5" and ".5" read as themselves.
    if (p > text && p[-1] == '.') p--;
    // Tested after the decimal point so that "-.5" steps back twice, first to the point and then
    // to the sign.
    if (p > text && (p[-1] == '-' || p[-1] == '+')) p--;
    sscanf(p, "%f %f %f", a, b, c);
}

// The longer operators come first because "<" also occurs in "<=". The order of the tests decides,
// not the place in the text: "a<b==c" gives 1.
int32_t text_comparison_kind(const char *condition) {
    if (text_contains(condition, "==")) return 1;
    if (text_contains(condition, "<=")) return 2;
    if (text_contains(condition, ">=")) return 3;
    if (text_contains(condition, "<")) return 4;
    if (text_contains(condition, ">")) return 5;
    return 0;
}

char *text_statement_lhs(const char *statement) {
    char *result = new_statement_text();
    if (!result) return nullptr;
    const char *start = statement;
    while (*start == ' ' || *start == '\t') start++;
    const char *end = start;
    for (; *end; end++) {
        char c = *end;
        if (c == '=' || c == '<' || c == '>') break;
        // A single + or - belongs to the operand: "a-b=c" gives "a-b", while "n+=1" and "n++" both
        // give "n".
        if ((c == '+' || c == '-') && (end[1] == '=' || end[1] == c)) break;
    }
    // Blanks before the operator are kept: "x = 1" gives "x" and one blank.
    copy_cut(result, TEXT_STATEMENT_SIZE, start, static_cast<size_t>(end - start));
    return result;
}

char *text_statement_rhs(const char *statement) {
    char *result = new_statement_text();
    if (!result) return nullptr;
    // For "n+=1" the search stops at the "=" behind the "+", giving "1"; "n++" holds none of the
    // three characters and gives an empty text.
    const char *op = strpbrk(statement, "=<>");
    if (!op) return result;
    const char *start = op + 1;
    if (*start == '=') start++;
    const char *end = strchr(start, ';');
    size_t length = end ? static_cast<size_t>(end - start) : strlen(start);
    copy_cut(result, TEXT_STATEMENT_SIZE, start, length);
    return result;
}
