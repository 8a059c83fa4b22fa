// The unit compiler: one PROG block of a definition file, read line by line at
// the top level (comments, struct types, globals, function heads); function
// bodies go to the statement compiler.
#include "script/script_declarations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/defs.h"

// May stay null: script_compile_unit then compiles the block into a scratch program and throws the
// result away. It is read at the start of a unit and not cleared afterwards, so later units go
// into the same program until the caller changes it.
ScriptProgram *script_compile_target = nullptr;

static const int TOP_LINE_SIZE = 256;     // 255 characters of a top-level line
static const int DECLARATION_SIZE = 512;  // a declaration line is read again with 511

// Saves the position and the line count as a pair, for rewind_to_mark. The stream holds a single
// mark, so a second call overwrites the first.
static void set_mark(TextStream *stream)
{
    stream->line_start = stream->position;
    stream->saved_line_count = stream->line_count;
}

// The line count goes back with the position; otherwise a line that is read twice would be counted
// twice and later messages would give too high a line number.
static void rewind_to_mark(TextStream *stream)
{
    stream->position = stream->line_start;
    stream->line_count = stream->saved_line_count;
}

// The buffer is emptied first, so a read that stores nothing leaves an empty string and not the
// previous line.
static void read_line(TextStream *stream, char *line, int size)
{
    line[0] = '\0';
    tstream_read_line(stream, line, size);
}

// Reads lines up to the first holding "{" (comment cut), left in line; false
// when the stream ends first.
static bool read_through_open_brace(TextStream *stream, char *line, int size)
{
    // The line with the brace is consumed as well. A caller whose current line may already hold it
    // must rewind before a reader that searches for it. Cutting the comment first keeps a "{"
    // inside a comment from opening a block.
    for (;;) {
        if (tstream_at_end(stream))
            return false;
        read_line(stream, line, size);
        script_cut_comment(line);
        if (std::strchr(line, '{'))
            return true;
    }
}

// ---- Struct types ----

void script_struct_add_member(ScriptStructType *type, const char *name, int32_t kind, int32_t array_count)
{
    // A full type drops the member without a message; add_member tests the same limit beforehand
    // so that it can report it.
    if (type->member_count >= SCRIPT_MAX_MEMBERS)
        return;
    int m = type->member_count++;
    type->member_names[m] = strdup(name ? name : "");
    type->member_kinds[m] = static_cast<uint8_t>(kind);
    // Offsets count 4-byte cells and are taken before size grows. After one plain member (size 4),
    // a kind 4 member with array_count 3 gets offset 1 and raises size to 16, so the next member
    // gets offset 4.
    type->member_offsets[m] = type->size / 4;
    type->size += kind == 4 || kind == 6 ? 4 * (array_count > 0 ? array_count : 1) : 4;
}

// Walks the whole array and not just member_count entries, so unused slots must be null; the
// memset in compile_struct_definition sees to that. Nulling the freed slots makes a second call
// harmless.
void script_struct_free_member_names(ScriptStructType *type)
{
    for (char *&name : type->member_names) {
        std::free(name);
        name = nullptr;
    }
}

static bool add_member(ScriptStructType *type, const char *line, bool is_float)
{
    if (type->member_count >= SCRIPT_MAX_MEMBERS) {
        script_report_error(line, "too many structure members...");
        return false;
    }
    char text[TOP_LINE_SIZE];
    script_copy_text(text, sizeof text, line);
    text[std::strcspn(text, ";")] = '\0';
    int start = script_name_start_before(text, '\0');
    char name[TOP_LINE_SIZE];
    script_copy_text(name, sizeof name, text + start);
    script_strip_whitespace(name);

    int32_t elements = 1;
    bool array = false;
    char *open = std::strchr(name, '[');
    if (open) {
        array = true;
        // For "v[3]" this reads 3, and the cut below leaves "v" as the name. Brackets without a
        // leading number give 0, which the range check rejects; accepted counts run from 1 to
        // 1048576.
        elements = std::atoi(open + 1);
        *open = '\0';
        if (elements < 1 || elements > 1 << 20) {
            script_report_error(line, "error in definition...");
            return false;
        }
    }
    int32_t kind = is_float ? (array ? SCRIPT_VAR_FLOAT_ARRAY : SCRIPT_VAR_FLOAT)
                            : (array ? SCRIPT_VAR_INT_ARRAY : SCRIPT_VAR_INT);
    script_struct_add_member(type, name, kind, elements);
    return true;
}

