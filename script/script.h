// The game's script language: program records, the compiler that fills them
// from PROG blocks of definition files, the operand encoding and trees built at
// link time, and the binding of host variables and native functions.
//
// Life of a program: script_program_init, then script_compile_unit (with
// script_compile_target pointing at it), then script_link_program against the
// host's tables, then any number of runs, then script_free_program, which
// brings it back to the constructed state.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/list.h"
#include "base/text_stream.h"

// Capacities of one program; exceeding any of them is a compile error.
constexpr int SCRIPT_MAX_GLOBALS = 64;
constexpr int SCRIPT_MAX_STRUCT_TYPES = 16;
constexpr int SCRIPT_MAX_MEMBERS = 128;
constexpr int SCRIPT_MAX_FUNCTIONS = 512;
constexpr int SCRIPT_MAX_INSTRUCTIONS = 8192;
constexpr int SCRIPT_MAX_LOCALS = 64;
constexpr int SCRIPT_MAX_PARAMETERS = 12;
constexpr int SCRIPT_MAX_OPEN_BLOCKS = 31;
constexpr int SCRIPT_MAX_HOST_VARIABLES = 128;
constexpr int SCRIPT_TEXT_SIZE = 256;        // every instruction text buffer
constexpr int SCRIPT_STATEMENT_MAX = 255;    // characters kept of one statement
constexpr int SCRIPT_SCRATCH_COUNT = 1024;
constexpr int SCRIPT_SCRATCH_SIZE = 128;     // an encoded sub-expression holds 127 characters
constexpr int SCRIPT_ARGLIST_DEPTH = 16;
constexpr int SCRIPT_COMPILE_LOG_SIZE = 6144;
constexpr int SCRIPT_SUMMARY_SIZE = 1024;    // the one line a host is given of its compiles
constexpr int SCRIPT_STRING_ARGUMENT = -666; // index of an argument node holding a literal text

// Variable kinds.
enum : int32_t {
    SCRIPT_VAR_NONE = 0,
    SCRIPT_VAR_INT = 1,
    SCRIPT_VAR_FLOAT = 2,
    SCRIPT_VAR_TEXT = 3,
    SCRIPT_VAR_INT_ARRAY = 4,
    SCRIPT_VAR_FLOAT_ARRAY = 6,
    SCRIPT_VAR_STRUCT = 7,
    SCRIPT_VAR_HASH = 8,
};

// Instruction kinds.
enum : uint8_t {
    TYPE_OPERATION = 1,
    TYPE_CONDITION = 2,
    TYPE_RETOUR = 3,
    TYPE_ACTION = 4,
    TYPE_FINCONDITION = 5,
    TYPE_FOR = 6,
    TYPE_NEXT = 7,
    TYPE_SWITCH = 8,
    TYPE_BREAK = 9,
    TYPE_CASE = 10,
    TYPE_ENDSWITCH = 11,
    TYPE_ELSE = 12,
    TYPE_WHILE = 13,
    TYPE_ENDWHILE = 14,
};

// A global, a local or an argument record. The values a script sees are 32-bit
// (int_value, float_value, initial values); storage is reached through
// pointer-sized fields. A native receives the address of its first argument
// record and reads argument i as args[i].int_value, .float_value or .data.
struct ScriptVariable {
    int32_t kind;
    char *name;
    int32_t int_value;
    float float_value;
    char *data;               // kind 3: the text or an allocated block
    int32_t initial_int;      // -1 for a hash
    float initial_float;
    int32_t *int_data;        // kind 4: the array; kind 7: the struct storage
    float *float_data;        // kind 6: the array; kind 7: the same block as int_data
    int32_t struct_type;      // kind 7: index into the program's struct types, else -1
    int32_t *copy_source;     // initialised local array: its values, restored on entry
    int32_t copy_length;      // bytes of copy_source
    int32_t element_count;    // -1 when not an array
    int32_t data_size;        // bytes of the block behind data (0 when none or not writable)
};

