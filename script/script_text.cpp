// Text operations of the compiler and the small scanners of the encoder and the
// tree builder. Encoded texts carry index bytes >= 128, so characters are
// compared as they are and never used as signed numbers.
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// One result buffer shared by the bracket, parenthesis and quote readers, as
// the compiler copies their results at once.
static char group_buffer[1024];
// Kept apart from group_buffer, so that script_next_field can walk through a text returned by
// script_paren_text without overwriting it. The next field replaces the last one.
static char field_buffer[1024];

static bool is_blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Cuts the text to size - 1 characters and ends it with a terminator. memmove allows out and text
// to overlap, and a size of 0 writes nothing.
void script_copy_text(char *out, size_t size, const char *text)
{
    if (size == 0)
        return;
    size_t n = strnlen(text, size - 1);
    std::memmove(out, text, n);
    out[n] = '\0';
}

void script_cut_comment(char *text)
{
    char *hash = std::strchr(text, '#');
    if (hash)
        *hash = '\0';
}

// Line ends are dropped as well as tabs replaced. The write position never passes the read
// position, so it works in place.
void script_tabs_to_blanks(char *text)
{
    char *out = text;
    for (const char *p = text; *p; p++) {
        if (*p == '\r' || *p == '\n')
            continue;
        *out++ = *p == '\t' ? ' ' : *p;
    }
    *out = '\0';
}

void script_strip_whitespace(char *text)
{
    char *out = text;
    for (const char *p = text; *p; p++)
        if (!is_blank(*p))
            *out++ = *p;
    *out = '\0';
}

// Blanks inside double quotes stay: a = "x y" ; becomes a="x y";.
void script_strip_whitespace_unquoted(char *text)
{
    char *out = text;
    bool quoted = false;
    for (const char *p = text; *p; p++) {
        if (*p == '"')
            quoted = !quoted;
        if (quoted || !is_blank(*p))
            *out++ = *p;
    }
    *out = '\0';
}

// Removes LF only; a CR stays in the text.
void script_strip_newlines(char *text)
{
    char *out = text;
    for (const char *p = text; *p; p++)
        if (*p != '\n')
            *out++ = *p;
    *out = '\0';
}

// The quotes themselves stay, so p("a=1"); becomes p(""); and still shows that an argument was
// there.
void script_remove_quoted_text(const char *text, char *out)
{
    bool quoted = false;
    for (const char *p = text; *p; p++) {
        if (*p == '"') {
            quoted = !quoted;
            *out++ = '"';
        } else if (!quoted) {
            *out++ = *p;
        }
    }
    *out = '\0';
}

// The text between the first open and its matching close, in group_buffer.
static char *group_text(const char *text, char open, char close)
{
    // "f(a(b),c)" gives "a(b),c": the inner pair takes depth to 2 and back to 1, and the last ")"
    // brings it to 0. The result is null if the group is absent or not closed.
    const char *start = std::strchr(text, open);
    if (!start)
        return nullptr;
    int depth = 0;
    for (const char *p = start; *p; p++) {
        if (*p == open)
            depth++;
        else if (*p == close && --depth == 0) {
            size_t n = static_cast<size_t>(p - start - 1);
            // A longer group is cut to 1023 characters, which the caller cannot tell from the
            // result.
            if (n >= sizeof group_buffer)
                n = sizeof group_buffer - 1;
            std::memcpy(group_buffer, start + 1, n);
            group_buffer[n] = '\0';
            return group_buffer;
        }
    }
    return nullptr;
}

char *script_bracket_text(const char *text)
{
    return group_text(text, '[', ']');
}

char *script_paren_text(const char *text)
{
    return group_text(text, '(', ')');
}

// Takes the text between the first two quotes; a backslash has no special meaning. Null when there
// are fewer than two.
char *script_quoted_text(const char *text)
{
    const char *start = std::strchr(text, '"');
    if (!start)
        return nullptr;
    const char *end = std::strchr(start + 1, '"');
    if (!end)
        return nullptr;
    size_t n = static_cast<size_t>(end - start - 1);
    if (n >= sizeof group_buffer)
        n = sizeof group_buffer - 1;
    std::memcpy(group_buffer, start + 1, n);
    group_buffer[n] = '\0';
    return group_buffer;
}

