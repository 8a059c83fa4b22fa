// Declarations of globals (top level of a unit) and locals (inside a body):
// scalars, arrays with their initialisers, texts, vectors, matrices, hashes and
// variables of user struct types.
#include "script/script_declarations.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Arrays larger than this are taken for a typing error rather than allocated.
static const int32_t MAX_ARRAY_ELEMENTS = 1 << 20;

// Picks the struct type table that goes with the site: a function reaches it through its own
// pointers, where a missing count pointer means no types, and a global site reads the program
// directly.
static ScriptStructType *site_types(const DeclarationSite &site, int32_t *count)
{
    if (site.function) {
        *count = site.function->program_struct_count ? *site.function->program_struct_count : 0;
        return site.function->program_struct_types;
    }
    *count = site.program->struct_count;
    return site.program->struct_types;
}

// Returns the index in the site's table, which is what records store as struct_type. An unknown
// name gives -1, which script_declare_struct_at rejects.
static int32_t find_struct_type(const DeclarationSite &site, const char *name)
{
    int32_t count = 0;
    ScriptStructType *types = site_types(site, &count);
    for (int32_t t = 0; t < count && t < SCRIPT_MAX_STRUCT_TYPES; t++)
        if (types[t].name && std::strcmp(types[t].name, name) == 0)
            return t;
    return -1;
}

// The next free record of the site, named; null (after reporting) when full.
static ScriptVariable *take_record(const DeclarationSite &site, const char *name, int32_t kind)
{
    // The slot comes from the locals or the globals, and the count goes up at once. Names are not
    // compared with earlier records, so a repeated name takes a slot of its own.
    ScriptVariable *record;
    if (site.function) {
        if (site.function->local_count >= SCRIPT_MAX_LOCALS) {
            script_report_error(name, "too many local variables...");
            return nullptr;
        }
        record = &site.function->locals[site.function->local_count++];
    } else {
        if (site.program->global_count >= SCRIPT_MAX_GLOBALS) {
            script_report_error(name, "too many global variables...");
            return nullptr;
        }
        record = &site.program->globals[site.program->global_count++];
    }
    // Release comes before init: the other way round, init would overwrite pointers the slot still
    // owned.
    script_release_variable(record);
    script_variable_init(record);
    record->kind = kind;
    // The record owns a copy of the name, so callers may pass a buffer from their stack.
    record->name = strdup(name);
    return record;
}

ScriptVariable *script_declare_scalar_at(const DeclarationSite &site, const char *name, int32_t kind)
{
    ScriptVariable *record = take_record(site, name, kind);
    // A hash starts at -1 whatever value script_variable_init gave the field.
    if (record && kind == SCRIPT_VAR_HASH)
        record->initial_int = -1;
    return record;
}

ScriptVariable *script_declare_array_at(const DeclarationSite &site, const char *name, int32_t count,
                                        int32_t kind)
{
    // Checked before take_record, so a rejected count uses up no slot. The upper limit is 1 << 20,
    // or 1048576 elements.
    if (count < 1 || count > MAX_ARRAY_ELEMENTS) {
        script_report_error(name, "error in definition...");
        return nullptr;
    }
    ScriptVariable *record = take_record(site, name, kind);
    if (!record)
        return nullptr;
    record->element_count = count;
    // Both element kinds take 4 bytes, so one zeroed block fits either; the kind decides which
    // pointer receives it. An array of 10 gets 40 bytes.
    void *block = std::calloc(static_cast<size_t>(count), 4);
    if (kind == SCRIPT_VAR_FLOAT_ARRAY)
        record->float_data = static_cast<float *>(block);
    else
        record->int_data = static_cast<int32_t *>(block);
    return record;
}