struct ScriptStructType {
    char *name;
    uint8_t member_kinds[SCRIPT_MAX_MEMBERS];   // 1 int, 2 float, 4 int array, 6 float array
    char *member_names[SCRIPT_MAX_MEMBERS];
    int32_t member_count;
    int32_t size;                                // bytes of one value
    int32_t member_offsets[SCRIPT_MAX_MEMBERS];  // in 4-byte words
};

struct ScriptTextCode;
struct ScriptFunction;
// Names of a linked program's functions to their list positions (the first of
// equal names), built when the program is linked.
struct ScriptNameIndex;

struct ScriptOperandNode {
    char *text;
    int32_t type;
    ScriptOperandNode *left;
    ScriptOperandNode *right;
    ScriptOperandNode *next;
    ScriptOperandNode *member_index_tree;
    int32_t member;
    int32_t index;
    float float_value;
    int32_t *int_ptr;
    float *float_ptr;
    ScriptTextCode *text_code;  // a hash method's argument list, parsed on first use
    // Evaluators chosen for this node's shape when the tree is bound (null:
    // the general evaluator reads the node).
    float (*float_fn)(ScriptFunction *function, const ScriptOperandNode *node);
    int32_t (*int_fn)(ScriptFunction *function, const ScriptOperandNode *node);
    bool (*condition_fn)(ScriptFunction *function, const ScriptOperandNode *node);
    // A comparison of two bound int leaves, read in place by the run loop:
    // its type - 31 (1 ==, 2 >=, 3 <=, 4 >, 5 <, 6 !=), 0 for any other node.
    uint8_t int_compare;
    // Sums, differences, products and remainders of int leaves, computed in
    // integers: the float evaluation's exact value while every operand and
    // result stays within 2^24 in magnitude, else a value outside that range
    // (the caller then evaluates in floats). Null for other shapes.
    int64_t (*exact_fn)(ScriptFunction *function, const ScriptOperandNode *node);
    // A remainder by an int literal of magnitude 2 to 2^24: the reciprocal that
    // divides exact operands by a multiplication and a shift (0 when none).
    uint64_t divisor_magic;
    int32_t divisor_shift;
};

struct ScriptInstruction {
    uint8_t kind;
    char *text_a;
    char *text_b;
    char *text_c;
    char *text_d;
    int16_t target;
    int16_t else_target;
    ScriptOperandNode *tree_1;
    ScriptOperandNode *tree_2;
    ScriptOperandNode *tree_3;
    int16_t step;
    uint8_t depth;
    uint8_t braceless;
    uint8_t vector_op;
    uint8_t operation;         // OPERATION: its operator, decoded from text_b on the first run (0 before)
    ScriptTextCode *code;      // the encoded texts the run evaluates, parsed once at link time
    // The run loop's shortcut for this instruction, chosen at link time from
    // its bound trees (0: the general path).
    uint8_t shape;
    // Words the shortcut shapes read in place, found at link time: the plain
    // int variable an int assignment writes or an int FOR steps, and the two
    // words an int FOR's test compares with its comparison (int_compare of tree_3).
    uint8_t loop_compare;
    int32_t *int_variable;
    const int32_t *loop_left;
    const int32_t *loop_right;
    int32_t loop_limit;        // the int literal an int FOR compares its variable with
};

typedef int32_t (*ScriptNativeInt)(ScriptVariable *arguments);
typedef float (*ScriptNativeFloat)(ScriptVariable *arguments);

// The kinds of a host-table row (ScriptSymbol::kind) and the types of a THIS
// member (ScriptThisMember::type).
enum : int32_t {
    SCRIPT_HOST_END = -1,     // ends the variables, the natives or the members
    SCRIPT_HOST_INT = 1,      // an int variable or member
    SCRIPT_HOST_FLOAT = 2,    // a float variable or member
    SCRIPT_HOST_NATIVE = 5,   // a native function
};