// The caller starts *position at 0 and passes it back unchanged. "a,,b" gives "a", "" and "b" with
// positions 2, 3 and 4, then null. A comma at the very end adds no empty field, and commas inside
// parentheses or quotes split as well.
char *script_next_field(const char *text, int *position)
{
    int p = *position;
    if (p < 0 || p > static_cast<int>(std::strlen(text)) || text[p] == '\0')
        return nullptr;
    int n = 0;
    while (text[p] && text[p] != ',') {
        if (n < static_cast<int>(sizeof field_buffer) - 1)
            field_buffer[n++] = text[p];
        // Moves on even when the buffer is full, so an overlong field is cut but the next one
        // still starts at the right place.
        p++;
    }
    field_buffer[n] = '\0';
    *position = text[p] == ',' ? p + 1 : p;
    return field_buffer;
}

// Start of the word before the last c, or before the end of the text when c is absent. For "int *p
// = 3" and '=' it begins at 7, passes the blank to 6 and the name to 5, where the "*" stops it.
int script_name_start_before(const char *text, char c)
{
    const char *last = std::strrchr(text, c);
    int end = last ? static_cast<int>(last - text) : static_cast<int>(std::strlen(text));
    int start = end;
    // Blanks right before the character are part of the gap, not of the word.
    while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t'))
        start--;
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t' && text[start - 1] != '*' &&
           text[start - 1] != '=')
        start--;
    return start;
}

// Allocates the full SCRIPT_TEXT_SIZE whatever the length, and a null text gives an empty string.
// The caller frees it.
char *script_copy_text_alloc(const char *text)
{
    char *copy = static_cast<char *>(std::calloc(SCRIPT_TEXT_SIZE, 1));
    if (text)
        std::memcpy(copy, text, strnlen(text, SCRIPT_TEXT_SIZE - 1));
    return copy;
}

// Allocates just the length needed, unlike script_copy_text_alloc, and needs a text that is not
// null. The caller or the instruction that takes it must free it.
char *script_copy_instruction_text(const char *text)
{
    size_t n = strnlen(text, SCRIPT_TEXT_SIZE - 1);
    char *copy = static_cast<char *>(std::malloc(n + 1));
    std::memcpy(copy, text, n);
    copy[n] = '\0';
    return copy;
}

float *script_parse_vector3(const char *text)
{
    // One static array, overwritten by the next call. Missing fields become 0: "1,2" gives 1, 2,
    // 0.
    static float vector[3];
    int position = 0;
    for (float &value : vector) {
        char *field = script_next_field(text, &position);
        value = field ? static_cast<float>(std::atof(field)) : 0.0f;
    }
    return vector;
}

// ---- Scanners over encoded and plain texts ----

int script_find_char(char c, const char *text)
{
    if (!text || !*text)
        return -1;
    const char *p = std::strchr(text, c);
    return p ? static_cast<int>(p - text) : -1;
}

int script_find_char_top_level(char c, const char *text)
{
    int depth = 0;
    for (int i = 0; text[i]; i++) {
        if (text[i] == '(')
            depth++;
        else if (text[i] == ')')
            depth--;
        // Tested after the depth is updated, so a ")" that closes the outermost group can be
        // found, but its "(" cannot.
        if (text[i] == c && depth == 0)
            return i;
    }
    return -1;
}

// The range must lie inside the text, as the terminator is not looked at. The index returned
// counts from the start of the text, not of the range.
int script_find_char_in_range(char c, const char *text, int start, int length)
{
    for (int i = start; i < start + length; i++)
        if (text[i] == c)
            return i;
    return -1;
}

// Passes over commas in quotes and in parentheses: in "f(a,b),c" the result is 6.
int script_find_top_comma(const char *text)
{
    int depth = 0;
    bool quoted = false;
    for (int i = 0; text[i]; i++) {
        char c = text[i];
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        else if (c == ',' && depth == 0)
            return i;
    }
    return -1;
}

// Characters of names and numbers, most of every text, which the scanners
// pass over with one table look-up.
struct NameCharacters {
    bool name[256] = {};
    constexpr NameCharacters()
    {
        for (int c = 0; c < 256; c++)
            name[c] = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                      c == '.';
    }
};
static constexpr NameCharacters NAME_CHARACTERS;