// Declares one struct or an array of them in a single zeroed block. The type must be a valid index
// into the site's table, since its size is read from there.
ScriptVariable *script_declare_struct_at(const DeclarationSite &site, const char *name, int32_t type,
                                         int32_t count, bool is_array)
{
    int32_t type_count = 0;
    ScriptStructType *types = site_types(site, &type_count);
    if (type < 0 || type >= type_count || count < 1 || count > MAX_ARRAY_ELEMENTS) {
        script_report_error(name, "error in definition...");
        return nullptr;
    }
    ScriptVariable *record = take_record(site, name, SCRIPT_VAR_STRUCT);
    if (!record)
        return nullptr;
    record->struct_type = type;
    // The value -1 marks a variable declared without brackets, which keeps v apart from v[1],
    // whose element_count is 1.
    record->element_count = is_array ? count : -1;
    // A type whose size is not positive counts as 4 bytes. Three elements of a 12-byte type need
    // 36 bytes.
    size_t size = static_cast<size_t>(types[type].size > 0 ? types[type].size : 4);
    void *block = std::calloc(static_cast<size_t>(count), size);
    // Both pointers name the same block, giving integer and float views of the same fields. It is
    // one allocation and must be freed once.
    record->int_data = static_cast<int32_t *>(block);
    record->float_data = static_cast<float *>(block);
    return record;
}

// An unknown type name becomes -1 and is reported by script_declare_struct_at as an error in the
// definition. The count sizes the block, while the record is still marked as not an array.
bool script_declare_global_struct(ScriptProgram *program, const char *name, const char *type_name,
                                  int32_t count)
{
    DeclarationSite site{program, nullptr};
    int32_t type = find_struct_type(site, type_name);
    return script_declare_struct_at(site, name, type, count, false) != nullptr;
}

bool script_declare_global_array(const char *name, ScriptProgram *program, int32_t count, int32_t kind)
{
    return script_declare_array_at(DeclarationSite{program, nullptr}, name, count, kind) != nullptr;
}

bool script_declare_global_scalar(ScriptProgram *program, const char *name, int32_t kind)
{
    return script_declare_scalar_at(DeclarationSite{program, nullptr}, name, kind) != nullptr;
}

// Takes the type as an index, not as a name; script_declare_struct_at checks its range against the
// function's table.
bool script_declare_local_struct(ScriptFunction *function, const char *name, int32_t type, int32_t count)
{
    return script_declare_struct_at(DeclarationSite{nullptr, function}, name, type, count, false) != nullptr;
}

bool script_declare_local_array(ScriptFunction *function, const char *name, int32_t count, int32_t kind)
{
    return script_declare_array_at(DeclarationSite{nullptr, function}, name, count, kind) != nullptr;
}

bool script_declare_local_scalar(ScriptFunction *function, const char *name, int32_t kind)
{
    return script_declare_scalar_at(DeclarationSite{nullptr, function}, name, kind) != nullptr;
}

// Tells whether a type word occurs anywhere in the text, without declaring anything. No blank is
// needed after the word, unlike in script_declare_line.
bool script_is_declaration(const char *text)
{
    // One pass over the text: a type word may start wherever its first letter stands.
    static const struct {
        const char *text;
        size_t length;
    } words[] = {{"float", 5}, {"int", 3}, {"vector", 6}, {"matrix", 6}, {"char *", 6}, {"char*", 5}, {"hash", 4}};
    for (const char *p = text; *p; p++) {
        switch (*p) {
        // These are the first letters of the words above. A new type word with another first
        // letter needs its case here too, or the comparison below is never reached for it.
        case 'f': case 'i': case 'v': case 'm': case 'c': case 'h':
            break;
        default:
            continue;
        }
        for (const auto &word : words)
            if (word.text[0] == *p && word.text[1] == p[1] && std::strncmp(p, word.text, word.length) == 0)
                return true;
    }
    return false;
}

// ---- One declaration line ----

