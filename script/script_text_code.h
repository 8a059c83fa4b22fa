// Encoded operand texts parsed once into node arrays that keep the text
// evaluator's own rules (its splits, its division results, its int comparisons),
// and the shared pieces of argument binding. Internal to the script folder.
#pragma once
#include <climits>
#include <string>
#include <vector>

#include "script/script.h"

enum ScriptTextOp : uint8_t {
    TX_ZERO,
    TX_INT,       // int literal in value_int
    TX_DECIMAL,   // decimal literal in value_float
    TX_ADD,       // left + rest
    TX_SUB,       // left - terms ... (+ plus_rest)
    TX_MUL,
    TX_DIV,
    TX_REM,
    TX_THIS,      // THIS word index
    TX_VAR,       // G, V or P record index (prefix), optional index and member parts
    TX_HOST,      // host row index, optional index
    TX_CALL,      // function-table entry index, arguments in args
    TX_MATH,      // U W Z Y w z (letter) of child left
    TX_HASH,      // hash method: arguments evaluated, value 0
    TC_FALSE,
    TC_OR,
    TC_AND,
    TC_COMPARE,   // comparison letter a..f
    VX_ADD,
    VX_SUB,
    VX_MUL,
    VX_CROSS,
    VX_DOT,
    VX_LEAF,      // operand: child left is its text node
};

struct ScriptTextNode {
    uint8_t op;
    char letter;               // variable prefix, math code or comparison letter
    bool indexed;
    bool has_member;
    int32_t index;             // record, row, word or callee index
    int32_t member;            // member number (0 when absent)
    int32_t left = -1, right = -1;
    int32_t index_expr = -1, member_index_expr = -1;
    int32_t plus_rest = -1;    // TX_SUB/VX_SUB: the rest after a "+"
    int32_t list = 0, count = 0;  // TX_SUB/VX_SUB terms in lists; call or hash arguments in args
    int32_t value_int = 0;
    float value_float = 0.0f;
    ScriptVariable *record = nullptr;  // TX_VAR in an instruction's code: the record, found once
    // Int evaluator chosen for the node's shape (null: script_text_int reads the node).
    int32_t (*int_fn)(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node) = nullptr;
};

// One argument of a call made from a text, of a memory built-in or of an object action.
struct ScriptTextArg {
    int32_t expr;       // its value
    int32_t literal;    // offset of its quoted text in chars, -1 when it has no quote
    char prefix;        // first character (variable code), 0 when empty
    int32_t index;      // index byte - 128
};

struct ScriptTextCode {
    std::vector<ScriptTextNode> nodes;
    std::vector<int32_t> lists;
    std::vector<ScriptTextArg> args;
    std::string chars;
    // What an instruction evaluates (see script_prepare_instruction).
    int32_t root = -1;          // RETOUR value, malloc size, vector expression
    int32_t target = -1;        // destination of a vector assignment or an object action
    int32_t arg_list = 0, arg_count = 0;  // arguments of an action
    int32_t selector = 0;       // object action selector, memory built-in kind
    int32_t callee = -1;        // F action: function-table entry
};

// Parsing into code; each returns the new node's index.
int32_t script_parse_text_expr(ScriptTextCode *code, const char *text, int start, int length);
int32_t script_parse_text_condition(ScriptTextCode *code, const char *text, int start, int length);
int32_t script_parse_text_vector(ScriptTextCode *code, const char *text, int start, int length);
// Splits an argument list at its top-level commas into code->args (at most max).
void script_parse_text_args(ScriptTextCode *code, const char *text, int start, int length, int max,
                            int32_t *list, int32_t *count);

int32_t script_text_int(ScriptFunction *function, const ScriptTextCode *code, int32_t node);
// Chooses int evaluators for node n of code and the nodes below it.
void script_choose_text_int_evaluators(ScriptTextCode *code, int32_t n);
float script_text_float(ScriptFunction *function, const ScriptTextCode *code, int32_t node);
bool script_text_condition(ScriptFunction *function, const ScriptTextCode *code, int32_t node);
void script_text_vector(ScriptFunction *function, const ScriptTextCode *code, int32_t node, ScriptValue *out);
int32_t script_parse_text_operand(ScriptTextCode *code, const char *text, int start, int length);
void script_text_store_node(ScriptFunction *function, const ScriptTextCode *code, const ScriptTextNode &node,
                            bool is_float, int32_t int_value, float float_value);
// Stores into the storage a TX_THIS, TX_VAR or TX_HOST node names.
void script_text_store(ScriptFunction *function, const ScriptTextCode *code, int32_t node, bool is_float,
                       int32_t int_value, float float_value);
void script_text_bind_call(ScriptFunction *caller, ScriptFunction *callee, const ScriptTextCode *code,
                           int32_t list, int32_t count);

// Shared with the tree evaluator.
// Int arithmetic wraps around, as the 32-bit machine words it models do.
inline int32_t script_wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t script_wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t script_wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Quotient and remainder of a non-zero divisor; -2147483648 / -1 wraps to
// itself and its remainder is 0.
inline int32_t script_int_divide(int32_t a, int32_t b)
{
    if (b == -1)
        return script_wrap_sub(0, a);
    return a / b;
}

inline int32_t script_int_remainder(int32_t a, int32_t b)
{
    if (b == -1)
        return 0;
    return a % b;
}

// An int read in int context passes through single precision: magnitudes up to
// 2^24 come back unchanged, larger ones lose their low bits.
inline int32_t script_int_through_float(int32_t value)
{
    if (static_cast<uint32_t>(value) + 16777216u <= 33554432u)
        return value;
    float f = static_cast<float>(value);
    return f < 2147483648.0f ? static_cast<int32_t>(f) : INT32_MIN;
}

// script_float_to_int for the evaluators' inner loops.
inline int32_t script_truncate(float value)
{
    if (!(value >= -2147483648.0f && value < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
void script_eval_hash_node(ScriptFunction *function, const ScriptOperandNode *node);
// A call node (type 11) in float and int context: the callee's arguments bound
// from the node's list, then its run.
float script_eval_call_float(ScriptFunction *function, const ScriptOperandNode *node);
int32_t script_eval_call_int(ScriptFunction *function, const ScriptOperandNode *node);
// Given to every text argument that has no text, so natives never see null.
extern char script_empty_text[1];
// Storage of by-reference arguments that are not bound: large enough for a matrix.
extern int32_t script_detached_storage[16];

inline void script_detach_argument(ScriptVariable *argument)
{
    argument->data = script_empty_text;
    argument->data_size = 0;
    argument->int_data = script_detached_storage;
    argument->float_data = reinterpret_cast<float *>(script_detached_storage);
}
// The records of the callee's declared parameters back to their unbound state
// before a call binds them. The records past them are never bound, so nothing
// a call does can change them: only script_reset_arguments touches them.
void script_reset_parameters(ScriptFunction *function);
void script_bind_text_argument(ScriptVariable *argument, const char *text, int32_t limit);
void script_bind_text_from_record(ScriptVariable *argument, const ScriptVariable *source);
void script_bind_reference(ScriptVariable *argument, const ScriptVariable *source);
