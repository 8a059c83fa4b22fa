// Linking a compiled program against its host: natives appended as functions,
// host tables bound, code generated, function tables filled, globals set.
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// A symbol table is two lists in a row, variables and then natives, each closed by an end row. The
// empty table therefore needs two rows, or the count of natives would read past it.
static const ScriptSymbol EMPTY_SYMBOLS[] = {{SCRIPT_HOST_END, nullptr, nullptr, nullptr, nullptr, nullptr},
                                             {SCRIPT_HOST_END, nullptr, nullptr, nullptr, nullptr, nullptr}};
static const ScriptThisMember EMPTY_MEMBERS[] = {{SCRIPT_HOST_END, nullptr}};

static bool contains(const char *text, const char *token)
{
    return std::strstr(text, token) != nullptr;
}

// Appends one argument record for each field of a parameter list. The type is found by substring
// tests, and a field that matches none makes the call fail; parameters declared before it stay in
// place.
bool script_declare_parameters(const char *text, ScriptFunction *function)
{
    char list[1024];
    // script_next_field works on a writable buffer, so the caller's const text is copied first.
    script_copy_text(list, sizeof list, text);
    int position = 0;
    while (char *field = script_next_field(list, &position)) {
        char part[SCRIPT_TEXT_SIZE];
        script_copy_text(part, sizeof part, field);
        // Trailing blanks and line ends would leave an empty name.
        for (size_t n = std::strlen(part); n > 0 && std::strchr(" \t\r\n", part[n - 1]); n--)
            part[n - 1] = '\0';
        int32_t kind;
        // Stays -1 for parameters that are not structs; vector and matrix get the fixed numbers 0
        // and 1.
        int32_t struct_type = -1;
        // The token may match anywhere in the field and the first match wins, so the order of
        // these tests matters.
        if (contains(part, "int ")) {
            kind = SCRIPT_VAR_INT;
        } else if (contains(part, "char* ") || contains(part, "char * ") || contains(part, "char *") ||
                   contains(part, "char*")) {
            kind = SCRIPT_VAR_TEXT;
        } else if (contains(part, "float ")) {
            kind = SCRIPT_VAR_FLOAT;
        } else if (contains(part, "vector ")) {
            kind = SCRIPT_VAR_STRUCT;
            struct_type = 0;
        } else if (contains(part, "matrix ")) {
            kind = SCRIPT_VAR_STRUCT;
            struct_type = 1;
        } else {
            return false;
        }
        // Tested before the append, so a full function is left unchanged.
        if (function->parameter_count >= SCRIPT_MAX_PARAMETERS) {
            script_report_error(text, "too many parameters...");
            return false;
        }
        const char *blank = std::strrchr(part, ' ');
        const char *name = blank ? blank + 1 : part;
        while (*name == '*')  // "char *s" names s
            name++;
        ScriptVariable &argument = function->arguments[function->parameter_count++];
        // Released before it is initialised, so that what the record held is let go before its
        // fields are overwritten.
        script_release_variable(&argument);
        script_variable_init(&argument);
        argument.kind = kind;
        argument.struct_type = struct_type;
        // part is a local buffer, so the record needs its own copy of the name.
        argument.name = script_copy_text_alloc(name);
    }
    return true;
}

// Rows of each host table before its end row, counted once per link.
struct TableCounts {
    int32_t host_variables = 0;
    int32_t this_members = 0;
};

// Gives a function direct access to the program's tables. The pointers are taken as they stand
// now, so replacing the globals, the function list or the name index later calls for another
// binding. Null is accepted because an entry function may be absent.
static void bind_function(ScriptFunction *function, const ScriptSymbol *symbols, const ScriptThisMember *members,
                          const TableCounts &counts, ScriptProgram *program)
{
    if (!function)
        return;
    function->host_symbols = symbols;
    function->this_members = members;
    function->host_variable_count = counts.host_variables;
    function->this_member_count = counts.this_members;
    function->program_globals = program->globals;
    function->program_global_count = program->global_count;
    function->program_functions = program->functions;
    function->function_names = program->function_names;
    function->program_struct_types = program->struct_types;
    // Kept by address, so a later change in the number of struct types is seen, unlike the counts
    // above, which are snapshots.
    function->program_struct_count = &program->struct_count;
}