namespace {

enum TypeWord { WORD_VECTOR, WORD_MATRIX, WORD_FLOAT, WORD_INT, WORD_TEXT, WORD_HASH };

// One type word found in a line. The text pointer refers to the caller's line buffer, so that
// buffer must outlive the record.
struct LineType {
    TypeWord word;
    const char *text;   // where the type word stands in the line
    size_t length;
};

// The values between "{" and "}", at most capacity of them; returns how many the
// text holds (which may be more than were stored).
int read_initialiser_values(const char *line, bool floats, int32_t *ints, float *values, int capacity)
{
    const char *open = std::strchr(line, '{');
    if (!open)
        return 0;
    // Without a closing brace the rest of the line is taken. The copy holds at most 1023
    // characters, and anything beyond that is not read.
    const char *close = std::strchr(open, '}');
    size_t n = close ? static_cast<size_t>(close - open - 1) : std::strlen(open + 1);
    char body[1024];
    if (n >= sizeof body)
        n = sizeof body - 1;
    std::memcpy(body, open + 1, n);
    body[n] = '\0';
    int count = 0;
    int position = 0;
    while (char *field = script_next_field(body, &position)) {
        // Values beyond capacity are counted but not stored: "{1,2,3}" with capacity 2 stores 1
        // and 2 and returns 3, which lets fill_array notice the mismatch.
        if (count < capacity) {
            if (floats)
                values[count] = static_cast<float>(std::atof(field));
            else
                ints[count] = std::atoi(field);
        }
        count++;
    }
    return count;
}

// The text between "=" and ";" (or the end), blanks removed.
void initialiser_text(const char *line, char *out, size_t size)
{
    const char *equal = std::strchr(line, '=');
    out[0] = '\0';
    if (!equal)
        return;
    // For "int n=5;" this leaves "5". A line without "=" has already returned with out empty.
    size_t n = std::strcspn(equal + 1, ";");
    if (n >= size)
        n = size - 1;
    std::memcpy(out, equal + 1, n);
    out[n] = '\0';
    script_strip_whitespace(out);
}

// Reads the size in brackets, or gives 1 without them. Text that is no number, as in "a[]", comes
// out of atoi as 0, and the declaring functions refuse that as a count below 1.
int32_t declared_count(const char *line, bool local)
{
    const char *open = std::strchr(line, '[');
    if (!open)
        return 1;
    if (local)
        return std::atoi(open + 1);
    const char *inside = script_bracket_text(line);
    return inside ? std::atoi(inside) : std::atoi(open + 1);
}

// Globals and locals differ here. For a global, too many values stop the compile and too few leave
// the remaining elements zero. For a local, a mismatch either way is reported and the declaration
// goes on.
bool fill_array(ScriptVariable *record, const char *line, const DeclarationSite &site)
{
    bool floats = record->kind == SCRIPT_VAR_FLOAT_ARRAY;
    int32_t n = record->element_count;
    // Passing the element count as capacity keeps surplus values out of the block.
    int given = read_initialiser_values(line, floats, record->int_data, record->float_data, n);
    if (!site.function) {
        if (given > n) {
            script_report_error(line, "number of data do not match definition...");
            return false;
        }
        return true;
    }
    if (given != n)
        script_report_error(line, "number of data do not match definition...");
    // For a local "int a[4]={1,2,3};" given is 3 and n is 4, so stored is 3 and copy_length 12
    // bytes.
    int stored = given < n ? given : n;
    record->copy_length = stored * 4;
    // The local keeps a second copy of its initial values, apart from the block it works on. At
    // least one element is allocated, so the request is never for zero bytes.
    record->copy_source = static_cast<int32_t *>(std::malloc(static_cast<size_t>(stored > 0 ? stored : 1) * 4));
    std::memcpy(record->copy_source, floats ? static_cast<void *>(record->float_data) : record->int_data,
                static_cast<size_t>(stored) * 4);
    return true;
}

// Declares one name of the line with the given type word. Returns false on an
// error that stops the compile.
bool declare_name(const DeclarationSite &site, TypeWord word, const char *name, const char *line,
                  bool indexed, int32_t count, bool with_initialiser)
{
    bool local = site.function != nullptr;
    ScriptVariable *record = nullptr;
    switch (word) {
    case WORD_VECTOR:
    case WORD_MATRIX: {
        // Vector and matrix are ordinary struct types at fixed places: the site's type table must
        // hold vector at index 0 and matrix at index 1.
        int32_t type = word == WORD_VECTOR ? 0 : 1;
        record = script_declare_struct_at(site, name, type, indexed ? count : 1, indexed);
        if (record && with_initialiser && word == WORD_VECTOR && std::strchr(line, '{')) {
            const char *open = std::strchr(line, '{');
            char body[512];
            script_copy_text(body, sizeof body, open + 1);
            char *close = std::strchr(body, '}');
            if (close)
                *close = '\0';
            // The body is cut at "}" first, so the parser sees just the numbers. The three results
            // go to the start of the block, which is the first element.
            float *v = script_parse_vector3(body);
            record->float_data[0] = v[0];
            record->float_data[1] = v[1];
            record->float_data[2] = v[2];
        }
        return record != nullptr;
    }
    case WORD_FLOAT:
    case WORD_INT: {
        bool floats = word == WORD_FLOAT;
        if (indexed) {
            record = script_declare_array_at(site, name, count,
                                             floats ? SCRIPT_VAR_FLOAT_ARRAY : SCRIPT_VAR_INT_ARRAY);
            if (!record)
                return false;
            return with_initialiser ? fill_array(record, line, site) : true;
        }
        record = script_declare_scalar_at(site, name, floats ? SCRIPT_VAR_FLOAT : SCRIPT_VAR_INT);
        if (!record)
            return false;
        if (with_initialiser) {
            char value[512];
            initialiser_text(line, value, sizeof value);
            // An empty value in a local is reported, yet the variable stays declared. The scan
            // below then matches nothing and leaves the initial value as it was.
            if (!value[0] && local)
                script_report_error(line, "error in definition...");
            if (floats)
                std::sscanf(value, "%f", &record->initial_float);
            else
                std::sscanf(value, "%d", &record->initial_int);
        }
        return true;
    }
    case WORD_TEXT:
        record = script_declare_scalar_at(site, name, SCRIPT_VAR_TEXT);
        if (record && with_initialiser) {
            // Without a quoted text the record keeps the data it got from script_variable_init.
            // Otherwise it owns a copy, and data_size counts the terminator: "abc" gives 4.
            const char *quoted = script_quoted_text(line);
            if (quoted) {
                record->data = strdup(quoted);
                record->data_size = static_cast<int32_t>(std::strlen(quoted)) + 1;
            }
        }
        return record != nullptr;
    case WORD_HASH:
        return script_declare_scalar_at(site, name, SCRIPT_VAR_HASH) != nullptr;
    }
    return true;
}

// Several names separated by commas, no initialiser.
bool declare_name_list(const DeclarationSite &site, const LineType &type, const char *line)
{
    bool indexed = std::strchr(line, '[') != nullptr;
    // Brackets and size are read once, from the first "[" of the line, and hold for every name in
    // the list.
    int32_t count = indexed ? declared_count(line, site.function != nullptr) : 1;
    char rest[512];
    script_copy_text(rest, sizeof rest, type.text + type.length);
    int position = 0;
    char names[512];
    script_copy_text(names, sizeof names, rest);
    // The fields are cut out of names, a scratch copy, so the line stays whole for error messages
    // and for declare_name.
    while (char *field = script_next_field(names, &position)) {
        char name[512];
        script_copy_text(name, sizeof name, field);
        // Drops the size and the closing ";": " b[4];" becomes "b" once blanks are stripped. A
        // field left empty by this is skipped.
        name[std::strcspn(name, "[;")] = '\0';
        script_strip_whitespace(name);
        if (!name[0])
            continue;
        if (!declare_name(site, type.word, name, line, indexed, count, false))
            return false;
    }
    return true;
}

}  // namespace

