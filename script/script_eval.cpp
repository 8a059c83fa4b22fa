// Evaluation of operand trees (the fast path of every assignment, condition,
// loop and switch), writes into their destination leaves, and the binding of a
// call's argument nodes into the callee's argument records.
#include <cmath>
#include <cstring>

#include "script/script_access.h"
#include "script/script_text_code.h"

namespace {


// Int reads in int context pass through single precision.
inline int32_t through_float(int32_t value)
{
    // Single precision holds 24 significant bits, so 16777217 reads back as 16777216, while ints
    // up to 16777216 in magnitude come through unchanged.
    return script_int_through_float(value);
}

// Gives script_record the letter it needs, beside an index, to find a leaf's record. Types outside
// the two lists fall to 'P', so a new type meant for 'V' or 'G' has to be added here or it would
// look up the wrong record.
char prefix_of_type(int type)
{
    switch (type) {
    case 6: case 15: case 20: case 25: case 38: case 48: case 49: case 50: case 51:
        return 'V';
    case 7: case 16: case 21: case 26: case 39: case 44: case 45: case 46: case 47:
        return 'G';
    default:
        return 'P';
    }
}

// Where a leaf's value lives: an int32 word, a float word or a text byte.
enum LeafKind { LEAF_NONE, LEAF_INT, LEAF_FLOAT, LEAF_BYTE };

// A resolved place to read or write. LEAF_NONE goes with a null address: readers then give 0 and
// writers do nothing. The address is borrowed from a record, a host variable or a node, and a Leaf
// frees nothing.
struct Leaf {
    LeafKind kind;
    void *address;
};

// Finds the record first, then evaluates the element index from node->next and the member's own
// index from member_index_tree, in that order. An absent tree means index 0. With no record,
// neither tree is run.
Leaf struct_leaf(ScriptFunction *function, const ScriptOperandNode *node)
{
    ScriptVariable *variable = script_record(function, prefix_of_type(node->type), node->index);
    if (!variable)
        return {LEAF_NONE, nullptr};
    int32_t element = node->next ? script_eval_int(function, node->next) : 0;
    int32_t j = node->member_index_tree ? script_eval_int(function, node->member_index_tree) : 0;
    int member_kind = 0;
    void *word = script_struct_word(function, variable, element, node->member, j, &member_kind);
    if (!word)
        return {LEAF_NONE, nullptr};
    // The node's type, fixed at link time, says how the word is read.
    int group = (node->type - 44) % 4;
    // Types 44 to 55 repeat in fours: 44 and 46 give groups 0 and 2, read as int words, while 45
    // and 47 give 1 and 3, read as float words.
    return {group == 0 || group == 2 ? LEAF_INT : LEAF_FLOAT, word};
}

// Returns the host's own variable, so a write through the resulting leaf lands directly in host
// memory. A row without a pointer of the wanted sort gives null, which locate turns into
// LEAF_NONE.
void *host_element(ScriptFunction *function, const ScriptOperandNode *node, bool want_int)
{
    const ScriptSymbol *row = script_host_row(function, node->index);
    // Host variables are single values: only element 0 exists.
    if (!row || script_eval_int(function, node->next) != 0)
        return nullptr;
    return want_int ? static_cast<void *>(row->int_var) : static_cast<void *>(row->float_var);
}

// The storage a leaf names. Index trees are evaluated here, once.
Leaf locate(ScriptFunction *function, const ScriptOperandNode *node)
{
    // A missing record, host row or element ends as LEAF_NONE in each case, so callers need to
    // test only the kind.
    switch (node->type) {
    case 6: case 7: case 9: {
        // A pointer already stored in the node saves the record lookup; the lookup below is the
        // fallback for nodes not bound yet.
        if (node->int_ptr)
            return {LEAF_INT, node->int_ptr};
        ScriptVariable *v = script_record(function, prefix_of_type(node->type), node->index);
        return v ? Leaf{LEAF_INT, &v->int_value} : Leaf{LEAF_NONE, nullptr};
    }
    case 15: case 16: case 18: {
        if (node->float_ptr)
            return {LEAF_FLOAT, node->float_ptr};
        ScriptVariable *v = script_record(function, prefix_of_type(node->type), node->index);
        return v ? Leaf{LEAF_FLOAT, &v->float_value} : Leaf{LEAF_NONE, nullptr};
    }
    case 8: {
        const ScriptSymbol *row = script_host_row(function, node->index);
        return row && row->int_var ? Leaf{LEAF_INT, row->int_var} : Leaf{LEAF_NONE, nullptr};
    }
    case 17: {
        const ScriptSymbol *row = script_host_row(function, node->index);
        return row && row->float_var ? Leaf{LEAF_FLOAT, row->float_var} : Leaf{LEAF_NONE, nullptr};
    }
    case 10: case 19: {
        // Both types share one lookup by index; only the node's type decides whether the word is
        // taken as int or float.
        void *word = script_this_word(function, node->index);
        return word ? Leaf{node->type == 10 ? LEAF_INT : LEAF_FLOAT, word} : Leaf{LEAF_NONE, nullptr};
    }
    case 20: case 21: case 23: {
        ScriptVariable *v = script_record(function, prefix_of_type(node->type), node->index);
        // The index tree runs only once the record is found, so a call inside the index does not
        // happen when the record is missing.
        int32_t *element = v ? script_int_element(v, script_eval_int(function, node->next)) : nullptr;
        return element ? Leaf{LEAF_INT, element} : Leaf{LEAF_NONE, nullptr};
    }
    case 38: case 39: case 41: {
        ScriptVariable *v = script_record(function, prefix_of_type(node->type), node->index);
        float *element = v ? script_float_element(v, script_eval_int(function, node->next)) : nullptr;
        return element ? Leaf{LEAF_FLOAT, element} : Leaf{LEAF_NONE, nullptr};
    }
    case 22: case 40: {
        void *element = host_element(function, node, node->type == 22);
        return element ? Leaf{node->type == 22 ? LEAF_INT : LEAF_FLOAT, element} : Leaf{LEAF_NONE, nullptr};
    }
    case 25: case 26: case 28: {
        ScriptVariable *v = script_record(function, prefix_of_type(node->type), node->index);
        char *byte = v ? script_text_byte(v, script_eval_int(function, node->next)) : nullptr;
        return byte ? Leaf{LEAF_BYTE, byte} : Leaf{LEAF_NONE, nullptr};
    }
    default:
        // Operators and constants, such as types 1 or 12, have no storage and end at LEAF_NONE, so
        // an assignment to one has no effect.
        if (node->type >= 44 && node->type <= 55)
            return struct_leaf(function, node);
        return {LEAF_NONE, nullptr};
    }
}

// The first character of node->text picks the builtin and node->next is its argument. A missing
// text or an unknown code gives 0, but the argument has still been evaluated by then.
float builtin_float(ScriptFunction *function, const ScriptOperandNode *node)
{
    char code = node->text ? node->text[0] : 0;
    if (code == 'H') {
        // The hash node is handed over whole and the builtin's own value is 0. Returning here
        // keeps node->next from being evaluated below as a plain float argument.
        script_eval_hash_node(function, node);
        return 0.0f;
    }
    // Widened to double so that the maths functions work in double and the result is rounded to
    // float once, at the end.
    double x = script_eval_float(function, node->next);
    switch (code) {
    case 'U': return std::fabs(static_cast<float>(x));
    case 'W': return static_cast<float>(std::sin(x));
    case 'Z': return static_cast<float>(std::cos(x));
    // A negative x gives NaN, as do asin and acos below for arguments outside -1 to 1.
    case 'Y': return static_cast<float>(std::sqrt(x));
    case 'w': return static_cast<float>(std::asin(x));
    case 'z': return static_cast<float>(std::acos(x));
    }
    return 0.0f;
}

// Only 'U' is worked out in integers, which spares it the float path. The other builtins are
// computed by builtin_float and then truncated, so a cosine of about 0.88 becomes 0.
int32_t builtin_int(ScriptFunction *function, const ScriptOperandNode *node)
{
    char code = node->text ? node->text[0] : 0;
    if (code == 'U') {
        int32_t v = script_eval_int(function, node->next);
        // Plain negation of -2147483648 would overflow, which C++ leaves undefined, so the sign is
        // changed with the wrapping subtraction.
        return v < 0 ? script_wrap_sub(0, v) : v;
    }
    return script_truncate(builtin_float(function, node));
}

// Leaves bound to their storage are read in place, without a call.
inline float float_of(ScriptFunction *function, const ScriptOperandNode *node)
{
    // These tests repeat the order used in script_eval_float, so a change to one must be made in
    // the other. A null node fails all three and gets its 0 from script_eval_float.
    if (node && node->int_ptr)
        return static_cast<float>(*node->int_ptr);
    if (node && node->float_ptr)
        return *node->float_ptr;
    if (node && node->float_fn)
        return node->float_fn(function, node);
    return script_eval_float(function, node);
}

inline int32_t int_of(ScriptFunction *function, const ScriptOperandNode *node)
{
    // Mirrors the start of script_eval_int, including the pass through single precision, so an
    // operand has the same value whichever of the two reads it.
    if (node && node->int_ptr)
        return through_float(*node->int_ptr);
    if (node && node->float_ptr)
        return script_truncate(*node->float_ptr);
    if (node && node->int_fn)
        return node->int_fn(function, node);
    return script_eval_int(function, node);
}

// Guards the shortcut writes in script_assign_float and script_add_assign: a bound int_ptr is
// written directly only for these types, and other destinations go through locate.
inline bool is_int_scalar(int type)
{
    return type >= 6 && type <= 9;
}

inline bool is_float_scalar(int type)
{
    return type >= 15 && type <= 18;
}

}  // namespace

