// Keyword files: one reader for every definition file of the game, driven by
// static tables of keyword descriptors that name each block, repeated item and
// value key together with the variable that receives the value.
#pragma once
#include <cstdint>

#include "base/text_stream.h"

enum KeywordKind : uint8_t {
    KW_END_OF_TABLE = 0,
    KW_BLOCK = 1,
    KW_TEXT = 2,         // KEY="text": a new allocation of the quoted text
    KW_INT = 3,          // KEY=n
    KW_END_BLOCK = 6,
    KW_ITEM = 7,         // KEY:n opens item n
    KW_END_ITEM = 8,
    KW_FLOAT4 = 10,      // KEY=(a,b,c,d)
    KW_INT_LIST = 12,    // KEY=a,b,c stored with a -1 after the last
    KW_PROGRAM = 13,     // PROG: handed to the program reader
    KW_FLOAT3 = 15,      // KEY=(x,y,z)
};

// One row of a keyword table. A table ends with a row of kind 0.
//
// Every row also says how many elements its destination holds: for a value row
// inside an item, the number of items its array holds (item numbers at or past
// it are dropped); for an integer list at block level, the number of ints (0
// means 32). Nothing is ever written past a destination.
struct KeywordDescriptor {
    uint8_t kind;
    const char *keyword;
    char **text_dest;     // kind 2: one pointer (block) or an array by item number
    int32_t *int_dest;    // kinds 3 and 12
    float *vec4_dest;     // kind 10: 4 floats per item
    float *float_dest;    // kind 15: 3 floats per item
    int32_t capacity;
};

// Shared result buffer of the quoted-value readers (the next call overwrites it).
extern char defs_text_buffer[512];

// Reads the program unit of a PROG row, with the stream standing just after
// the word that held PROG; the keyword reader goes on from wherever the
// stream is left. The script language installs its compiler at start-up
// (script_install_program_reader); tests install their own.
typedef bool (*DefsProgramReader)(TextStream *stream);
// Installs the reader (null removes it). Without one a PROG unit is skipped
// whole, so that its words are not taken for keywords.
void defs_set_program_reader(DefsProgramReader reader);
DefsProgramReader defs_program_reader();

void defs_read_file(const KeywordDescriptor *table, const char *path);

// The first line of a keyword file that a read did not understand: no keyword
// of the table took it, and it was neither blank, a comment nor braces alone.
struct DefsUnreadLine {
    int32_t line = 0;      // its number from 1; 0 when every line was understood
    char text[128] = {};   // the line without its leading and trailing blanks, cut to fit
};
// Reads the file exactly as defs_read_file does, and notes in `unread` the
// first line that no keyword took.
void defs_read_file_noting(const KeywordDescriptor *table, const char *path, DefsUnreadLine *unread);
// Reads from an already opened stream, as defs_read_file does after opening it.
void defs_read_stream(const KeywordDescriptor *table, TextStream *stream);
void defs_read_block(TextStream *stream, const KeywordDescriptor *table, int block_row);
void defs_read_item(int item_row, TextStream *stream, const KeywordDescriptor *table, int n);
bool defs_key_equals(const char *line, const char *keyword);
const char *defs_quoted_value(const char *line);