// One row of a host table: variables first, an end row, then the natives,
// then a second end row.
struct ScriptSymbol {
    int32_t kind;              // SCRIPT_HOST_*
    const char *name;          // variable name, or a native's signature "int rand(int nb)"
    int32_t *int_var;
    float *float_var;
    ScriptNativeInt native_int;
    ScriptNativeFloat native_float;
};

// One row of a THIS member table: member k is the k-th 32-bit word of the
// record the script runs on.
struct ScriptThisMember {
    int32_t type;              // SCRIPT_HOST_INT, SCRIPT_HOST_FLOAT or SCRIPT_HOST_END
    const char *name;          // such as "THIS.Coo.x"
};

struct ScriptFunction {
    const ScriptSymbol *host_symbols;
    const ScriptThisMember *this_members;
    int32_t host_variable_count;   // rows before the first end row of host_symbols
    int32_t this_member_count;     // rows of this_members before its end row
    char *name;
    int32_t return_kind;       // 0 void, 1 int or float
    int32_t local_count;
    int32_t instruction_count;
    // The body grows as statements are compiled, up to SCRIPT_MAX_INSTRUCTIONS;
    // instruction_count always equals instructions.size().
    std::vector<ScriptInstruction> instructions;
    std::vector<int32_t> instruction_lines;  // source line of each instruction's statement
    ScriptVariable locals[SCRIPT_MAX_LOCALS];
    ScriptVariable arguments[SCRIPT_MAX_PARAMETERS];
    int32_t parameter_count;
    ScriptStructType *program_struct_types;
    int32_t *program_struct_count;
    ScriptVariable *program_globals;
    int32_t program_global_count;
    ScriptNativeInt native_int;
    ScriptNativeFloat native_float;
    int32_t kind;              // 0 script, 1 native returning int, 2 native returning float
    int32_t *this_int;
    float *this_float;
    void *this_base;
    ScriptFunction *next;
    ScriptFunction *program_functions;
    const ScriptNameIndex *function_names;  // the program's index once linked, else null
    // The program's function table once linked (SCRIPT_MAX_FUNCTIONS entries;
    // before that a table of empty entries): every function of a program
    // calls through the same table.
    ScriptFunction *const *function_table;
};

struct ScriptProgram {
    ScriptFunction *loop;
    ScriptFunction *open;
    ScriptFunction *close;
    ScriptFunction *functions;
    const ScriptSymbol *host_symbols;
    const ScriptThisMember *this_members;
    ScriptVariable globals[SCRIPT_MAX_GLOBALS];
    int32_t global_count;
    ScriptStructType struct_types[SCRIPT_MAX_STRUCT_TYPES];
    int32_t struct_count;
    ScriptFunction *function_table[SCRIPT_MAX_FUNCTIONS];
    ScriptNameIndex *function_names;  // built by script_link_program, freed with the unit
};

// ---- Program records ----

void script_program_init(ScriptProgram *program);
// Frees a compiled unit; the record keeps vector and matrix and can compile again.
void script_free_program(ScriptProgram *program);
// At the end of a program's life (after script_free_program): frees the names of
// all its struct types, vector and matrix included, and sets the count to 0.
void script_program_free_struct_names(ScriptProgram *program);
void script_function_init(ScriptFunction *function);
ScriptFunction *script_add_function(ScriptProgram *program, const char *name, int32_t return_kind);
// The same, appended after last, the list's last function (null for an empty list).
ScriptFunction *script_add_function_after(ScriptProgram *program, ScriptFunction *last, const char *name,
                                          int32_t return_kind);