static inline bool is_name_character(char c)
{
    // Encoded bytes of 128 and more can be negative as char, and the cast keeps the table index
    // within 0 to 255.
    return NAME_CHARACTERS.name[static_cast<unsigned char>(c)];
}

static bool in_set(char c, const char *set)
{
    for (; *set; set++)
        if (*set == c)
            return true;
    return false;
}

int script_find_top_level_of(const char *text, int start, int length, const char *set)
{
    // Name characters can be skipped unseen only if the set holds none of them; otherwise they
    // must go through the full test below.
    bool names_in_set = false;
    for (const char *p = set; *p; p++)
        names_in_set |= is_name_character(*p);
    int depth = 0;
    for (int i = start; i < start + length; i++) {
        char c = text[i];
        if (is_name_character(c) && !names_in_set)
            continue;
        // Parentheses just change the depth and are not returned, even when the set holds them.
        if (c == '(')
            depth++;
        else if (c == ')')
            depth--;
        else if (depth == 0 && in_set(c, set))
            return i;
    }
    return -1;
}

int script_find_top_colon(const char *text, int start, int length)
{
    return script_find_top_level_of(text, start, length, ":");
}

// open should be the index of the "(", and end is exclusive. For "((a)b)" from 0 the result is 5;
// -1 means the group does not close before end.
int script_find_matching_paren(const char *text, int open, int end)
{
    int depth = 0;
    for (int i = open; i < end; i++) {
        if (text[i] == '(')
            depth++;
        else if (text[i] == ')' && --depth == 0)
            return i;
    }
    return -1;
}

int script_find_hex_letter(const char *text, int start, int length)
{
    for (int i = start; i < start + length; i++)
        if (text[i] >= 'a' && text[i] <= 'f')
            return i;
    return -1;
}

int script_find_closing_bracket(const char *text, int open)
{
    int depth = 0;
    for (int i = open; text[i]; i++) {
        if (text[i] == '[')
            depth++;
        else if (text[i] == ']' && --depth == 0)
            return i;
    }
    return -1;
}

// Both results are -1 when absent. With a bracket, the dot is looked for behind its close, so
// "t[i.x].y" gives 1 and 6 and the dot in the index is ignored. An unclosed bracket leaves member
// at -1.
void script_find_index_and_member(const char *text, int *bracket, int *member)
{
    *bracket = script_find_char('[', text);
    *member = -1;
    if (*bracket < 0) {
        *member = script_find_char('.', text);
        return;
    }
    int close = script_find_closing_bracket(text, *bracket);
    if (close < 0)
        return;
    const char *dot = std::strchr(text + close, '.');
    if (dot)
        *member = static_cast<int>(dot - text);
}

bool script_range_is_one_group(const char *text, int start, int length)
{
    if (length < 2 || text[start] != '(' || text[start + length - 1] != ')')
        return false;
    // The first and last characters are not enough: in "(a)+(b)" the first "(" closes at 2 and not
    // at 6, so this is not one group.
    return script_find_matching_paren(text, start, start + length) == start + length - 1;
}

void script_strip_outer_groups(const char *text, int *start, int *length)
{
    // "((a))" goes from start 0, length 5 to 1, 3 and then 2, 1. The text itself is not changed.
    while (script_range_is_one_group(text, *start, *length)) {
        (*start)++;
        *length -= 2;
    }
}

bool script_is_parenthesised(const char *text)
{
    return script_range_is_one_group(text, 0, static_cast<int>(std::strlen(text)));
}

// Works in place, so the buffer needs room for two more characters. memmove is needed because
// source and target overlap.
void script_parenthesise(char *text)
{
    size_t length = std::strlen(text);
    std::memmove(text + 1, text, length);
    text[0] = '(';
    text[length + 1] = ')';
    text[length + 2] = '\0';
}

// Compares totals only; the order of the brackets is not checked.
bool script_brackets_balanced(const char *text, int start, int length)
{
    int parens = 0, brackets = 0;
    for (int i = start; i < start + length; i++) {
        char c = text[i];
        parens += (c == '(') - (c == ')');
        brackets += (c == '[') - (c == ']');
    }
    return parens == 0 && brackets == 0;
}

bool script_parens_balanced(const char *text, int start, int length)
{
    int parens = 0;
    for (int i = start; i < start + length; i++)
        parens += (text[i] == '(') - (text[i] == ')');
    return parens == 0;
}