// The line with "{" must still lie ahead in the stream, and members are read from the line after
// it. On failure the type keeps its name and the members added so far.
bool script_read_struct_definition(const char *name, ScriptStructType *type, TextStream *stream)
{
    type->name = strdup(name);
    type->member_count = 0;
    type->size = 0;
    char line[TOP_LINE_SIZE];
    if (!read_through_open_brace(stream, line, sizeof line))
        return false;
    for (;;) {
        if (tstream_at_end(stream))
            return false;
        read_line(stream, line, sizeof line);
        script_cut_comment(line);
        bool is_float = std::strstr(line, "float ") != nullptr;
        bool is_int = std::strstr(line, "int ") != nullptr;
        if (is_float || is_int) {
            if (!std::strchr(line, ';'))
                return false;
            if (is_float && !add_member(type, line, true))
                return false;
            if (is_int && !add_member(type, line, false))
                return false;
        }
        // Tested after the members, so "int y; }" still adds y before the definition ends.
        if (std::strchr(line, '}'))
            return true;
    }
}

static bool compile_struct_definition(ScriptProgram *program, const char *line, TextStream *stream)
{
    char name[TOP_LINE_SIZE];
    script_copy_text(name, sizeof name, line);
    // "struct point {": the brace is not part of the name, and the member
    // reader is to find it on this line.
    if (char *brace = std::strchr(name, '{')) {
        *brace = '\0';
        rewind_to_mark(stream);
    }
    script_strip_whitespace(name);
    // Skips the six letters of "struct"; a head with nothing after them gets an empty name.
    const char *type_name = std::strlen(name) > 6 ? name + 6 : "";
    if (program->struct_count >= SCRIPT_MAX_STRUCT_TYPES) {
        script_report_error(line, "too many structure types...");
        return false;
    }
    ScriptStructType *type = &program->struct_types[program->struct_count];
    std::memset(type, 0, sizeof *type);
    // Counted before the body is read, so a type whose body fails stays in the program's table
    // together with the names already allocated for it.
    program->struct_count++;
    if (!script_read_struct_definition(type_name, type, stream)) {
        script_report_error(line, "error in definition...");
        return false;
    }
    return true;
}

// ---- Globals ----

static DeclarationResult declare_global_line(TextStream *stream, ScriptProgram *program)
{
    char line[DECLARATION_SIZE];
    // Relies on the mark still standing at this declaration. compile_block has already read the
    // line into its shorter buffer; a 300-character declaration is cut there but arrives whole
    // here.
    rewind_to_mark(stream);
    read_line(stream, line, sizeof line);
    return script_declare_line(DeclarationSite{program, nullptr}, line);
}

// The caller must have set line_start and saved_line_count to the declaration. True means just
// that a delimiter was found: DECLARATION_FAILED also gives true.
bool script_declare_global(TextStream *stream, ScriptProgram *program)
{
    return declare_global_line(stream, program) != DECLARATION_NO_DELIMITER;
}

// ---- Function heads ----

static int count_functions(const ScriptProgram *program)
{
    int count = 0;
    for (const ScriptFunction *f = program->functions; f; f = f->next)
        count++;
    return count;
}

// A second LOOP, OPEN or CLOSE head in the same program replaces the first. The old function is
// deleted before the slot, which holds the pointer to it, is overwritten.
static ScriptFunction *replace_entry(ScriptProgram *program, ScriptFunction **slot, const char *name,
                                     int32_t return_kind)
{
    script_delete_function(*slot);
    *slot = script_new_entry_function(program, name, return_kind);
    return *slot;
}

