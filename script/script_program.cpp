// Construction and release of programs, functions and variable records.
#include "script/script.h"

#include <cstdlib>
#include <cstring>

// Builds and tears down the records of a script program. script_program_init empties a program and
// parses the two texts below into struct slots 0 and 1. new_function then makes each function
// record, which is either chained on the program's list or handed back for an entry slot.
// script_free_program takes the shared natives off the list before deleting the rest, and leaves
// the program empty but with its built-in structs. script_program_free_struct_names releases those
// too, so it belongs last.
static const char VECTOR_DEFINITION[] = "{\nfloat x;\nfloat y;\nfloat z;\n}\n";
static const char MATRIX_DEFINITION[] =
    "{\nfloat a11;\nfloat a12;\nfloat a13;\nfloat a14;\nfloat a21;\nfloat a22;\nfloat a23;\n"
    "float a24;\nfloat a31;\nfloat a32;\nfloat a33;\nfloat a34;\nfloat a41;\nfloat a42;\n"
    "float a43;\nfloat a44;\n}\n";

// Overwrites the pointers without freeing them, so the record must be new or already released. The
// type index starts at -1 because 0 is a real struct slot.
void script_variable_init(ScriptVariable *variable)
{
    std::memset(variable, 0, sizeof *variable);
    variable->struct_type = -1;
    variable->element_count = -1;
}

void script_release_variable(ScriptVariable *variable)
{
    // Both pointers may name the same block, which must then be freed once, through int_data.
    if (variable->float_data && static_cast<void *>(variable->float_data) != variable->int_data)
        std::free(variable->float_data);
    std::free(variable->int_data);
    std::free(variable->name);
    std::free(variable->data);
    std::free(variable->copy_source);
    // Cleared pointers make a second release harmless. The kind, type index and element count stay
    // as they were, so a record to be reused also needs script_variable_init.
    variable->float_data = nullptr;
    variable->int_data = nullptr;
    variable->name = nullptr;
    variable->data = nullptr;
    variable->copy_source = nullptr;
    variable->copy_length = 0;
    variable->data_size = 0;
}

// Opens a stream over a converted copy of the text: each line feed gains a carriage return and
// each "$" becomes a double quote, which lets a text hold quotes without escapes. The caller
// closes the stream.
void script_open_text_stream(TextStream *stream, const char *text)
{
    size_t length = std::strlen(text);
    // Sized for a text made up of line feeds, each taking two bytes, plus the terminator. The
    // three characters "a", line feed, "$" reserve 7 bytes and use 5.
    char *converted = static_cast<char *>(std::malloc(length * 2 + 1));
    size_t n = 0;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == '\n') {
            converted[n++] = '\r';
            converted[n++] = '\n';
        } else {
            converted[n++] = text[i] == '$' ? '"' : text[i];
        }
    }
    converted[n] = '\0';
    *stream = TextStream();
    tstream_open_text(stream, converted, static_cast<int32_t>(n));
    std::free(converted);
}

static void define_builtin_struct(ScriptProgram *program, int slot, const char *name,
                                  const char *definition)
{
    TextStream stream;
    script_open_text_stream(&stream, definition);
    script_read_struct_definition(name, &program->struct_types[slot], &stream);
    tstream_close(&stream);
}

// Frees nothing, so a program already in use must be released first or its functions, names and
// data are lost.
void script_program_init(ScriptProgram *program)
{
    program->loop = nullptr;
    program->open = nullptr;
    program->close = nullptr;
    program->functions = nullptr;
    program->host_symbols = nullptr;
    program->this_members = nullptr;
    program->function_names = nullptr;
    std::memset(program->function_table, 0, sizeof program->function_table);
    std::memset(program->struct_types, 0, sizeof program->struct_types);
    for (ScriptVariable &global : program->globals)
        script_variable_init(&global);
    program->global_count = 0;
    // Slots 0 and 1 are taken by the built-in structs, so the program's own types start at 2.
    program->struct_count = 2;
    define_builtin_struct(program, 0, "vector", VECTOR_DEFINITION);
    define_builtin_struct(program, 1, "matrix", MATRIX_DEFINITION);
}

// The function table of a function not linked yet.
static ScriptFunction *const NO_FUNCTIONS[SCRIPT_MAX_FUNCTIONS] = {};

void script_function_init(ScriptFunction *function)
{
    // The release code frees these pointers without asking whether a slot was used, so unused
    // slots must hold null.
    for (ScriptInstruction &instruction : function->instructions) {
        instruction.text_a = instruction.text_b = instruction.text_c = instruction.text_d = nullptr;
        instruction.tree_1 = instruction.tree_2 = instruction.tree_3 = nullptr;
        instruction.code = nullptr;
    }
    for (ScriptVariable &local : function->locals)
        script_variable_init(&local);
    for (ScriptVariable &argument : function->arguments)
        script_variable_init(&argument);
    function->function_table = NO_FUNCTIONS;
    function->name = nullptr;
    function->host_symbols = nullptr;
    function->this_members = nullptr;
    function->host_variable_count = 0;
    function->this_member_count = 0;
    function->next = nullptr;
    function->function_names = nullptr;
    function->local_count = 0;
    // Starts at the full array size. Release walks this many slots, so whoever lowers the count
    // must leave nothing owned beyond it.
    function->instruction_count = static_cast<int32_t>(function->instructions.size());
    function->kind = 0;
    function->parameter_count = 0;
}

// Walks the whole list, and gives null for an empty one. Code adding many functions in a row
// should keep the last one and call script_add_function_after.
ScriptFunction *script_find_last_function(ScriptFunction *head)
{
    if (!head)
        return nullptr;
    while (head->next)
        head = head->next;
    return head;
}