// A function built like script_add_function but kept out of the list (LOOP, OPEN, CLOSE).
ScriptFunction *script_new_entry_function(ScriptProgram *program, const char *name, int32_t return_kind);
ScriptFunction *script_find_last_function(ScriptFunction *head);
// The name index of the list starting at head; freeing null is allowed.
ScriptNameIndex *script_build_name_index(const ScriptFunction *head);
void script_free_name_index(ScriptNameIndex *index);
// The function's program index while it still describes the program's list
// (functions added since the link make it stale), else null.
const ScriptNameIndex *script_current_index(const ScriptFunction *function);
// Function k of the indexed list, null past its end.
ScriptFunction *script_indexed_function(const ScriptNameIndex *index, int k);
void script_function_release(ScriptFunction *function);
// Frees a function's trees and texts and the record itself (null is ignored).
void script_delete_function(ScriptFunction *function);
void script_free_instruction_trees(ScriptFunction *function);
void script_variable_init(ScriptVariable *variable);
void script_release_variable(ScriptVariable *variable);
// A memory stream over a built-in text: LF becomes CR LF and "$" a double quote.
// The caller closes it with tstream_close.
void script_open_text_stream(TextStream *stream, const char *text);

// ---- Host tables and linking ----

bool script_link_program(ScriptProgram *program, const ScriptSymbol *symbols,
                         const ScriptThisMember *members);
bool script_declare_parameters(const char *text, ScriptFunction *function);
// Appends the natives of a host table to a program's list. The natives of a
// table are declared once and shared by every program linked against it.
void script_declare_natives(ScriptProgram *program, const ScriptSymbol *symbols);
// Takes the shared natives out of a program's list before it is freed.
void script_detach_shared_natives(ScriptProgram *program);
void script_bind_host_tables(const ScriptSymbol *symbols, const ScriptThisMember *members,
                             ScriptProgram *program);

// ---- Unit compiler and diagnostics ----

extern ScriptProgram *script_compile_target;
bool script_compile_unit(TextStream *stream);
// Makes the keyword-file reader hand PROG units to script_compile_unit; the
// program calls it once at start-up.
void script_install_program_reader();
bool script_read_struct_definition(const char *name, ScriptStructType *type, TextStream *stream);
bool script_declare_global(TextStream *stream, ScriptProgram *program);
bool script_declare_global_struct(ScriptProgram *program, const char *name, const char *type_name,
                                  int32_t count);
bool script_declare_global_array(const char *name, ScriptProgram *program, int32_t count, int32_t kind);
bool script_declare_global_scalar(ScriptProgram *program, const char *name, int32_t kind);
bool script_is_declaration(const char *text);

// Error report modes: 0 off, 1 append to the error log file, 2 append to the
// message list.
extern int script_error_mode;
extern char script_error_log_path[260];
extern List<char *> script_messages;
extern int script_diagnostic_line;
extern char script_compile_log[SCRIPT_COMPILE_LOG_SIZE];
extern int32_t script_compile_log_length;
extern char script_log_function_name[SCRIPT_TEXT_SIZE];
// Errors found while generating code (limits, unsupported forms); the link that
// met them fails.
extern int script_generation_errors;

void script_report_error(const char *statement, const char *message);
void script_log_message(const char *message);
void script_messages_append(const char *text);
void script_messages_clear();

// What the compiles and links since the last script_compile_summary_reset
// came to, kept whatever the error report mode, for the host that tells the
// person running the program why a script was refused. The text holds every
// report ("In line %d, \"statement\" -> [message]") and compile-log line
// ("function::message") in order, joined by "; " into one line of UTF-8: line
// ends and tabs become blanks, and bytes of the source that are not
// printable UTF-8 show as "?"; what does not fit is cut.
struct ScriptCompileSummary {
    char text[SCRIPT_SUMMARY_SIZE];
    int32_t length;
    int32_t units;   // PROG units compiled
    bool failed;     // a unit compile stopped on an error
};
extern ScriptCompileSummary script_compile_summary;
void script_compile_summary_reset();