// Shared stand-by text for arguments that have none. It is paired with a data_size of 0 wherever
// it is set here, since a byte written into it would show in all the arguments that point to it.
char script_empty_text[1] = {0};
int32_t script_detached_storage[16];

int32_t script_float_to_int(float value)
{
    return script_truncate(value);
}

// Evaluates a tree in int context. Bound pointers come first, then the node's int_fn, then the
// switch on type, and whatever is left is treated as a leaf. A null tree is 0, which is why an
// absent index means element 0.
int32_t script_eval_int(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (!node)
        return 0;
    if (node->int_ptr)
        return through_float(*node->int_ptr);
    if (node->float_ptr)
        return script_truncate(*node->float_ptr);
    if (node->int_fn)
        return node->int_fn(function, node);
    switch (node->type) {
    case 1: {
        // The right operand is evaluated first, in its own statement, because C++ does not fix the
        // order of operands within an expression and a call on one side can change what the other
        // reads.
        int32_t right = int_of(function, node->right);
        return script_wrap_add(int_of(function, node->left), right);
    }
    // A chain is folded from left to right along node->next: the head's left operand, minus each
    // later node's left, then the last node's right, which that node's type adds or subtracts. For
    // 10 - 3 - 2 v goes 10, 7, 5; with a last node of type 1, 10 - 3 + 2 gives 9.
    case 2: {
        int32_t v = int_of(function, node->left);
        const ScriptOperandNode *last = node;
        for (const ScriptOperandNode *n = node->next; n; n = n->next) {
            v = script_wrap_sub(v, int_of(function, n->left));
            last = n;
        }
        // Without a chain, last is still the head, so a plain a - b also finishes here.
        int32_t right = int_of(function, last->right);
        return last->type == 1 ? script_wrap_add(v, right) : script_wrap_sub(v, right);
    }
    case 3: {
        int32_t right = int_of(function, node->right);
        return script_wrap_mul(int_of(function, node->left), right);
    }
    case 4: {
        int32_t right = int_of(function, node->right);
        // Division by zero yields this fixed value instead of trapping. The left operand is then
        // skipped, so a call in it does not run.
        if (right == 0)
            return 999999;
        return script_int_divide(int_of(function, node->left), right);
    }
    case 5: {
        int32_t right = int_of(function, node->right);
        // A zero divisor gives 0, again without evaluating the left operand.
        if (right == 0)
            return 0;
        return script_int_remainder(int_of(function, node->left), right);
    }
    case 11:
        return script_eval_call_int(function, node);
    case 12:
        // An int constant is kept in node->index and is rounded just as a variable's value would
        // be, so the two compare alike.
        return through_float(node->index);
    case 13:
        return script_truncate(node->float_value);
    case 14:
        return builtin_int(function, node);
    }
    Leaf leaf = locate(function, node);
    switch (leaf.kind) {
    case LEAF_INT: return through_float(script_load_int(leaf.address));
    case LEAF_FLOAT: return script_truncate(script_load_float(leaf.address));
    // Read as unsigned so that byte 0xE9 gives 233 on platforms where char is signed, rather than
    // -23.
    case LEAF_BYTE: return *static_cast<unsigned char *>(leaf.address);
    default: return 0;
    }
}

