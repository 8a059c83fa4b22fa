// Small operations on zero-terminated 8-bit texts shared by the keyword-file
// reader, the effect compiler, the script compiler and the level text readers.
//
// Several return their result in a shared static buffer that the next call of
// any operation using the same buffer overwrites; a caller that keeps the
// result copies it first:
//   text_group_buffer: text_bracket_contents, text_paren_contents
//   text_token_buffer: text_next_token_until, text_next_line,
//                      text_next_statement, text_next_word
//   defs_text_buffer:  text_paren_contents_b, text_quoted (and the keyword
//                      reader's quoted values)
// Results longer than their buffer are cut to fit it; callers may edit a
// result in place (it is theirs until the next call). Positions are 0-based;
// all comparisons are exact and case-sensitive; characters are bytes, so
// accented letters (bytes >= 128) are ordinary characters.
#pragma once
#include <cstdint>

enum { TEXT_GROUP_BUFFER_SIZE = 4096, TEXT_TOKEN_BUFFER_SIZE = 8192, TEXT_STATEMENT_SIZE = 256 };

extern char text_group_buffer[TEXT_GROUP_BUFFER_SIZE];
extern char text_token_buffer[TEXT_TOKEN_BUFFER_SIZE];

// True when needle occurs in text; false for an empty text, true for an empty
// needle in a non-empty text.
bool text_contains(const char *text, const char *needle);
bool text_contains_b(const char *text, const char *needle);
// The same test with the arguments the other way round.
bool text_has_substring(const char *needle, const char *text);
// Index of the first occurrence of needle; -1 when absent or when text is
// empty; 0 for an empty needle.
int32_t text_find(const char *text, const char *needle);
// True when token occurs at a position outside double-quoted parts of text
// (each quote toggles the state before its own position is tested).
bool text_find_outside_quotes(const char *text, const char *token);
// Index of the first occurrence of c in text, -1 when absent.
int32_t text_index_of_char(char c, const char *text);
bool text_starts_with(const char *text, const char *prefix);
// True when every character is a decimal digit (true for an empty text).
bool text_is_all_digits(const char *text);
// True when the counts of "(" and ")" agree and those of "[" and "]" agree.
bool text_check_nesting(const char *text);
// True when text starts with "(" and its nesting depth returns to 0 nowhere but
// at the last character: "(a)" and "((a)b)" are, "(a)(b)" is not.
bool text_is_paren_block(const char *text);
// The text between the first "[" and the "]" that closes it, in
// text_group_buffer; null when there is no "[" or it is never closed.
char *text_bracket_contents(const char *text);
// The same for "(" and ")", in text_group_buffer.
char *text_paren_contents(const char *text);
// The same for "(" and ")", in defs_text_buffer.
char *text_paren_contents_b(const char *text);
// The text between the first double quote and the next one (or the end), in
// defs_text_buffer; null when the text holds no double quote.
char *text_quoted(const char *text);
// Copies up to n characters of source from start into destination (stopping at
// the end of source) and terminates destination, which holds at least n + 1 bytes.
void text_copy_substring(int32_t n, int32_t start, char *destination, const char *source);

// Readers that walk a text with a position they advance. Each returns its piece
// in text_token_buffer, or null when the position stands on the terminator.
// The piece up to delimiter (or the end); the position steps past the delimiter.
char *text_next_token_until(char delimiter, const char *text, int32_t *position);
char *text_next_line(const char *text, int32_t *position);
char *text_next_statement(const char *text, int32_t *position);
// Skips blanks, tabs and LFs, then reads up to the next one of them (or the
// end) and steps past it; empty when only separators were left.
char *text_next_word(const char *text, int32_t *position);

// Removes every tab, LF and CR in place (blanks stay).
void text_strip_blanks(char *text);
// Removes every blank, tab, LF and CR in place.
void text_strip_blanks_short(char *text);
// Turns a to z into A to Z in place.
void text_to_upper(char *text);
// Reads "%f %f %f" starting at the first number of the text, passing over the
// label in front of it. Destinations of values that cannot be read are left as
// they were.
void text_read_three_floats(const char *text, float *a, float *b, float *c);
// 1 "==", 2 "<=", 3 ">=", 4 "<", 5 ">", 0 none, tested in this order.
int32_t text_comparison_kind(const char *condition);
// A new 256-byte text (release with free): the statement from its first
// character that is not a blank or tab up to its first operator ("=", "+=",
// "++", "-=", "--", "<" or ">"); the whole rest when there is none.
char *text_statement_lhs(const char *statement);
// A new 256-byte text (release with free): what follows the first "=", "<" or
// ">" (and one "=" directly after it), cut at the first ";"; empty when the
// statement holds none of them.
char *text_statement_rhs(const char *statement);
