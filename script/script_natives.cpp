// The natives of a host table, declared as functions of the programs linked
// against it. A host table is static and every character type links against
// the same one, so its natives are declared once and their records shared by
// all the programs linked against it: the shared records sit at the end of
// each program's function list, and freeing a program detaches them instead
// of deleting them.
#include "script/script.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The native rows a set was declared from, kept to tell a table that changed
// (or a new table at the address of an old one) from the same table.
struct NativeRow {
    std::string signature;
    ScriptNativeInt native_int;
    ScriptNativeFloat native_float;
};

struct NativeSet {
    const ScriptSymbol *table = nullptr;
    std::vector<NativeRow> rows;
    ScriptFunction *head = nullptr;
    ScriptFunction *tail = nullptr;
    int users = 0;         // programs whose list holds the set
    bool retired = false;  // its table changed: freed with its last user
};

// Never destroyed: programs freed by exit handlers still detach from it, and
// the sets stay reachable to the leak checker.
std::vector<NativeSet *> &native_sets = *new std::vector<NativeSet *>;

// The function table of natives not bound to a program.
ScriptFunction *const NO_FUNCTIONS[SCRIPT_MAX_FUNCTIONS] = {};

// Shared natives carry the fields of the program that linked last; between
// programs they are reset, so that none points into a program freed since.
void unbind(NativeSet *set)
{
    for (ScriptFunction *f = set->head; f; f = f == set->tail ? nullptr : f->next) {
        f->function_table = NO_FUNCTIONS;
        f->function_names = nullptr;
        f->program_functions = nullptr;
        f->program_globals = nullptr;
        f->program_global_count = 0;
    }
}

// The first native row of a table (the row after its first end row).
const ScriptSymbol *first_native_row(const ScriptSymbol *symbols)
{
    const ScriptSymbol *row = symbols;
    while (row->kind != SCRIPT_HOST_END)
        row++;
    return row + 1;
}

// The native's name: the word just before the "(" of its signature.
void native_name(const char *signature, char *name)
{
    char head[SCRIPT_TEXT_SIZE];
    script_copy_text(head, sizeof head, signature);
    head[std::strcspn(head, "(")] = '\0';
    script_copy_text(name, SCRIPT_TEXT_SIZE, head + script_name_start_before(head, '\0'));
    script_strip_whitespace(name);
}

void declare_native_rows(ScriptProgram *program, const ScriptSymbol *row)
{
    ScriptFunction *last = script_find_last_function(program->functions);
    for (; row->kind != SCRIPT_HOST_END; row++) {
        if (row->kind != SCRIPT_HOST_NATIVE || !row->name)
            continue;
        char name[SCRIPT_TEXT_SIZE];
        native_name(row->name, name);
        ScriptFunction *native = script_add_function_after(program, last, name, 1);
        last = native;
        const char *inside = script_paren_text(row->name);
        char parameters[SCRIPT_TEXT_SIZE];
        script_copy_text(parameters, sizeof parameters, inside ? inside : "");
        if (!parameters[0] || !script_declare_parameters(parameters, native)) {
            for (ScriptVariable &argument : native->arguments) {
                script_release_variable(&argument);
                script_variable_init(&argument);
            }
            native->parameter_count = 0;
        }
        if (row->native_int) {
            native->kind = 1;
            native->native_int = row->native_int;
        } else {
            native->kind = 2;
            native->native_float = row->native_float;
        }
    }
}

bool same_rows(const NativeSet &set, const ScriptSymbol *row)
{
    size_t i = 0;
    for (; row->kind != SCRIPT_HOST_END; row++) {
        if (row->kind != SCRIPT_HOST_NATIVE || !row->name)
            continue;
        if (i >= set.rows.size())
            return false;
        const NativeRow &kept = set.rows[i++];
        if (kept.native_int != row->native_int || kept.native_float != row->native_float ||
            kept.signature != row->name)
            return false;
    }
    return i == set.rows.size();
}

// A native with more parameters than a function holds reports it each time
// it is declared: such a table is declared anew at every link, as is a table
// without natives.
bool shareable(const ScriptSymbol *row)
{
    bool any = false;
    for (; row->kind != SCRIPT_HOST_END; row++) {
        if (row->kind != SCRIPT_HOST_NATIVE || !row->name)
            continue;
        any = true;
        int commas = 0;
        for (const char *p = row->name; *p; p++)
            commas += *p == ',';
        if (commas >= SCRIPT_MAX_PARAMETERS - 1)
            return false;
    }
    return any;
}