static ScriptFunction *new_function(ScriptProgram *program, const char *name, int32_t return_kind)
{
    // script_function_init clears the records and tables; the rest is set here,
    // so the large record is not cleared twice.
    ScriptFunction *function = new ScriptFunction;
    script_function_init(function);
    function->native_int = nullptr;
    function->native_float = nullptr;
    function->this_int = nullptr;
    function->this_float = nullptr;
    function->this_base = nullptr;
    function->program_functions = nullptr;
    function->function_names = nullptr;
    function->name = strdup(name);
    function->return_kind = return_kind;
    function->program_struct_types = program->struct_types;
    // The struct count is shared by address, so types added later are seen. The global count below
    // is a copy: a function made when there are 3 globals keeps 3 until it is set again.
    function->program_struct_count = &program->struct_count;
    function->program_globals = program->globals;
    function->program_global_count = program->global_count;
    return function;
}

ScriptFunction *script_add_function(ScriptProgram *program, const char *name, int32_t return_kind)
{
    return script_add_function_after(program, script_find_last_function(program->functions), name, return_kind);
}

// The function passed as last must be the true end of the list, since its next pointer is
// overwritten. Null replaces the list head, so it suits only an empty list.
ScriptFunction *script_add_function_after(ScriptProgram *program, ScriptFunction *last, const char *name,
                                          int32_t return_kind)
{
    ScriptFunction *function = new_function(program, name, return_kind);
    if (last)
        last->next = function;
    else
        program->functions = function;
    // Read after linking, so that the first function of a list gets itself as head instead of
    // null.
    function->program_functions = program->functions;
    return function;
}

// Entry functions (LOOP, OPEN, CLOSE) live in their slots, not in the list.
ScriptFunction *script_new_entry_function(ScriptProgram *program, const char *name, int32_t return_kind)
{
    ScriptFunction *function = new_function(program, name, return_kind);
    function->program_functions = program->functions;
    return function;
}

// Separate from script_function_release, which leaves trees and encoded texts alone. The pointers
// are cleared, so the slots can be filled again.
void script_free_instruction_trees(ScriptFunction *function)
{
    for (int i = 0; i < function->instruction_count; i++) {
        ScriptInstruction &instruction = function->instructions[i];
        script_free_operand_tree(instruction.tree_1);
        script_free_operand_tree(instruction.tree_2);
        script_free_operand_tree(instruction.tree_3);
        instruction.tree_1 = instruction.tree_2 = instruction.tree_3 = nullptr;
        script_text_code_free(instruction.code);
        instruction.code = nullptr;
    }
}

// Argument records own only their names: their texts and storage are borrowed
// from callers or the scratch pool.
static void release_argument(ScriptVariable *argument)
{
    std::free(argument->name);
    argument->name = nullptr;
    argument->data = nullptr;
    argument->data_size = 0;
    argument->int_data = nullptr;
    argument->float_data = nullptr;
}

void script_function_release(ScriptFunction *function)
{
    // Natives have kind 1 or 2 and skip this part; their arguments and name are still released
    // below.
    if (function->kind == 0) {
        for (ScriptVariable &local : function->locals)
            script_release_variable(&local);
        for (int i = 0; i < function->instruction_count; i++) {
            ScriptInstruction &instruction = function->instructions[i];
            std::free(instruction.text_a);
            std::free(instruction.text_b);
            std::free(instruction.text_c);
            std::free(instruction.text_d);
            instruction.text_a = instruction.text_b = instruction.text_c = instruction.text_d = nullptr;
        }
    }
    for (ScriptVariable &argument : function->arguments)
        release_argument(&argument);
    function->function_table = NO_FUNCTIONS;
    std::free(function->name);
    function->name = nullptr;
}

// Accepts null because entry slots may be empty. It does not unlink the function, so the caller
// must read its next pointer beforehand.
void script_delete_function(ScriptFunction *function)
{
    if (!function)
        return;
    script_free_instruction_trees(function);
    script_function_release(function);
    delete function;
}

void script_free_program(ScriptProgram *program)
{
    // Must come before the loop, which would otherwise delete natives that other programs still
    // hold.
    script_detach_shared_natives(program);
    ScriptFunction *function = program->functions;
    while (function) {
        ScriptFunction *next = function->next;
        script_delete_function(function);
        function = next;
    }
    script_delete_function(program->loop);
    script_delete_function(program->open);
    script_delete_function(program->close);
    program->loop = program->open = program->close = nullptr;
    program->functions = nullptr;
    script_free_name_index(program->function_names);
    program->function_names = nullptr;
    program->host_symbols = nullptr;
    program->this_members = nullptr;
    std::memset(program->function_table, 0, sizeof program->function_table);
    // Starts past the built-in structs, which stay defined for the next use: with a count of 5,
    // slots 2, 3 and 4 are cleared.
    for (int t = 2; t < program->struct_count && t < SCRIPT_MAX_STRUCT_TYPES; t++) {
        ScriptStructType &type = program->struct_types[t];
        script_struct_free_member_names(&type);
        std::free(type.name);
        std::memset(&type, 0, sizeof type);
    }
    program->struct_count = 2;
    for (ScriptVariable &global : program->globals) {
        script_release_variable(&global);
        script_variable_init(&global);
    }
    program->global_count = 0;
}

// Starts at slot 0, so the built-in structs go as well and need script_program_init to return.
// Running script_free_program afterwards would set the count back to 2 over two nameless slots.
void script_program_free_struct_names(ScriptProgram *program)
{
    for (int t = 0; t < program->struct_count && t < SCRIPT_MAX_STRUCT_TYPES; t++) {
        ScriptStructType &type = program->struct_types[t];
        script_struct_free_member_names(&type);
        std::free(type.name);
        type.name = nullptr;
        type.member_count = 0;
    }
    program->struct_count = 0;
}
