// Evaluators specialised by node shape, chosen once when a tree is bound: the
// arithmetic and comparison nodes whose operands are bound leaves or other
// specialised nodes get a function that reads them directly, so a run does
// not re-examine the node's type and leaf pointers at every evaluation. Each
// one computes exactly what the general evaluator computes for that node,
// operands in the same order.
#include "script/script_access.h"
#include "script/script_text_code.h"

namespace {

using Node = ScriptOperandNode;

// How an operand is read: a bound int leaf, a bound float leaf, a specialised
// node, or the general evaluator.
enum Operand { INT_LEAF, FLOAT_LEAF, SPECIAL, GENERAL };

// A specialised operand has both its float and int evaluators.
Operand operand_of(const Node *node)
{
    if (node->int_ptr)
        return INT_LEAF;
    if (node->float_ptr)
        return FLOAT_LEAF;
    return node->float_fn && node->int_fn ? SPECIAL : GENERAL;
}

template <int K>
inline float read_float(ScriptFunction *f, const Node *n)
{
    if constexpr (K == INT_LEAF)
        return static_cast<float>(*n->int_ptr);
    else if constexpr (K == FLOAT_LEAF)
        return *n->float_ptr;
    else if constexpr (K == SPECIAL)
        return n->float_fn(f, n);
    else
        return script_eval_float(f, n);
}

template <int K>
inline int32_t read_int(ScriptFunction *f, const Node *n)
{
    if constexpr (K == INT_LEAF)
        return script_int_through_float(*n->int_ptr);
    else if constexpr (K == FLOAT_LEAF)
        return script_truncate(*n->float_ptr);
    else if constexpr (K == SPECIAL)
        return n->int_fn(f, n);
    else
        return script_eval_int(f, n);
}

// ---- Float context ----

template <int L, int R>
float add_float(ScriptFunction *f, const Node *n)
{
    float right = read_float<R>(f, n->right);
    return read_float<L>(f, n->left) + right;
}

template <int L, int R>
float sub_float(ScriptFunction *f, const Node *n)
{
    float left = read_float<L>(f, n->left);
    return left - read_float<R>(f, n->right);
}

template <int L, int R>
float mul_float(ScriptFunction *f, const Node *n)
{
    float right = read_float<R>(f, n->right);
    return read_float<L>(f, n->left) * right;
}

template <int L, int R>
float div_float(ScriptFunction *f, const Node *n)
{
    float right = read_float<R>(f, n->right);
    return read_float<L>(f, n->left) / right;
}

// An operand truncated to int right after its float read: for an int leaf that
// is the int passed through single precision.
template <int K>
inline int32_t read_float_truncated(ScriptFunction *f, const Node *n)
{
    if constexpr (K == INT_LEAF)
        return script_int_through_float(*n->int_ptr);
    else
        return script_truncate(read_float<K>(f, n));
}

template <int L, int R>
float rem_float(ScriptFunction *f, const Node *n)
{
    int32_t right = read_float_truncated<R>(f, n->right);
    int32_t left = read_float_truncated<L>(f, n->left);
    return right == 0 ? 0.0f : static_cast<float>(script_int_remainder(left, right));
}

// ---- Int context ----

template <int L, int R>
int32_t add_int(ScriptFunction *f, const Node *n)
{
    int32_t right = read_int<R>(f, n->right);
    return script_wrap_add(read_int<L>(f, n->left), right);
}

template <int L, int R>
int32_t sub_int(ScriptFunction *f, const Node *n)
{
    int32_t left = read_int<L>(f, n->left);
    return script_wrap_sub(left, read_int<R>(f, n->right));
}

template <int L, int R>
int32_t mul_int(ScriptFunction *f, const Node *n)
{
    int32_t right = read_int<R>(f, n->right);
    return script_wrap_mul(read_int<L>(f, n->left), right);
}

template <int L, int R>
int32_t div_int(ScriptFunction *f, const Node *n)
{
    int32_t right = read_int<R>(f, n->right);
    if (right == 0)
        return 999999;
    return script_int_divide(read_int<L>(f, n->left), right);
}

template <int L, int R>
int32_t rem_int(ScriptFunction *f, const Node *n)
{
    int32_t right = read_int<R>(f, n->right);
    if (right == 0)
        return 0;
    return script_int_remainder(read_int<L>(f, n->left), right);
}

// ---- Exact integer forms of float-context arithmetic ----

// Operands of exact nodes are int leaves, other exact nodes, or int literals
// within 2^24, which need no test.
enum ExactOperand { EXACT_LEAF, EXACT_NODE, EXACT_LITERAL };

// Any value outside the exact range marks a result the floats would round.
constexpr int64_t INEXACT = SCRIPT_EXACT_LIMIT * 4;

template <int K>
inline int64_t read_exact(ScriptFunction *f, const Node *n)
{
    if constexpr (K == EXACT_LEAF || K == EXACT_LITERAL)
        return *n->int_ptr;
    else
        return n->exact_fn(f, n);
}

// Whether operands read as K are within 2^24 (literals are known to be).
template <int K>
inline bool exact_operand(int64_t value)
{
    return K == EXACT_LITERAL || script_is_exact(value);
}

template <int L, int R>
int64_t add_exact(ScriptFunction *f, const Node *n)
{
    int64_t left = read_exact<L>(f, n->left), right = read_exact<R>(f, n->right);
    return exact_operand<L>(left) && exact_operand<R>(right) ? left + right : INEXACT;
}

template <int L, int R>
int64_t sub_exact(ScriptFunction *f, const Node *n)
{
    int64_t left = read_exact<L>(f, n->left), right = read_exact<R>(f, n->right);
    return exact_operand<L>(left) && exact_operand<R>(right) ? left - right : INEXACT;
}

template <int L, int R>
int64_t mul_exact(ScriptFunction *f, const Node *n)
{
    int64_t left = read_exact<L>(f, n->left), right = read_exact<R>(f, n->right);
    return exact_operand<L>(left) && exact_operand<R>(right) ? left * right : INEXACT;
}

// Both operands are whole and exact, so their truncations are themselves.
template <int L, int R>
int64_t rem_exact(ScriptFunction *f, const Node *n)
{
    int64_t left = read_exact<L>(f, n->left), right = read_exact<R>(f, n->right);
    if (!exact_operand<L>(left) || !exact_operand<R>(right))
        return INEXACT;
    if constexpr (R == EXACT_LITERAL) {
        if (n->divisor_magic) {
            // The remainder has the dividend's sign, whatever the divisor's.
            uint64_t magnitude = static_cast<uint64_t>(left < 0 ? -left : left);
            uint64_t divisor = static_cast<uint64_t>(right < 0 ? -right : right);
            uint64_t quotient = (magnitude * n->divisor_magic) >> n->divisor_shift;
            int64_t remainder = static_cast<int64_t>(magnitude - quotient * divisor);
            return left < 0 ? -remainder : remainder;
        }
    }
    // Within 2^24 the 32-bit division gives the same remainder, much faster.
    return right == 0 ? 0 : static_cast<int32_t>(left) % static_cast<int32_t>(right);
}

using ExactFn = int64_t (*)(ScriptFunction *, const Node *);

#define SCRIPT_EXACT_TABLE(name, fn)                                                                     \
    const ExactFn name[3][3] = {{fn<0, 0>, fn<0, 1>, fn<0, 2>}, {fn<1, 0>, fn<1, 1>, fn<1, 2>},          \
                                {fn<2, 0>, fn<2, 1>, fn<2, 2>}};

SCRIPT_EXACT_TABLE(ADD_EXACT, add_exact)
SCRIPT_EXACT_TABLE(SUB_EXACT, sub_exact)
SCRIPT_EXACT_TABLE(MUL_EXACT, mul_exact)
SCRIPT_EXACT_TABLE(REM_EXACT, rem_exact)

// Int variables, host ints and int literals: leaves whose float value is their
// int converted.
bool is_exact_leaf(const Node *node)
{
    return node->int_ptr && ((node->type >= 6 && node->type <= 9) || node->type == 12);
}

ExactOperand exact_operand_of(const Node *node)
{
    if (!is_exact_leaf(node))
        return EXACT_NODE;
    // A literal's word is its own index, which nothing assigns.
    if (node->type == 12 && node->int_ptr == &node->index && script_is_exact(node->index))
        return EXACT_LITERAL;
    return EXACT_LEAF;
}

// For a divisor d of 2 to 2^24 and every n up to 2^25: n / d = (n m) >> k with
// k = 25 + ceil(log2 d) and m = floor(2^k / d) + 1 (m d exceeds 2^k by at most
// d, which n times stays below 2^k); n m stays below 2^52.
void choose_divisor_magic(Node *node)
{
    node->divisor_magic = 0;
    node->divisor_shift = 0;
    if (node->type != 5 || exact_operand_of(node->right) != EXACT_LITERAL)
        return;
    int64_t d = node->right->index < 0 ? -int64_t{node->right->index} : node->right->index;
    if (d < 2)
        return;
    int bits = 0;
    while ((int64_t{1} << bits) < d)
        bits++;
    int shift = 25 + bits;
    node->divisor_shift = shift;
    node->divisor_magic = (uint64_t{1} << shift) / static_cast<uint64_t>(d) + 1;
}

// The exact evaluator of an arithmetic node over exact operands, or null.
ExactFn exact_evaluator(const Node *node)
{
    const Node *l = node->left, *r = node->right;
    bool l_ok = is_exact_leaf(l) || l->exact_fn, r_ok = is_exact_leaf(r) || r->exact_fn;
    if (!l_ok || !r_ok)
        return nullptr;
    int li = exact_operand_of(l), ri = exact_operand_of(r);
    switch (node->type) {
    case 1: return ADD_EXACT[li][ri];
    case 2: return node->next ? nullptr : SUB_EXACT[li][ri];
    case 3: return MUL_EXACT[li][ri];
    case 5: return REM_EXACT[li][ri];
    default: return nullptr;
    }
}

// ---- Conditions ----

template <int L, int R, int TYPE>
bool compare(ScriptFunction *f, const Node *n)
{
    if constexpr (TYPE == 32 || TYPE == 37) {
        int32_t left = read_float_truncated<L>(f, n->left);
        int32_t right = read_float_truncated<R>(f, n->right);
        return TYPE == 32 ? left == right : left != right;
    } else {
        float left = read_float<L>(f, n->left);
        float right = read_float<R>(f, n->right);
        if constexpr (TYPE == 33)
            return left >= right;
        else if constexpr (TYPE == 34)
            return left <= right;
        else if constexpr (TYPE == 35)
            return left > right;
        else
            return left < right;
    }
}

bool condition_and(ScriptFunction *f, const Node *n)
{
    return n->left->condition_fn(f, n->left) && n->right->condition_fn(f, n->right);
}

bool condition_or(ScriptFunction *f, const Node *n)
{
    return n->left->condition_fn(f, n->left) || n->right->condition_fn(f, n->right);
}

// Tables indexed by the operand kinds of left and right.
#define SCRIPT_OPERAND_TABLE(name, fn, type)                                                     \
    const type name[4][4] = {                                                                     \
        {fn<0, 0>, fn<0, 1>, fn<0, 2>, fn<0, 3>}, {fn<1, 0>, fn<1, 1>, fn<1, 2>, fn<1, 3>},       \
        {fn<2, 0>, fn<2, 1>, fn<2, 2>, fn<2, 3>}, {fn<3, 0>, fn<3, 1>, fn<3, 2>, fn<3, 3>}};

using FloatFn = float (*)(ScriptFunction *, const Node *);
using IntFn = int32_t (*)(ScriptFunction *, const Node *);
using ConditionFn = bool (*)(ScriptFunction *, const Node *);

SCRIPT_OPERAND_TABLE(ADD_FLOAT, add_float, FloatFn)
SCRIPT_OPERAND_TABLE(SUB_FLOAT, sub_float, FloatFn)
SCRIPT_OPERAND_TABLE(MUL_FLOAT, mul_float, FloatFn)
SCRIPT_OPERAND_TABLE(DIV_FLOAT, div_float, FloatFn)
SCRIPT_OPERAND_TABLE(REM_FLOAT, rem_float, FloatFn)
SCRIPT_OPERAND_TABLE(ADD_INT, add_int, IntFn)
SCRIPT_OPERAND_TABLE(SUB_INT, sub_int, IntFn)
SCRIPT_OPERAND_TABLE(MUL_INT, mul_int, IntFn)
SCRIPT_OPERAND_TABLE(DIV_INT, div_int, IntFn)
SCRIPT_OPERAND_TABLE(REM_INT, rem_int, IntFn)

#define SCRIPT_COMPARE_TABLE(name, type)                                                                          \
    const ConditionFn name[4][4] = {                                                                              \
        {compare<0, 0, type>, compare<0, 1, type>, compare<0, 2, type>, compare<0, 3, type>},                     \
        {compare<1, 0, type>, compare<1, 1, type>, compare<1, 2, type>, compare<1, 3, type>},                     \
        {compare<2, 0, type>, compare<2, 1, type>, compare<2, 2, type>, compare<2, 3, type>},                     \
        {compare<3, 0, type>, compare<3, 1, type>, compare<3, 2, type>, compare<3, 3, type>}};

SCRIPT_COMPARE_TABLE(EQUAL, 32)
SCRIPT_COMPARE_TABLE(GREATER_EQUAL, 33)
SCRIPT_COMPARE_TABLE(LESS_EQUAL, 34)
SCRIPT_COMPARE_TABLE(GREATER, 35)
SCRIPT_COMPARE_TABLE(LESS, 36)
SCRIPT_COMPARE_TABLE(NOT_EQUAL, 37)

// ---- Int evaluation of encoded texts (return values) ----

using TextNode = ScriptTextNode;

// How a text operand is read: an int literal, a plain variable record, a
// specialised node, the general text evaluator, or an int record. A record
// declared int stays int (only by-reference binding changes a record's kind,
// and only that of a struct parameter), so its value is read without a test.
enum TextOperand { TEXT_LITERAL, TEXT_RECORD, TEXT_SPECIAL, TEXT_GENERAL, TEXT_INT_RECORD };

TextOperand text_operand_of(const TextNode &node)
{
    if (node.op == TX_INT)
        return TEXT_LITERAL;
    if (node.op == TX_VAR && node.record && !node.indexed)
        return node.record->kind == SCRIPT_VAR_INT ? TEXT_INT_RECORD : TEXT_RECORD;
    return node.int_fn ? TEXT_SPECIAL : TEXT_GENERAL;
}

template <int K>
inline int32_t read_text_int(ScriptFunction *f, const ScriptTextCode *code, int32_t n)
{
    const TextNode &node = code->nodes[static_cast<size_t>(n)];
    if constexpr (K == TEXT_LITERAL) {
        return node.value_int;
    } else if constexpr (K == TEXT_INT_RECORD) {
        return node.record->int_value;
    } else if constexpr (K == TEXT_RECORD) {
        // Argument records change kind when bound by reference: read by the kind now.
        if (node.record->kind == SCRIPT_VAR_INT)
            return node.record->int_value;
        if (node.record->kind == SCRIPT_VAR_FLOAT)
            return script_truncate(node.record->float_value);
        return script_text_int(f, code, n);
    } else if constexpr (K == TEXT_SPECIAL) {
        return node.int_fn(f, code, node);
    } else {
        return script_text_int(f, code, n);
    }
}

template <int L, int R>
int32_t text_add(ScriptFunction *f, const ScriptTextCode *code, const TextNode &node)
{
    int32_t right = read_text_int<R>(f, code, node.right);
    return script_wrap_add(read_text_int<L>(f, code, node.left), right);
}

template <int L, int R>
int32_t text_mul(ScriptFunction *f, const ScriptTextCode *code, const TextNode &node)
{
    int32_t right = read_text_int<R>(f, code, node.right);
    return script_wrap_mul(read_text_int<L>(f, code, node.left), right);
}

template <int L, int R>
int32_t text_sub(ScriptFunction *f, const ScriptTextCode *code, const TextNode &node)
{
    int32_t left = read_text_int<L>(f, code, node.left);
    return script_wrap_sub(left, read_text_int<R>(f, code, code->lists[static_cast<size_t>(node.list)]));
}

using TextIntFn = int32_t (*)(ScriptFunction *, const ScriptTextCode *, const TextNode &);

#define SCRIPT_TEXT_TABLE(name, fn)                                                                      \
    const TextIntFn name[5][5] = {{fn<0, 0>, fn<0, 1>, fn<0, 2>, fn<0, 3>, fn<0, 4>},                     \
                                  {fn<1, 0>, fn<1, 1>, fn<1, 2>, fn<1, 3>, fn<1, 4>},                     \
                                  {fn<2, 0>, fn<2, 1>, fn<2, 2>, fn<2, 3>, fn<2, 4>},                     \
                                  {fn<3, 0>, fn<3, 1>, fn<3, 2>, fn<3, 3>, fn<3, 4>},                     \
                                  {fn<4, 0>, fn<4, 1>, fn<4, 2>, fn<4, 3>, fn<4, 4>}};

SCRIPT_TEXT_TABLE(TEXT_ADD, text_add)
SCRIPT_TEXT_TABLE(TEXT_MUL, text_mul)
SCRIPT_TEXT_TABLE(TEXT_SUB, text_sub)

}  // namespace