// Text operations of the compiler (texts of at most 512 bytes, results in a
// shared static buffer where none is passed).
void script_tabs_to_blanks(char *text);
void script_strip_whitespace(char *text);
void script_strip_whitespace_unquoted(char *text);
char *script_bracket_text(const char *text);
char *script_paren_text(const char *text);
char *script_quoted_text(const char *text);
char *script_next_field(const char *text, int *position);
int script_name_start_before(const char *text, char c);
char *script_copy_text_alloc(const char *text);
// A malloc'd copy of at most SCRIPT_TEXT_SIZE - 1 characters of an instruction
// text, of the text's own size: code generation grows it when the encoded
// form is longer.
char *script_copy_instruction_text(const char *text);
// Copies at most size - 1 characters of text into out and ends it, like
// snprintf with "%s" but without the format machinery.
void script_copy_text(char *out, size_t size, const char *text);
float *script_parse_vector3(const char *text);
void script_cut_comment(char *text);

// ---- Statement compiler ----

bool script_compile_function(const char *parameters, ScriptFunction *function, TextStream *stream);
bool script_read_statement(TextStream *stream, char *buffer);
bool script_body_is_single_statement(TextStream *stream);
void script_skip_paren_group(TextStream *stream);
void script_skip_past_else(TextStream *stream);
bool script_emit_instruction(ScriptFunction *function, uint8_t kind, const char *text_a,
                             const char *text_b, const char *text_c);
bool script_declare_local(TextStream *stream, ScriptFunction *function);
bool script_declare_local_struct(ScriptFunction *function, const char *name, int32_t type, int32_t count);
bool script_declare_local_array(ScriptFunction *function, const char *name, int32_t count, int32_t kind);
bool script_declare_local_scalar(ScriptFunction *function, const char *name, int32_t kind);
bool script_is_function_head(const char *text);
int script_find_assignment_operator(const char *text);
int script_assignment_operator_index(const char *text);
bool script_parse_for_header(const char *text, char *variable, char *initial, char *condition, char *step);
void script_strip_newlines(char *text);
void script_remove_quoted_text(const char *text, char *out);

// ---- Operand encoding and trees ----

ScriptOperandNode *script_new_operand_node();
ScriptOperandNode *script_parse_arith_tree(ScriptFunction *function, const char *text, int start, int length);
ScriptOperandNode *script_parse_condition_tree(ScriptFunction *function, const char *text, int start,
                                               int length);
ScriptOperandNode *script_parse_call_arguments(const char *text, ScriptFunction *caller,
                                               ScriptFunction *callee);
void script_bind_operand_tree(ScriptFunction *function, ScriptOperandNode *node);
// Chooses the node's evaluators by its shape; its children must be chosen first.
void script_choose_node_evaluators(ScriptOperandNode *node);
void script_free_operand_tree(ScriptOperandNode *node);

void script_reset_scratch_pool();
void script_free_scratch_buffers();
char *script_take_scratch_buffer();
char *script_take_scratch_buffer_recycling();
char *script_concat_scratch(const char *a, const char *b);
// A scratch copy of length characters of text; longer than 127 is an error.
char *script_scratch_copy(const char *text, int length);

void script_var_set(ScriptFunction *function, const char *code, int32_t kind, float value, float x,
                    float y, float z);
void script_var_bind(void *pointer, ScriptFunction *function, const char *code);
void *script_var_record(const char *code, ScriptFunction *function);

// Encoded callee index: two bytes 128 + k / 127, 128 + k % 127.
void script_write_callee_index(char *out, int k);
int script_read_callee_index(const char *code);

