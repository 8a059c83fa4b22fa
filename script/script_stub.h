// What the definition-file reader needs of the script compiler.
#pragma once
#include "base/text_stream.h"

struct ScriptProgram;

// The program that script_compile_unit fills; set before reading a file with PROG.
extern ScriptProgram *script_compile_target;
// Compiles one PROG unit from the stream; true when it compiled to its end.
bool script_compile_unit(TextStream *stream);
// Index of the first c in text, -1 when absent or the text is empty.
int script_find_char(char c, const char *text);