// Counts the rows once and binds the listed functions and the three entry functions alike. The
// tables are stored by pointer, not copied, so they must outlive the program's use of them. A null
// table counts as empty.
void script_bind_host_tables(const ScriptSymbol *symbols, const ScriptThisMember *members, ScriptProgram *program)
{
    TableCounts counts;
    while (symbols && symbols[counts.host_variables].kind != SCRIPT_HOST_END)
        counts.host_variables++;
    while (members && members[counts.this_members].type != SCRIPT_HOST_END)
        counts.this_members++;
    for (ScriptFunction *function = program->functions; function; function = function->next)
        bind_function(function, symbols, members, counts, program);
    for (ScriptFunction *entry : {program->loop, program->open, program->close})
        bind_function(entry, symbols, members, counts, program);
    program->host_symbols = symbols;
    program->this_members = members;
}

// Runs before the link changes anything, so a program over a limit is refused untouched.
static bool check_table_limits(const ScriptProgram *program, const ScriptSymbol *symbols)
{
    int variables = 0;
    while (symbols[variables].kind != SCRIPT_HOST_END)
        variables++;
    if (variables > SCRIPT_MAX_HOST_VARIABLES) {
        script_report_error("", "too many host variables...");
        return false;
    }
    int natives = 0;
    // variables is now the index of the first end row, and the natives start just after it: with
    // two variables the end row is 2 and the first native is row 3.
    for (const ScriptSymbol *row = symbols + variables + 1; row->kind != SCRIPT_HOST_END; row++)
        natives++;
    int functions = 0;
    for (const ScriptFunction *f = program->functions; f; f = f->next)
        functions++;
    // Natives join the same list as script functions, and the table is later filled from that list
    // without a bounds test, so the sum is checked here.
    if (functions + natives > SCRIPT_MAX_FUNCTIONS) {
        script_report_error("", "too many functions...");
        return false;
    }
    return true;
}

static void copy_function_table(const ScriptProgram *program, ScriptFunction *function)
{
    if (function)
        function->function_table = program->function_table;
}

// Links in a fixed order: limits, natives, resets, name index, bindings, code, function tables,
// globals. It fails on a broken limit, a missing loop or a new generation error; in that last case
// the remaining steps have still been done.
bool script_link_program(ScriptProgram *program, const ScriptSymbol *symbols, const ScriptThisMember *members)
{
    if (!symbols)
        symbols = EMPTY_SYMBOLS;
    if (!members)
        members = EMPTY_MEMBERS;
    if (!check_table_limits(program, symbols))
        return false;
    // Comes first so that the resets, the index and the code generation below include the natives.
    script_declare_natives(program, symbols);
    // Calls reset only the parameters they bind: every record starts unbound.
    for (ScriptFunction *function = program->functions; function; function = function->next)
        script_reset_arguments(function);
    for (ScriptFunction *entry : {program->loop, program->open, program->close})
        if (entry)
            script_reset_arguments(entry);
    // The list is complete: calls in the code are resolved through its index.
    script_free_name_index(program->function_names);
    program->function_names = script_build_name_index(program->functions);
    // Has to follow the rebuild, because it copies the index pointer into the functions; binding
    // earlier would leave them with the freed one.
    script_bind_host_tables(symbols, members, program);
    if (!program->loop)
        return false;

    // The counter runs on across links, so only its growth from here tells whether this link
    // failed.
    int errors_before = script_generation_errors;
    script_index_link_names(program);
    script_generate_code(program->loop);
    if (program->open)
        script_generate_code(program->open);
    if (program->close)
        script_generate_code(program->close);
    int k = 0;
    for (ScriptFunction *function = program->functions; function; function = function->next) {
        // Slots follow list order, so the first function in the list gets slot 0.
        program->function_table[k++] = function;
        script_generate_code(function);
    }
    script_forget_link_names();
    // Handed out only after the loop has filled the table, so functions early in the list also get
    // the later entries.
    copy_function_table(program, program->open);
    copy_function_table(program, program->loop);
    copy_function_table(program, program->close);
    for (int i = 0; i < k; i++)
        copy_function_table(program, program->function_table[i]);

    // Int and float globals take their declared initial values; other kinds are left as they are.
    for (int i = 0; i < program->global_count; i++) {
        ScriptVariable &global = program->globals[i];
        if (global.kind == SCRIPT_VAR_INT)
            global.int_value = global.initial_int;
        else if (global.kind == SCRIPT_VAR_FLOAT)
            global.float_value = global.initial_float;
    }
    return script_generation_errors == errors_before;
}