int script_find_char(char c, const char *text);
int script_find_char_top_level(char c, const char *text);
int script_find_char_in_range(char c, const char *text, int start, int length);
int script_find_top_comma(const char *text);
// First character of set at parenthesis depth 0 inside the range; -1 when none.
int script_find_top_level_of(const char *text, int start, int length, const char *set);
int script_find_top_colon(const char *text, int start, int length);
// Position of the ")" matching the "(" at open, before end; -1 when none.
int script_find_matching_paren(const char *text, int open, int end);
int script_find_hex_letter(const char *text, int start, int length);
int script_find_closing_bracket(const char *text, int open);
void script_find_index_and_member(const char *text, int *bracket, int *member);
bool script_is_parenthesised(const char *text);
// Whether the range is one "(" ... ")" group, and the range inside all such groups.
bool script_range_is_one_group(const char *text, int start, int length);
void script_strip_outer_groups(const char *text, int *start, int *length);
void script_parenthesise(char *text);
bool script_brackets_balanced(const char *text, int start, int length);
bool script_parens_balanced(const char *text, int start, int length);
int script_classify_arith_range(const char *text, int start, int length);
int script_classify_logic_range(const char *text, int start, int length);
void script_copy_range(char *out, const char *text, int start, int length);
int32_t script_parse_int_range(const char *text, int start, int length);
float script_parse_decimal_range(const char *text, int start, int length);
bool script_is_number_text(const char *text);
// The two sides of a comparison, as script_condition_lhs and _rhs give them,
// into buffers of SCRIPT_TEXT_SIZE bytes.
void script_condition_sides(const char *text, char *lhs, char *rhs);
char *script_condition_lhs(const char *text);
char *script_condition_rhs(const char *text);

// ---- Expression encoder and code generation ----

const char *script_encode_expression(ScriptFunction *function, const char *text);
const char *script_encode_argument_list(const char *text, ScriptFunction *function);
const char *script_encode_condition(ScriptFunction *function, const char *text);
const char *script_encode_object_call(ScriptFunction *function, const char *statement);
int script_memory_builtin_kind(const char *name);
bool script_is_vector_expression(ScriptFunction *function, const char *text);
bool script_is_text_variable(ScriptFunction *function, const char *name);

// While a program is linked, its host variables, THIS members and globals are
// found through a hash of their names (same results as the searches).
void script_index_link_names(const ScriptProgram *program);
void script_forget_link_names();
int script_find_host_symbol(ScriptFunction *function, const char *name);
int script_find_member(ScriptFunction *function, const char *name);
int script_find_local(ScriptFunction *function, const char *name);
int script_find_parameter(ScriptFunction *function, const char *name);
int script_find_global(ScriptFunction *function, const char *name);
int script_find_function(ScriptFunction *function, const char *name);
ScriptFunction *script_function_at(ScriptFunction *function, int k);
int script_find_struct_member(const ScriptStructType *type, const char *name);

void script_generate_code(ScriptFunction *function);
void script_expand_char_literals(char *text);

// ---- Interpreter ----

constexpr int SCRIPT_FOR_DEPTH = 16;        // for loops open at once in one run
constexpr int SCRIPT_WHILE_DEPTH = 17;      // while loops open at once in one run
constexpr int SCRIPT_MAX_CALL_DEPTH = 256;  // nested script calls; deeper calls yield 0
constexpr int32_t SCRIPT_MAX_BLOCK = 1 << 24;  // largest block malloc and alloc hand out

// The value of a vector expression: a vector, a matrix or a scalar.
struct ScriptValue {
    int32_t kind;  // 0 vector, 1 matrix, 2 scalar
    float scalar;
    float x, y, z;
    float m[16];
};

// The state of one run of a script function. Locals and arguments live in the
// function record, so a run owns only its position, loop stacks and result.
struct ScriptActivation {
    int32_t ip;
    bool stop;
    int32_t result;
    float float_result;
    int32_t for_stack[SCRIPT_FOR_DEPTH];
    int32_t for_while_depth[SCRIPT_FOR_DEPTH];  // while depth when each for loop began
    int32_t for_depth;
    int32_t while_stack[SCRIPT_WHILE_DEPTH];
    int32_t while_depth;
    int32_t switch_marker;
};