static bool compile_function_head(ScriptProgram *program, const char *line, TextStream *stream)
{
    int32_t return_kind = 0;
    if (std::strstr(line, "void"))
        return_kind = 0;
    if (std::strstr(line, "int") || std::strstr(line, "float"))
        return_kind = 1;

    ScriptFunction *function;
    char parameters[TOP_LINE_SIZE];
    bool entry = true;
    if (std::strstr(line, "LOOP")) {
        function = replace_entry(program, &program->loop, "LOOP", return_kind);
    } else if (std::strstr(line, "OPEN")) {
        function = replace_entry(program, &program->open, "OPEN", return_kind);
    } else if (std::strstr(line, "CLOSE")) {
        function = replace_entry(program, &program->close, "CLOSE", return_kind);
    } else {
        entry = false;
        const char *inside = script_paren_text(line);
        script_copy_text(parameters, sizeof parameters, inside ? inside : "");
        char head[TOP_LINE_SIZE];
        script_copy_text(head, sizeof head, line);
        // With the parameter list cut off, the search for the name starts at the end of the name
        // itself.
        head[std::strcspn(head, "(")] = '\0';
        char name[TOP_LINE_SIZE];
        script_copy_text(name, sizeof name, head + script_name_start_before(head, '\0'));
        script_strip_whitespace(name);
        if (count_functions(program) >= SCRIPT_MAX_FUNCTIONS) {
            script_report_error(line, "too many functions...");
            return false;
        }
        function = script_add_function(program, name, return_kind);
    }
    // The function points into the program and does not copy: through the count's address it also
    // sees struct types defined after it. The program must therefore stay in place as long as the
    // function is used.
    function->program_struct_types = program->struct_types;
    function->program_struct_count = &program->struct_count;
    // The body reader looks for the line holding "{": let it see the head's own.
    if (std::strchr(line, '{'))
        rewind_to_mark(stream);
    // parameters is filled only for named functions; an entry passes null, so the unset array is
    // not read.
    return script_compile_function(entry ? nullptr : parameters, function, stream);
}

// ---- The unit ----

static bool compile_block(ScriptProgram *program, TextStream *stream)
{
    char line[TOP_LINE_SIZE];
    // A stream without "{" holds nothing to compile and counts as success, as does a block opened
    // and closed on one line.
    if (!read_through_open_brace(stream, line, sizeof line))
        return true;
    if (std::strchr(line, '}'))
        return true;

    while (!tstream_at_end(stream)) {
        // Marked before each line, because the struct, global and function paths may go back to
        // its start.
        set_mark(stream);
        script_diagnostic_line = stream->line_count;
        read_line(stream, line, sizeof line);
        script_cut_comment(line);
        if (std::strstr(line, "struct")) {
            // The semicolon tells a variable from a type: "struct point p;" declares a global,
            // "struct point {" starts a definition.
            if (std::strchr(line, ';')) {
                if (!script_declare_struct_variable(DeclarationSite{program, nullptr}, line))
                    return false;
            } else {
                if (!compile_struct_definition(program, line, stream))
                    return false;
                continue;
            }
        } else if (std::strchr(line, '(')) {
            if (!compile_function_head(program, line, stream))
                return false;
            // Skips the "}" test below: for a function written on one line, line still holds the
            // brace of its body, which would end the block too early.
            continue;
        } else if (script_is_declaration(line)) {
            DeclarationResult result = declare_global_line(stream, program);
            if (result == DECLARATION_FAILED)
                return false;
            if (result == DECLARATION_DONE)
                continue;
        }
        // Reached by struct variables, by declarations without a delimiter and by lines that match
        // none of the forms, which are passed over without a message.
        if (std::strchr(line, '}'))
            return true;
    }
    // The file ends inside the block: what it held past the cut is missing.
    script_report_error("", "end of file inside the block...");
    return false;
}

bool script_compile_unit(TextStream *stream)
{
    script_log_reset();
    bool ok;
    if (script_compile_target) {
        ok = compile_block(script_compile_target, stream);
    } else {
        // Nobody set a target: compile into a throw-away program so the stream
        // still moves past the unit.
        ScriptProgram *scratch = new ScriptProgram();
        script_program_init(scratch);
        ok = compile_block(scratch, stream);
        // Functions point into the program's struct types, so they are freed before the type names
        // and the program itself.
        script_free_program(scratch);
        script_program_free_struct_names(scratch);
        delete scratch;
    }
    // Failed units are counted too, and failed stays set when a later unit succeeds.
    script_compile_summary.units++;
    if (!ok)
        script_compile_summary.failed = true;
    return ok;
}

// Must run before definition files are read, so that their program blocks reach
// script_compile_unit.
void script_install_program_reader()
{
    defs_set_program_reader(script_compile_unit);
}