void script_choose_text_int_evaluators(ScriptTextCode *code, int32_t n)
{
    if (n < 0 || static_cast<size_t>(n) >= code->nodes.size())
        return;
    TextNode &node = code->nodes[static_cast<size_t>(n)];
    node.int_fn = nullptr;
    if (node.op != TX_ADD && node.op != TX_MUL && node.op != TX_SUB)
        return;
    if (node.op == TX_SUB) {
        // One subtracted term and no added rest; longer chains stay general.
        if (node.count != 1 || node.plus_rest >= 0 || node.list < 0 ||
            static_cast<size_t>(node.list) >= code->lists.size())
            return;
        int32_t term = code->lists[static_cast<size_t>(node.list)];
        script_choose_text_int_evaluators(code, node.left);
        script_choose_text_int_evaluators(code, term);
        if (node.left < 0 || term < 0)
            return;
        TextNode &self = code->nodes[static_cast<size_t>(n)];
        self.int_fn = TEXT_SUB[text_operand_of(code->nodes[static_cast<size_t>(self.left)])]
                              [text_operand_of(code->nodes[static_cast<size_t>(term)])];
        return;
    }
    script_choose_text_int_evaluators(code, node.left);
    script_choose_text_int_evaluators(code, node.right);
    TextNode &self = code->nodes[static_cast<size_t>(n)];
    if (self.left < 0 || self.right < 0)
        return;
    TextOperand l = text_operand_of(code->nodes[static_cast<size_t>(self.left)]);
    TextOperand r = text_operand_of(code->nodes[static_cast<size_t>(self.right)]);
    self.int_fn = self.op == TX_ADD ? TEXT_ADD[l][r] : TEXT_MUL[l][r];
}