// Float counterpart of script_eval_int, with the same order of sources. Ints are converted at the
// leaves and the arithmetic is done in float, so 7 / 2 is 3.5.
float script_eval_float(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (!node)
        return 0.0f;
    if (node->int_ptr)
        return static_cast<float>(*node->int_ptr);
    if (node->float_ptr)
        return *node->float_ptr;
    if (node->float_fn)
        return node->float_fn(function, node);
    switch (node->type) {
    case 1: {
        float right = float_of(function, node->right);
        return float_of(function, node->left) + right;
    }
    case 2: {
        // Same chain walk as in script_eval_int. Float subtraction is not associative, so
        // regrouping the terms could change the rounding.
        float v = float_of(function, node->left);
        const ScriptOperandNode *last = node;
        for (const ScriptOperandNode *n = node->next; n; n = n->next) {
            v -= float_of(function, n->left);
            last = n;
        }
        float right = float_of(function, last->right);
        return last->type == 1 ? v + right : v - right;
    }
    case 3: {
        float right = float_of(function, node->right);
        return float_of(function, node->left) * right;
    }
    case 4: {
        float right = float_of(function, node->right);
        return float_of(function, node->left) / right;
    }
    case 5: {
        // Both sides are truncated before the remainder: 7.9 and 3.2 become 7 and 3, giving 1.
        // Unlike the int version, the left side is evaluated even when the divisor is 0.
        int32_t right = script_truncate(float_of(function, node->right));
        int32_t left = script_truncate(float_of(function, node->left));
        return right == 0 ? 0.0f : static_cast<float>(script_int_remainder(left, right));
    }
    case 11:
        return script_eval_call_float(function, node);
    case 12:
        return static_cast<float>(node->index);
    case 13:
        return node->float_value;
    case 14:
        return builtin_float(function, node);
    }
    Leaf leaf = locate(function, node);
    switch (leaf.kind) {
    case LEAF_INT: return static_cast<float>(script_load_int(leaf.address));
    case LEAF_FLOAT: return script_load_float(leaf.address);
    case LEAF_BYTE: return *static_cast<unsigned char *>(leaf.address);
    default: return 0.0f;
    }
}

