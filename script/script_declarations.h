// Shared by the unit compiler (globals) and the statement compiler (locals).
#pragma once
#include "script/script.h"

// Where declared variables go: the program's globals, or a function's locals
// when function is set.
struct DeclarationSite {
    ScriptProgram *program;
    ScriptFunction *function;
};

enum DeclarationResult {
    DECLARATION_DONE,          // declared (or nothing to declare)
    DECLARATION_NO_DELIMITER,  // one-name form without "[", "=" or ";"
    DECLARATION_FAILED,        // a limit or a bad count: the compile stops
};

// Declares the variables of one declaration line (changed in place: comment
// cut, tabs to blanks, line ends dropped).
DeclarationResult script_declare_line(const DeclarationSite &site, char *line);
// `struct <type> <name>;` or `struct <type> <name>[<n>];`
bool script_declare_struct_variable(const DeclarationSite &site, const char *statement);

ScriptVariable *script_declare_scalar_at(const DeclarationSite &site, const char *name, int32_t kind);
ScriptVariable *script_declare_array_at(const DeclarationSite &site, const char *name, int32_t count,
                                        int32_t kind);
ScriptVariable *script_declare_struct_at(const DeclarationSite &site, const char *name, int32_t type,
                                         int32_t count, bool is_array);