void script_choose_node_evaluators(ScriptOperandNode *node)
{
    node->float_fn = nullptr;
    node->int_fn = nullptr;
    node->condition_fn = nullptr;
    node->int_compare = 0;
    node->exact_fn = nullptr;
    node->divisor_magic = 0;
    // Calls get their own evaluators; bound leaves are read in place by their
    // parents; other leaves, built-ins and chains keep the general evaluator.
    if (node->type == 11 && !node->int_ptr && !node->float_ptr) {
        node->float_fn = script_eval_call_float;
        node->int_fn = script_eval_call_int;
        return;
    }
    if (node->int_ptr || node->float_ptr || !node->left || !node->right)
        return;
    Operand l = operand_of(node->left), r = operand_of(node->right);
    switch (node->type) {
    case 1:
        node->float_fn = ADD_FLOAT[l][r];
        node->int_fn = ADD_INT[l][r];
        break;
    case 2:
        // A subtraction of one term; longer chains go through the general evaluator.
        if (node->next)
            return;
        node->float_fn = SUB_FLOAT[l][r];
        node->int_fn = SUB_INT[l][r];
        break;
    case 3:
        node->float_fn = MUL_FLOAT[l][r];
        node->int_fn = MUL_INT[l][r];
        break;
    case 4:
        node->float_fn = DIV_FLOAT[l][r];
        node->int_fn = DIV_INT[l][r];
        break;
    case 5:
        node->float_fn = REM_FLOAT[l][r];
        node->int_fn = REM_INT[l][r];
        break;
    case 30:
    case 31:
        if (node->left->condition_fn && node->right->condition_fn)
            node->condition_fn = node->type == 30 ? condition_and : condition_or;
        break;
    case 32: node->condition_fn = EQUAL[l][r]; break;
    case 33: node->condition_fn = GREATER_EQUAL[l][r]; break;
    case 34: node->condition_fn = LESS_EQUAL[l][r]; break;
    case 35: node->condition_fn = GREATER[l][r]; break;
    case 36: node->condition_fn = LESS[l][r]; break;
    case 37: node->condition_fn = NOT_EQUAL[l][r]; break;
    default: break;
    }
    node->exact_fn = exact_evaluator(node);
    if (node->exact_fn)
        choose_divisor_magic(node);
    if (node->type >= 32 && node->type <= 37 && l == INT_LEAF && r == INT_LEAF)
        node->int_compare = static_cast<uint8_t>(node->type - 31);
}