// Evaluates a tree to true or false, through condition_fn when the node has one. Otherwise only
// types 30 to 37 can be true: a null node or an arithmetic node counts as false whatever its
// value.
bool script_eval_condition(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (!node)
        return false;
    if (node->condition_fn)
        return node->condition_fn(function, node);
    switch (node->type) {
    case 30:
        // The right side runs only if the left is true, and for type 31 only if the left is false,
        // so calls in it may be skipped.
        return script_eval_condition(function, node->left) && script_eval_condition(function, node->right);
    case 31:
        return script_eval_condition(function, node->left) || script_eval_condition(function, node->right);
    case 32:
    case 37: {
        // Equality ignores fractions: 2.3 and 2.9 both become 2 and compare equal, though 2.3 <
        // 2.9 also holds below. Since operands pass through float, the ints 16777216 and 16777217
        // are equal too.
        int32_t left = script_truncate(float_of(function, node->left));
        int32_t right = script_truncate(float_of(function, node->right));
        return node->type == 32 ? left == right : left != right;
    }
    case 33: case 34: case 35: case 36: {
        // Ordering compares the untruncated floats. If either side is NaN, all four comparisons
        // are false.
        float left = float_of(function, node->left);
        float right = float_of(function, node->right);
        switch (node->type) {
        case 33: return left >= right;
        case 34: return left <= right;
        case 35: return left > right;
        default: return left < right;
        }
    }
    }
    return false;
}

// ---- Destinations ----

void script_assign_int(const ScriptOperandNode *destination, ScriptFunction *function, int32_t value)
{
    if (!destination)
        return;
    // The value was computed before this call, so a function called from the destination's index
    // cannot alter what is stored.
    Leaf leaf = locate(function, destination);
    switch (leaf.kind) {
    case LEAF_INT: script_put_int(leaf.address, value); break;
    case LEAF_FLOAT: script_put_float(leaf.address, static_cast<float>(value)); break;
    // Only the low eight bits are kept: 300 stores 44.
    case LEAF_BYTE: *static_cast<char *>(leaf.address) = static_cast<char>(value & 0xFF); break;
    default: break;
    }
}