// Runs function with this as its THIS record; the caller has bound or reset the
// argument records. A script function's result is always a whole number.
int32_t script_run_function(ScriptFunction *function, void *this_record);
int32_t script_call_function_int(ScriptFunction *function, void *this_record);
float script_call_function_float(ScriptFunction *function, void *this_record);
// Every argument record: int 0, float 0.0, an empty text, no storage.
void script_reset_arguments(ScriptFunction *function);

// Bounds every run on this thread: after limit instructions (over all nested
// calls) every run stops. 0 or less removes the bound. Bounded or not, every
// run also stops when the program is asked to end (platform/quit_request.h).
// Each call starts a new stretch of runs for the three questions below.
void script_set_instruction_limit(int64_t limit);
// The limit stopped the runs.
bool script_instruction_limit_reached();
// The quit request stopped the runs before the limit.
bool script_stopped_by_quit_request();
// A call was skipped because SCRIPT_MAX_CALL_DEPTH calls were running: a
// recursion that does not end.
bool script_call_depth_reached();

// Truncation toward zero; NaN, infinities and values outside int32 give -2147483648.
int32_t script_float_to_int(float value);

// ---- Expression evaluation ----

int32_t script_eval_int(ScriptFunction *function, const ScriptOperandNode *node);
float script_eval_float(ScriptFunction *function, const ScriptOperandNode *node);
bool script_eval_condition(ScriptFunction *function, const ScriptOperandNode *node);
int32_t script_eval_int_text(ScriptFunction *function, const char *text, int start, int length);
float script_eval_float_text(ScriptFunction *function, const char *text, int start, int length);
float script_eval_float_string(ScriptFunction *function, const char *text);
bool script_eval_condition_text(ScriptFunction *function, const char *text, int start, int length);
bool script_eval_condition_string(ScriptFunction *function, const char *text);
int32_t script_eval_int_args(const char *text, ScriptFunction *function, int32_t *values);
float script_eval_float_args(const char *text, ScriptFunction *function, float *values);
void script_bind_call_arguments(const ScriptOperandNode *arguments, ScriptFunction *callee,
                                ScriptFunction *caller);
void script_bind_call_arguments_text(ScriptFunction *caller, ScriptFunction *callee, const char *text);

// ---- Assignments, stores, vector values, memory built-ins ----

void script_assign_int(const ScriptOperandNode *destination, ScriptFunction *function, int32_t value);
void script_assign_float(const ScriptOperandNode *destination, ScriptFunction *function, float value);
void script_add_assign(const ScriptOperandNode *destination, ScriptFunction *function, float addend);
void script_increment(const ScriptOperandNode *destination, ScriptFunction *function, float addend);
void script_store_float(ScriptFunction *function, const char *text, float value);
void script_store_int(ScriptFunction *function, const char *text, int32_t value);
void script_eval_vector_text(ScriptFunction *function, ScriptValue *out, const char *text, int start,
                             int length);
void script_value_set_matrix(ScriptValue *value, const float *m);
void script_value_multiply(ScriptValue *out, const ScriptValue *left, const ScriptValue *right);
// A new block (or null) for "malloc(" size ")"; *size receives its byte count.
char *script_eval_malloc(ScriptFunction *function, const char *text, int start, int length, int32_t *size);
// kind 0 memset(v, value, n), 1 memcpy(d, s, n), 2 free(v), 3 alloc(v, n);
// arguments is the text from the "(" on.
void script_run_memory_builtin(ScriptFunction *function, int kind, const char *arguments);
void script_struct_add_member(ScriptStructType *type, const char *name, int32_t kind, int32_t array_count);
void script_struct_free_member_names(ScriptStructType *type);
void script_log_reset();

// Parsed forms of encoded texts, built by code generation and freed with the
// instruction or node that holds them.
void script_prepare_instruction(ScriptFunction *function, ScriptInstruction *instruction);
void script_text_code_free(ScriptTextCode *code);