void delete_set(NativeSet *set)
{
    for (ScriptFunction *f = set->head; f;) {
        ScriptFunction *next = f == set->tail ? nullptr : f->next;
        script_delete_function(f);
        f = next;
    }
    delete set;
}

// A retired set goes once no program holds it.
void delete_if_unused(NativeSet *set)
{
    if (!set->retired || set->users > 0)
        return;
    for (size_t i = 0; i < native_sets.size(); i++)
        if (native_sets[i] == set)
            native_sets.erase(native_sets.begin() + static_cast<std::ptrdiff_t>(i));
    delete_set(set);
}

void drop_user(NativeSet *set)
{
    set->users--;
    delete_if_unused(set);
}

// The set a program's list holds and the function before it (null when the
// set starts the list).
NativeSet *held_set(const ScriptProgram *program, ScriptFunction **before)
{
    *before = nullptr;
    for (ScriptFunction *f = program->functions; f; *before = f, f = f->next)
        for (NativeSet *set : native_sets)
            if (set->head == f)
                return set;
    return nullptr;
}

// Declares the table's natives into the program and keeps them as a new set.
NativeSet *new_set(ScriptProgram *program, const ScriptSymbol *symbols, const ScriptSymbol *rows)
{
    ScriptFunction *last = script_find_last_function(program->functions);
    declare_native_rows(program, rows);
    NativeSet *set = new NativeSet;
    set->table = symbols;
    set->head = last ? last->next : program->functions;
    set->tail = script_find_last_function(set->head);
    for (const ScriptSymbol *row = rows; row->kind != SCRIPT_HOST_END; row++)
        if (row->kind == SCRIPT_HOST_NATIVE && row->name)
            set->rows.push_back({row->name, row->native_int, row->native_float});
    set->users = 1;
    native_sets.push_back(set);
    return set;
}

// A set of the table declared from the same rows that can be handed out.
// Sets of the table whose rows differ are retired: their natives stay with
// the programs that hold them.
NativeSet *current_set(const ScriptSymbol *symbols, const ScriptSymbol *rows)
{
    NativeSet *found = nullptr;
    std::vector<NativeSet *> retired;
    for (NativeSet *set : native_sets) {
        if (set->table != symbols || set->retired)
            continue;
        if (!same_rows(*set, rows)) {
            set->retired = true;
            retired.push_back(set);
        } else if (!found && !set->tail->next) {
            // Functions appended after a set's last native belong to the
            // program that appended them: that set waits until they are gone.
            found = set;
        }
    }
    for (NativeSet *set : retired)
        delete_if_unused(set);
    return found;
}

// A program that holds a set and links again gets its own copy of the set's
// natives, so that whatever the link appends lands after its own records.
void take_own_copy(ScriptProgram *program)
{
    ScriptFunction *before;
    NativeSet *set = held_set(program, &before);
    if (!set)
        return;
    ScriptFunction *after = set->tail->next;
    set->tail->next = nullptr;
    if (before)
        before->next = nullptr;
    else
        program->functions = nullptr;
    std::vector<ScriptSymbol> rows;
    for (const NativeRow &row : set->rows)
        rows.push_back({5, row.signature.c_str(), nullptr, nullptr, row.native_int, row.native_float});
    rows.push_back({SCRIPT_HOST_END, nullptr, nullptr, nullptr, nullptr, nullptr});
    declare_native_rows(program, rows.data());
    if (ScriptFunction *last = script_find_last_function(program->functions))
        last->next = after;
    else
        program->functions = after;
    drop_user(set);
}

}  // namespace

void script_declare_natives(ScriptProgram *program, const ScriptSymbol *symbols)
{
    take_own_copy(program);
    const ScriptSymbol *rows = first_native_row(symbols);
    if (!shareable(rows)) {
        declare_native_rows(program, rows);
        return;
    }
    NativeSet *set = current_set(symbols, rows);
    if (!set) {
        new_set(program, symbols, rows);
        return;
    }
    ScriptFunction *last = script_find_last_function(program->functions);
    if (last)
        last->next = set->head;
    else
        program->functions = set->head;
    unbind(set);
    set->users++;
}

void script_detach_shared_natives(ScriptProgram *program)
{
    ScriptFunction *before;
    NativeSet *set = held_set(program, &before);
    if (!set)
        return;
    // Functions appended after the natives stay in the list, to be freed with it.
    if (before)
        before->next = set->tail->next;
    else
        program->functions = set->tail->next;
    set->tail->next = nullptr;
    unbind(set);
    drop_user(set);
}