// Stores a float, truncated when the destination holds ints. The two shortcuts cover scalars
// already bound to their storage and avoid locate on this frequent path.
void script_assign_float(const ScriptOperandNode *destination, ScriptFunction *function, float value)
{
    if (!destination)
        return;
    if (is_float_scalar(destination->type) && destination->float_ptr) {
        *destination->float_ptr = value;
        return;
    }
    if (is_int_scalar(destination->type) && destination->int_ptr) {
        *destination->int_ptr = script_truncate(value);
        return;
    }
    Leaf leaf = locate(function, destination);
    switch (leaf.kind) {
    case LEAF_INT: script_put_int(leaf.address, script_truncate(value)); break;
    case LEAF_FLOAT: script_put_float(leaf.address, value); break;
    // Truncated first, then cut to eight bits: -1.0 stores 0xFF, which the evaluators read back as
    // 255.
    case LEAF_BYTE: *static_cast<char *>(leaf.address) = static_cast<char>(script_truncate(value) & 0xFF); break;
    default: break;
    }
}

// Adds in place through a single locate, so an index with side effects is evaluated once, not once
// for the read and again for the write.
void script_add_assign(const ScriptOperandNode *destination, ScriptFunction *function, float addend)
{
    if (!destination)
        return;
    if (is_float_scalar(destination->type) && destination->float_ptr) {
        *destination->float_ptr += addend;
        return;
    }
    // The sum is formed in float and truncated when stored: 5 plus 0.7 stays 5, and adding 0.5
    // twice to 0 leaves 0.
    if (is_int_scalar(destination->type) && destination->int_ptr) {
        *destination->int_ptr = script_truncate(static_cast<float>(*destination->int_ptr) + addend);
        return;
    }
    Leaf leaf = locate(function, destination);
    switch (leaf.kind) {
    case LEAF_INT: {
        float sum = static_cast<float>(script_load_int(leaf.address)) + addend;
        script_put_int(leaf.address, script_truncate(sum));
        break;
    }
    case LEAF_FLOAT: script_put_float(leaf.address, script_load_float(leaf.address) + addend); break;
    case LEAF_BYTE: {
        // The addend is truncated before the sum and the result wraps at 256: 250 plus 10 gives 4.
        // The unsigned cast makes negative addends wrap as well, so 3 plus -5 gives 254.
        unsigned char *byte = static_cast<unsigned char *>(leaf.address);
        *byte = static_cast<unsigned char>((*byte + static_cast<uint32_t>(script_float_to_int(addend))) & 0xFF);
        break;
    }
    default: break;
    }
}

void script_increment(const ScriptOperandNode *destination, ScriptFunction *function, float addend)
{
    script_add_assign(destination, function, addend);
}

// ---- Arguments ----


namespace {

// Caps the count so that loops over the argument records stay within SCRIPT_MAX_PARAMETERS.
inline int parameter_records(const ScriptFunction *function)
{
    return function->parameter_count < SCRIPT_MAX_PARAMETERS ? function->parameter_count : SCRIPT_MAX_PARAMETERS;
}

// Clears the values of the previous call but keeps kind and name, which the next binding relies
// on. The text pointer is replaced without being freed, as text binding takes its buffers from the
// scratch supply.
inline void reset_parameter(ScriptVariable &argument)
{
    argument.int_value = 0;
    argument.float_value = 0.0f;
    argument.data = script_empty_text;
    argument.data_size = 0;
    // Storage that is already bound stays in place until script_bind_reference replaces it; only a
    // record with no int_data is detached.
    if (!argument.int_data)
        script_detach_argument(&argument);
}

}  // namespace

// Covers all the records, declared or not. Linking runs it once per function, which lets calls use
// the shorter script_reset_parameters.
void script_reset_arguments(ScriptFunction *function)
{
    for (ScriptVariable &argument : function->arguments)
        reset_parameter(argument);
}

void script_reset_parameters(ScriptFunction *function)
{
    int count = parameter_records(function);
    for (int p = 0; p < count; p++)
        reset_parameter(function->arguments[p]);
}