// Bit 1 says the range is one group, the others which operators occur at any depth: "(a+b)*c"
// gives 2 + 8 = 10, and "(a-b)" gives 1 + 4 = 5.
int script_classify_arith_range(const char *text, int start, int length)
{
    int bits = script_range_is_one_group(text, start, length) ? 1 : 0;
    for (int i = start; i < start + length; i++) {
        switch (text[i]) {
        case '+': bits |= 2; break;
        case '-': bits |= 4; break;
        case '*': bits |= 8; break;
        case '/': bits |= 16; break;
        case '%': bits |= 32; break;
        case '^': bits |= 64; break;
        case '|': bits |= 128; break;
        default: break;
        }
    }
    return bits;
}

// The same scheme for conditions: "a||b" gives 2 and "(a&&b)" gives 5. A single "|" or "&" sets
// the bit too.
int script_classify_logic_range(const char *text, int start, int length)
{
    int bits = script_range_is_one_group(text, start, length) ? 1 : 0;
    for (int i = start; i < start + length; i++) {
        if (text[i] == '|')
            bits |= 2;
        else if (text[i] == '&')
            bits |= 4;
    }
    return bits;
}

void script_copy_range(char *out, const char *text, int start, int length)
{
    // A negative length copies nothing and gives an empty text; out needs length + 1 characters.
    if (length < 0)
        length = 0;
    std::memcpy(out, text + start, static_cast<size_t>(length));
    out[length] = '\0';
}

int32_t script_parse_int_range(const char *text, int start, int length)
{
    // Unsigned, so that too many digits wrap around instead of being undefined behaviour.
    // Characters that are not digits are skipped, a minus sign among them.
    uint32_t value = 0;
    for (int i = start; i < start + length; i++)
        if (text[i] >= '0' && text[i] <= '9')
            value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(value);
}

float script_parse_decimal_range(const char *text, int start, int length)
{
    // The digits are gathered as one whole number and divided once at the end: "12.5" gives 125
    // and a scale of 10.
    double digits = 0.0, scale = 1.0;
    bool after_point = false;
    for (int i = start; i < start + length; i++) {
        char c = text[i];
        if (c == '.') {
            after_point = true;
        } else if (c >= '0' && c <= '9') {
            digits = digits * 10.0 + (c - '0');
            if (after_point)
                scale *= 10.0;
        }
    }
    return static_cast<float>(digits / scale);
}

// An empty text counts as a number, as does one with several points; a sign does not.
bool script_is_number_text(const char *text)
{
    for (const char *p = text; *p; p++)
        if (!((*p >= '0' && *p <= '9') || *p == '.'))
            return false;
    return true;
}

// For "a>=10;" the left side ends at 1, the "=" behind the ">" is passed, and the right side "10"
// stops before the ";". Both outputs need SCRIPT_TEXT_SIZE characters; without an operator the
// right side is empty.
void script_condition_sides(const char *text, char *lhs, char *rhs)
{
    size_t n = std::strcspn(text, "=<!>");
    size_t kept = n < SCRIPT_TEXT_SIZE ? n : SCRIPT_TEXT_SIZE - 1;
    std::memcpy(lhs, text, kept);
    lhs[kept] = '\0';
    rhs[0] = '\0';
    if (!text[n])
        return;
    const char *p = text + n + 1;
    if (*p == '=')
        p++;
    size_t m = std::strcspn(p, ";");
    if (m >= SCRIPT_TEXT_SIZE)
        m = SCRIPT_TEXT_SIZE - 1;
    std::memcpy(rhs, p, m);
    rhs[m] = '\0';
}

// The result is allocated and the caller frees it; the other side is worked out and dropped.
char *script_condition_lhs(const char *text)
{
    char *out = static_cast<char *>(std::malloc(SCRIPT_TEXT_SIZE));
    char rhs[SCRIPT_TEXT_SIZE];
    script_condition_sides(text, out, rhs);
    return out;
}

char *script_condition_rhs(const char *text)
{
    char *out = static_cast<char *>(std::malloc(SCRIPT_TEXT_SIZE));
    char lhs[SCRIPT_TEXT_SIZE];
    script_condition_sides(text, lhs, out);
    return out;
}