DeclarationResult script_declare_line(const DeclarationSite &site, char *line)
{
    bool local = site.function != nullptr;
    // Both edits come before the search: a type word inside a comment must not count, and the
    // words below end in a blank, so "int" followed by a tab matches only after the tab is
    // replaced.
    script_cut_comment(line);
    script_tabs_to_blanks(line);

    // Six places suffice for the seven entries below, because the two spellings of the text type
    // share one place through have_text.
    LineType types[6];
    int type_count = 0;
    static const struct {
        TypeWord word;
        const char *text;
    } words[] = {{WORD_VECTOR, "vector "}, {WORD_MATRIX, "matrix "}, {WORD_FLOAT, "float "},
                 {WORD_INT, "int "},       {WORD_TEXT, "char* "},     {WORD_TEXT, "char * "},
                 {WORD_HASH, "hash "}};
    bool have_text = false;
    for (const auto &word : words) {
        // The hash type is recognised in function bodies only; at the top level the word is passed
        // over.
        if (word.word == WORD_HASH && !local)
            continue;
        if (word.word == WORD_TEXT && have_text)
            continue;
        const char *at = std::strstr(line, word.text);
        if (!at)
            continue;
        if (word.word == WORD_TEXT)
            have_text = true;
        types[type_count++] = LineType{word.word, at, std::strlen(word.text)};
    }
    // A line without a type word counts as done, not as an error.
    if (type_count == 0)
        return DECLARATION_DONE;

    // The "=" test keeps the commas of an initialiser apart from those of a name list: "int a,b;"
    // goes here, "int a[2]={1,2};" goes on to the one-name form.
    if (std::strchr(line, ',') && !std::strchr(line, '=')) {
        for (int t = 0; t < type_count; t++)
            if (!declare_name_list(site, types[t], line))
                return DECLARATION_FAILED;
        return DECLARATION_DONE;
    }

    // One name, ending at "[" (or "=", or ";") with no blank before that character.
    const char *delimiter = std::strchr(line, '[');
    // The order of the tries matters: in "float v[3]={1,2,3};" the name ends at "[", although "="
    // and ";" follow.
    if (!delimiter)
        delimiter = std::strchr(line, '=');
    if (!delimiter)
        delimiter = std::strchr(line, ';');
    if (!delimiter) {
        script_report_error(line, "error in definition...");
        return DECLARATION_NO_DELIMITER;
    }
    const char *start = delimiter;
    // Walks back to the blank before the name, or to the start of the line. In the example above
    // it stops at "v".
    while (start > line && start[-1] != ' ')
        start--;
    char name[512];
    size_t n = static_cast<size_t>(delimiter - start);
    std::memcpy(name, start, n);
    name[n] = '\0';
    script_strip_whitespace(name);

    bool indexed = *delimiter == '[';
    int32_t count = indexed ? declared_count(line, local) : 1;
    bool with_initialiser = std::strchr(line, '=') != nullptr;
    for (int t = 0; t < type_count; t++)
        if (!declare_name(site, types[t].word, name, line, indexed, count, with_initialiser))
            return DECLARATION_FAILED;
    return DECLARATION_DONE;
}

// Works on a copy, because cutting the comment and replacing tabs change the text, while the
// errors quote the statement as it was given.
bool script_declare_struct_variable(const DeclarationSite &site, const char *statement)
{
    char line[512];
    script_copy_text(line, sizeof line, statement);
    script_cut_comment(line);
    script_tabs_to_blanks(line);
    const char *after = std::strstr(line, "struct");
    char type_name[256] = "", name[256] = "";
    // The first word after "struct" is the type; the name ends at ";", "[" or a blank. "struct
    // Point p[8];" gives "Point" and "p". If either part is missing, the result is not 2 and the
    // line is refused.
    if (!after || std::sscanf(after + 6, " %255s %255[^;[ ]", type_name, name) != 2) {
        script_report_error(statement, "error in definition...");
        return false;
    }
    int32_t type = find_struct_type(site, type_name);
    if (type < 0) {
        script_report_error(statement, "unknown structure type...");
        return false;
    }
    const char *open = std::strchr(line, '[');
    // Without brackets the count is 1 and the variable is no array. A size of 0 or below passes
    // here and is refused by script_declare_struct_at.
    int32_t count = open ? std::atoi(open + 1) : 1;
    return script_declare_struct_at(site, name, type, count, open != nullptr) != nullptr;
}