// Copies the text into a scratch buffer, so changes made by the callee do not reach the source.
// limit caps the bytes read, for sources that may have no terminator within their size. Null text
// binds as an empty string.
void script_bind_text_argument(ScriptVariable *argument, const char *text, int32_t limit)
{
    char *buffer = script_take_scratch_buffer_recycling();
    int32_t n = 0;
    // The bounds are tested before text[n], so the byte at limit is not read; with limit 3,
    // "hello" is bound as "hel". The - 1 leaves room for the terminator.
    if (text)
        while (n < limit && n < SCRIPT_SCRATCH_SIZE - 1 && text[n])
            n++;
    // With no buffer to be had, the call still goes ahead with an empty text of size 0.
    if (!buffer) {
        argument->data = script_empty_text;
        argument->data_size = 0;
        return;
    }
    std::memcpy(buffer, text ? text : "", static_cast<size_t>(n));
    buffer[n] = '\0';
    argument->data = buffer;
    // This is the room in the buffer, not the length of the text, so the callee can store a longer
    // text in place.
    argument->data_size = SCRIPT_SCRATCH_SIZE;
}

// The source's data_size serves as the read limit. A missing record takes the same route with an
// empty string, so the argument asks for a buffer of its own in that case too.
void script_bind_text_from_record(ScriptVariable *argument, const ScriptVariable *source)
{
    if (!source || !source->data) {
        script_bind_text_argument(argument, "", 0);
        return;
    }
    script_bind_text_argument(argument, source->data, source->data_size);
}

// Passes by reference: the argument points at the source's storage, so element writes in the
// callee show in the caller's variable. The argument does not own that memory. A null source
// leaves the argument as the reset left it.
void script_bind_reference(ScriptVariable *argument, const ScriptVariable *source)
{
    if (!source)
        return;
    argument->kind = source->kind;
    argument->struct_type = source->struct_type;
    argument->element_count = source->element_count;
    // Both pointers view the same words, since a struct's members may be ints or floats and the
    // node's type says which view applies.
    argument->int_data = reinterpret_cast<int32_t *>(source->float_data);
    argument->float_data = source->float_data;
    if (!argument->int_data)
        script_detach_argument(argument);
}

namespace {

// Text and by-reference arguments, bound out of the hot path of int and float ones.
void bind_other_argument(ScriptVariable &argument, const ScriptOperandNode *node, ScriptFunction *caller)
{
    switch (argument.kind) {
    case SCRIPT_VAR_TEXT:
        // A negative index marks a literal held in node->text itself. Otherwise text[0] is the
        // record's prefix letter and index its position.
        if (node->index < 0)
            script_bind_text_argument(&argument, node->text, SCRIPT_SCRATCH_SIZE);
        else if (node->text && node->text[0])
            script_bind_text_from_record(&argument, script_record(caller, node->text[0], node->index));
        else
            script_bind_text_argument(&argument, "", 0);
        break;
    case SCRIPT_VAR_STRUCT:
        // The second byte holds the record index plus 128, so byte 130 means index 2. Without the
        // unsigned cast, a signed char would read it as -126 and give -254. A missing byte binds
        // nothing.
        if (node->text && node->text[0] && node->text[1])
            script_bind_reference(&argument, script_record(caller, node->text[0],
                                                            static_cast<unsigned char>(node->text[1]) - 128));
        break;
    default:
        break;
    }
}

}  // namespace

namespace {

inline void bind_argument(ScriptVariable &argument, const ScriptOperandNode *node, ScriptFunction *caller)
{
    // The callee's parameter kind, not the expression, chooses the context: 2.7 passed to an int
    // parameter arrives as 2.
    int32_t kind = argument.kind;
    if (kind == SCRIPT_VAR_INT)
        argument.int_value = int_of(caller, node->right);
    else if (kind == SCRIPT_VAR_FLOAT)
        argument.float_value = float_of(caller, node->right);
    else
        bind_other_argument(argument, node, caller);
}

}  // namespace

// Pairs argument nodes with the callee's records in order, evaluating them in the caller. With too
// few arguments the remaining parameters keep their reset values; nodes past SCRIPT_MAX_PARAMETERS
// are neither evaluated nor bound.
void script_bind_call_arguments(const ScriptOperandNode *arguments, ScriptFunction *callee, ScriptFunction *caller)
{
    // Every parameter is reset before any argument is evaluated: arguments of
    // a function calling itself read its parameters already reset.
    script_reset_parameters(callee);
    ScriptVariable *argument = callee->arguments;
    ScriptVariable *const end = argument + SCRIPT_MAX_PARAMETERS;
    // When a function calls itself, a value bound here is visible to the arguments after it: f(3,
    // a), where a is f's own first parameter, passes 3 twice.
    for (const ScriptOperandNode *node = arguments; node && argument < end; node = node->next, argument++)
        bind_argument(*argument, node, caller);
}
