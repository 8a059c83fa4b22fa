// The interpreter: one loop for script functions and natives, entered as
// script_run_function (call statements of the hosts), script_call_function_int
// (int expressions) and script_call_function_float (float and vector
// expressions). A run owns its position, loop stacks, switch marker and result;
// locals and arguments live in the function record and are shared by every
// run of the function.
#include <climits>

#include "platform/quit_request.h"
#include "script/script_access.h"
#include "script/script_actions.h"
#include "script/script_text_code.h"

namespace {

// The instruction budget is handed to the run loops in slices: at the end of
// each the quit request is read, so that even an unbounded run of a script
// that never returns ends when the program is asked to.
constexpr int64_t BUDGET_SLICE = 1 << 16;

// Instructions left in the current slice, and beyond it; the budget is their
// sum, INT64_MAX when unbounded.
int64_t steps_left = BUDGET_SLICE;
int64_t steps_reserve = INT64_MAX - BUDGET_SLICE;
// Set when the quit request stopped the runs, rather than the budget.
bool stopped_by_quit = false;
int call_depth = 0;
// Set when a call was skipped because SCRIPT_MAX_CALL_DEPTH calls were running.
bool call_depth_reached = false;

// Starts the next slice when the current one is spent; false, and every run
// stops, when the budget is spent or the program is asked to end.
bool next_slice()
{
    if (steps_reserve <= 0 || quit_requested()) {
        if (steps_reserve > 0)
            stopped_by_quit = true;
        steps_reserve = 0;
        steps_left = 0;
        return false;
    }
    steps_left = steps_reserve < BUDGET_SLICE ? steps_reserve : BUDGET_SLICE;
    steps_reserve -= steps_left;
    return true;
}

struct RunResult {
    int32_t int_result;
    float float_result;
};

// Text and by-reference arguments are forgotten when a run ends; the records
// keep a valid empty text and detached storage, so the caller's next native
// call never meets a null pointer even after a recursive call.
void forget_arguments(ScriptFunction *function)
{
    int count = function->parameter_count;
    if (count > SCRIPT_MAX_PARAMETERS)
        count = SCRIPT_MAX_PARAMETERS;
    for (int p = 0; p < count; p++)
        script_detach_argument(&function->arguments[p]);
}

void reinitialise_locals(ScriptFunction *function)
{
    int count = function->local_count < SCRIPT_MAX_LOCALS ? function->local_count : SCRIPT_MAX_LOCALS;
    for (int i = 0; i < count; i++) {
        ScriptVariable &local = function->locals[i];
        switch (local.kind) {
        case SCRIPT_VAR_INT:
            local.int_value = local.initial_int;
            break;
        case SCRIPT_VAR_FLOAT:
            local.float_value = local.initial_float;
            break;
        case SCRIPT_VAR_INT_ARRAY:
        case SCRIPT_VAR_FLOAT_ARRAY: {
            void *storage = local.kind == SCRIPT_VAR_INT_ARRAY ? static_cast<void *>(local.int_data)
                                                                : static_cast<void *>(local.float_data);
            int64_t room = static_cast<int64_t>(local.element_count) * 4;
            if (storage && local.copy_source && local.copy_length > 0 && local.copy_length <= room)
                std::memcpy(storage, local.copy_source, static_cast<size_t>(local.copy_length));
            break;
        }
        default:
            break;
        }
    }
}

RunResult run(ScriptFunction *function, void *this_record, bool float_mode);

// Operators of OPERATION instructions, decoded once from text_b: only its first
// character and, after "+" or "-", whether "=" follows are looked at.
enum : uint8_t { OP_UNDECODED, OP_ASSIGN, OP_ADD_ASSIGN, OP_INCREMENT, OP_SUB_ASSIGN, OP_DECREMENT, OP_NOTHING };

uint8_t decode_operation(const char *op)
{
    if (!op)
        return OP_NOTHING;
    switch (op[0]) {
    case '=': return OP_ASSIGN;
    case '+': return op[1] == '=' ? OP_ADD_ASSIGN : OP_INCREMENT;
    case '-': return op[1] == '=' ? OP_SUB_ASSIGN : OP_DECREMENT;
    default: return OP_NOTHING;
    }
}

// An int read in int context, as the comparison evaluators read their leaves.
inline int32_t through_float(int32_t value)
{
    return script_int_through_float(value);
}

// A comparison of two bound int leaves (int_compare 1..6), as compare<> reads it.
inline bool compare_int_leaves(uint8_t kind, int32_t left, int32_t right)
{
    switch (kind) {
    case 1: return through_float(left) == through_float(right);
    case 2: return static_cast<float>(left) >= static_cast<float>(right);
    case 3: return static_cast<float>(left) <= static_cast<float>(right);
    case 4: return static_cast<float>(left) > static_cast<float>(right);
    case 5: return static_cast<float>(left) < static_cast<float>(right);
    default: return through_float(left) != through_float(right);
    }
}

inline bool compare_ints(uint8_t kind, int32_t left, int32_t right);

// The tree evaluators with the node's specialised evaluator called in place.
inline float eval_float(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (node && node->float_fn)
        return node->float_fn(function, node);
    return script_eval_float(function, node);
}

inline bool eval_condition(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (node) {
        if (node->int_compare)
            return compare_ints(node->int_compare, *node->left->int_ptr, *node->right->int_ptr);
        if (node->condition_fn)
            return node->condition_fn(function, node);
    }
    return script_eval_condition(function, node);
}

// The float evaluation of an int-valued tree computed in integers, when that
// gives the same value.
inline bool exact_value(ScriptFunction *function, const ScriptOperandNode *tree, int64_t *value)
{
    if (tree->exact_fn) {
        *value = tree->exact_fn(function, tree);
        return script_is_exact(*value);
    }
    return false;
}

inline bool is_plain_float(const ScriptOperandNode *node)
{
    return node && node->float_ptr && node->type >= 15 && node->type <= 18;
}

inline bool is_plain_int(const ScriptOperandNode *node)
{
    return node && node->int_ptr && node->type >= 6 && node->type <= 9;
}

// Plain int and float variables are written in place; every other destination
// goes through the general assignment.
inline void assign_float(ScriptFunction *function, const ScriptOperandNode *destination, float value)
{
    if (is_plain_float(destination)) {
        *destination->float_ptr = value;
        return;
    }
    if (is_plain_int(destination)) {
        *destination->int_ptr = script_truncate(value);
        return;
    }
    script_assign_float(destination, function, value);
}

// A plain int variable stepped by addend; a step of one on an int below 2^24
// in magnitude is exact in floats.
inline void step_int(int32_t *variable, float addend)
{
    int32_t value = *variable;
    if ((addend == 1.0f || addend == -1.0f) && static_cast<uint32_t>(value) + 16777215u <= 33554430u)
        *variable = value + static_cast<int32_t>(addend);
    else
        *variable = script_truncate(static_cast<float>(value) + addend);
}

// The same for the loop step of a FOR, which is +1 or -1.
// Whether a step of one from value is exact in floats: value is within 2^24 - 1.
inline bool is_unit_step_exact(int32_t value)
{
    return static_cast<uint32_t>(value) + 16777215u <= 33554430u;
}

inline int32_t step_int_by_one(int32_t *variable, int32_t step)
{
    int32_t value = *variable;
    if (is_unit_step_exact(value))
        value += step;
    else
        value = script_truncate(static_cast<float>(value) + static_cast<float>(step));
    *variable = value;
    return value;
}

inline void add_to(ScriptFunction *function, const ScriptOperandNode *destination, float addend)
{
    if (is_plain_float(destination)) {
        *destination->float_ptr += addend;
        return;
    }
    if (is_plain_int(destination)) {
        step_int(destination->int_ptr, addend);
        return;
    }
    script_add_assign(destination, function, addend);
}

// The int text evaluation of a RETOUR value, its root's own evaluator called in place.
inline int32_t retour_value(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code)
        return 0;
    int32_t root = code->root;
    if (root >= 0) {
        const ScriptTextNode &node = code->nodes[static_cast<size_t>(root)];
        if (node.int_fn)
            return node.int_fn(function, code, node);
    }
    return script_text_int(function, code, root);
}

// The run loop's handler of an instruction, chosen once at link time: 0 picks
// the handler by the instruction's kind, 1 to 14 are the kinds' own handlers,
// and the shortcuts below handle common shapes of a kind.
enum : uint8_t {
    SHAPE_BY_KIND = 0,
    SHAPE_ASSIGN_INT = TYPE_ENDWHILE + 1,  // OPERATION "=" of a tree into a plain int variable
    SHAPE_ASSIGN_FLOAT,                    // OPERATION "=" of a tree into a plain float variable
    SHAPE_FOR_INT,                         // FOR whose loop variable is a plain int variable
    SHAPE_FOR_INT_COMPARE,                 // the same, tested by a comparison of two bound int leaves
    SHAPE_FOR_INT_LIMIT,                   // the same, its variable compared with an int literal within 2^24
    SHAPE_COUNT
};

// Whether a comparison (int_compare 1..6) holds for left against right, by
// the sign of their difference: bit 0 less, bit 1 equal, bit 2 greater.
inline bool compare_holds(uint8_t kind, int32_t left, int32_t right)
{
    static const uint8_t HOLDS[7] = {0, 2, 6, 3, 4, 1, 5};
    int sign = (left > right) - (left < right) + 1;
    return (HOLDS[kind] >> sign) & 1;
}

// A comparison of two bound int leaves as compare<> reads them: in floats,
// which equal the ints themselves within 2^24.
inline bool compare_ints(uint8_t kind, int32_t left, int32_t right)
{
    if (script_is_exact(left) && script_is_exact(right))
        return compare_holds(kind, left, right);
    return compare_int_leaves(kind, left, right);
}

void run_operation(ScriptFunction *function, ScriptInstruction &in)
{
    if (in.operation == OP_UNDECODED)
        in.operation = decode_operation(in.text_b);
    switch (in.operation) {
    case OP_ASSIGN:
        if (in.tree_1)
            assign_float(function, in.tree_3, eval_float(function, in.tree_1));
        else if (in.vector_op)
            script_run_vector_assignment(function, in.code);
        else
            script_run_pointer_assignment(function, in.code);
        break;
    case OP_ADD_ASSIGN:
        add_to(function, in.tree_3, eval_float(function, in.tree_1));
        break;
    case OP_INCREMENT:
        add_to(function, in.tree_3, 1.0f);
        break;
    case OP_SUB_ASSIGN:
        add_to(function, in.tree_3, -eval_float(function, in.tree_1));
        break;
    case OP_DECREMENT:
        add_to(function, in.tree_3, -1.0f);
        break;
    default:
        break;
    }
}

void run_call_statement(ScriptFunction *function, const ScriptInstruction &in)
{
    if (!in.code || in.code->callee < 0 || in.code->callee >= SCRIPT_MAX_FUNCTIONS)
        return;
    ScriptFunction *callee = function->function_table[in.code->callee];
    if (!callee)
        return;
    if (in.tree_1 && in.tree_1->next)
        script_bind_call_arguments(in.tree_1->next, callee, function);
    else
        script_reset_parameters(callee);
    run(callee, function->this_base, false);
}

void run_action(ScriptFunction *function, const ScriptInstruction &in, bool float_mode)
{
    const char *text = in.text_b;
    if (!text)
        return;
    switch (text[0]) {
    case 'F':
        run_call_statement(function, in);
        break;
    case 'X':
        script_run_memory_code(function, in.code);
        break;
    case 'M':
        script_run_matrix_action(function, in.code);
        break;
    case 'N':
        script_run_vector_action(function, in.code);
        break;
    case 'H':
        if (!float_mode)
            script_run_hash_action(function, in.code);
        break;
    default:
        break;
    }
}

// The CASE after the SWITCH at i whose value equals the switch value, or the
// first ENDSWITCH; the scan is flat, so switches do not nest. *matched tells
// whether a CASE was taken.
int32_t select_case(ScriptFunction *function, int32_t i, bool *matched)
{
    const ScriptInstruction *code = function->instructions.data();
    int32_t count = function->instruction_count;
    int32_t value = script_eval_int(function, code[i].tree_1);
    *matched = false;
    for (int32_t j = i + 1; j < count; j++) {
        if (code[j].kind == TYPE_CASE) {
            if (script_eval_int(function, code[j].tree_1) == value) {
                *matched = true;
                return j + 1;
            }
        } else if (code[j].kind == TYPE_ENDSWITCH) {
            return j + 1;
        }
    }
    return count;
}


// The run loop over a body, returning its result. The position and the
// instruction budget live in locals. Each handler ends with its
// own jump to the next instruction's handler (threaded dispatch), so every
// handler's jump learns its own successors. The budget lives in a register
// while the handlers run on their own; around anything that may run script
// code (calls in trees, actions, general evaluation) it is handed back to the
// shared counter and taken again after.
int32_t run_body(ScriptFunction *function, bool float_mode)
{
    // The activation lives in this frame, addressed from the stack pointer.
    ScriptActivation a;
    a.stop = false;
    a.result = 0;
    a.for_depth = 0;
    a.while_depth = 0;
    a.switch_marker = 0;
    // The function, the position, the end, the budget and the innermost for
    // loop stay in registers across the handlers' calls; the body's start and
    // the loop depth are read from memory where a handler needs them.
#define SCRIPT_CODE (function->instructions.data())
    ScriptInstruction *in = SCRIPT_CODE;
    ScriptInstruction *const end = in + function->instruction_count;
    int32_t &for_depth = a.for_depth;
    // The FOR instruction of the innermost running for loop, null when none.
    ScriptInstruction *loop_head = nullptr;
    // Counted down before the test: -1 means the slice is spent.
    int64_t budget = steps_left;
    static void *const by_kind[] = {
        &&op_other,     &&op_operation, &&op_condition, &&op_retour, &&op_action,   &&op_other,
        &&op_for,       &&op_next,      &&op_switch,    &&op_break,  &&op_other,    &&op_endswitch,
        &&op_else,      &&op_while,     &&op_endwhile,
    };
    static void *const handlers[] = {
        &&op_by_kind,   &&op_operation, &&op_condition, &&op_retour,    &&op_action, &&op_other,
        &&op_for,       &&op_next,      &&op_switch,    &&op_break,     &&op_other,  &&op_endswitch,
        &&op_else,      &&op_while,     &&op_endwhile,  &&op_assign_int, &&op_assign_float, &&op_for,
        &&op_for,       &&op_for,
    };
    static_assert(TYPE_ENDWHILE == 14, "one handler per instruction kind");
    static_assert(sizeof handlers / sizeof handlers[0] == SHAPE_COUNT, "one handler per shape");
// One instruction counts against the budget when it starts.
#define SCRIPT_DISPATCH()                                                                       \
    do {                                                                                         \
        if (in >= end)                                                                           \
            goto done;                                                                           \
        if (--budget < 0)                                                                        \
            goto slice_spent;                                                                    \
        goto *handlers[in->shape];                                                               \
    } while (0)
// Brackets code that may run script code or read the budget.
#define SCRIPT_SHARED(statement)                                                                \
    do {                                                                                         \
        steps_left = budget;                                                                     \
        statement;                                                                               \
        budget = steps_left;                                                                     \
    } while (0)
// A target outside the body ends the run.
#define SCRIPT_JUMP(target)                                                                     \
    do {                                                                                         \
        int32_t jump_to = (target);                                                              \
        ScriptInstruction *code = SCRIPT_CODE;                                                   \
        in = static_cast<uint32_t>(jump_to) < static_cast<uint32_t>(end - code) ? code + jump_to : end; \
    } while (0)
#define SCRIPT_IP() static_cast<int32_t>(in - SCRIPT_CODE)

    SCRIPT_DISPATCH();

slice_spent:
    steps_left = 0;
    if (!next_slice())
        goto done;
    budget = steps_left - 1;
    goto *handlers[in->shape];

op_by_kind:
    goto *by_kind[in->kind <= TYPE_ENDWHILE ? in->kind : 0];

op_assign_int: {
    int64_t exact;
    if (exact_value(function, in->tree_1, &exact))
        *in->int_variable = static_cast<int32_t>(exact);
    else
        SCRIPT_SHARED(*in->int_variable = script_truncate(eval_float(function, in->tree_1)));
    in++;
    SCRIPT_DISPATCH();
}

op_assign_float:
    SCRIPT_SHARED(*in->tree_3->float_ptr = eval_float(function, in->tree_1));
    in++;
    SCRIPT_DISPATCH();

op_operation:
    SCRIPT_SHARED(run_operation(function, *in));
    in++;
    SCRIPT_DISPATCH();

op_condition: {
    const ScriptOperandNode *condition = in->tree_1;
    bool holds;
    if (condition && condition->int_compare)
        holds = compare_ints(condition->int_compare, *condition->left->int_ptr, *condition->right->int_ptr);
    else
        SCRIPT_SHARED(holds = eval_condition(function, condition));
    if (holds)
        in++;
    else
        SCRIPT_JUMP(in->target);
    SCRIPT_DISPATCH();
}

op_retour:
    SCRIPT_SHARED(a.result = retour_value(function, in->code));
    a.stop = true;
    goto done;

op_action:
    SCRIPT_SHARED(run_action(function, *in, float_mode));
    in++;
    SCRIPT_DISPATCH();

op_for: {
    if (for_depth >= SCRIPT_FOR_DEPTH) {
        a.stop = true;  // only a damaged body gets here: the compiler bounds the nesting
        goto done;
    }
    a.for_while_depth[for_depth] = a.while_depth;
    a.for_stack[for_depth++] = SCRIPT_IP();
    bool holds;
    SCRIPT_SHARED(script_assign_int(in->tree_1, function, script_eval_int(function, in->tree_2));
                  holds = eval_condition(function, in->tree_3));
    if (holds) {
        loop_head = in;
        in++;
    } else {
        for_depth--;
        SCRIPT_JUMP(in->target);
    }
    SCRIPT_DISPATCH();
}

op_next:
    if (!loop_head) {
        in++;
    } else {
        // The loop stays on the stack while it goes round again.
        ScriptInstruction *head = loop_head;
        bool holds;
        int32_t *variable = head->int_variable;
        int32_t value;
        if (head->shape == SHAPE_FOR_INT_LIMIT && is_unit_step_exact(value = *variable)) {
            // A step of one keeps the value within 2^24, where the ints compare as the floats do.
            value += head->step;
            *variable = value;
            holds = head->loop_compare == 5 ? value < head->loop_limit
                                            : compare_holds(head->loop_compare, value, head->loop_limit);
        } else if (head->shape >= SHAPE_FOR_INT_COMPARE) {
            // The stepped value is compared as it is, not read back.
            int32_t stepped = step_int_by_one(variable, head->step);
            int32_t left = head->loop_left == variable ? stepped : *head->loop_left;
            int32_t right = head->loop_right == variable ? stepped : *head->loop_right;
            holds = head->loop_compare == 5 && script_is_exact(left) && script_is_exact(right)
                        ? left < right
                        : compare_ints(head->loop_compare, left, right);
        } else if (head->shape == SHAPE_FOR_INT) {
            step_int_by_one(head->tree_1->int_ptr, head->step);
            SCRIPT_SHARED(holds = eval_condition(function, head->tree_3));
        } else {
            SCRIPT_SHARED(add_to(function, head->tree_1, static_cast<float>(head->step));
                          holds = eval_condition(function, head->tree_3));
        }
        if (holds) {
            in = head + 1;
        } else {
            for_depth--;
            loop_head = for_depth > 0 ? SCRIPT_CODE + a.for_stack[for_depth - 1] : nullptr;
            in++;
        }
    }
    SCRIPT_DISPATCH();

op_switch: {
    bool matched;
    int32_t next;
    SCRIPT_SHARED(next = select_case(function, SCRIPT_IP(), &matched));
    if (matched)
        a.switch_marker = for_depth + 1;
    SCRIPT_JUMP(next);
    SCRIPT_DISPATCH();
}

op_break:
    if (a.switch_marker > for_depth) {
        a.switch_marker = 0;
        SCRIPT_JUMP(in->else_target);
    } else if (for_depth > 0) {
        for_depth--;
        loop_head = for_depth > 0 ? SCRIPT_CODE + a.for_stack[for_depth - 1] : nullptr;
        // While loops entered inside the for loop are left with it.
        a.while_depth = a.for_while_depth[for_depth];
        SCRIPT_JUMP(in->target);
    } else {
        in++;
    }
    SCRIPT_DISPATCH();

op_endswitch:
    a.switch_marker = 0;
    in++;
    SCRIPT_DISPATCH();

op_else:
    SCRIPT_JUMP(in->target);
    SCRIPT_DISPATCH();

op_while: {
    if (a.while_depth >= SCRIPT_WHILE_DEPTH) {
        a.stop = true;
        goto done;
    }
    a.while_stack[a.while_depth++] = SCRIPT_IP();
    bool holds;
    SCRIPT_SHARED(holds = eval_condition(function, in->tree_1));
    if (holds) {
        in++;
    } else {
        a.while_depth--;
        SCRIPT_JUMP(in->target);
    }
    SCRIPT_DISPATCH();
}

op_endwhile:
    if (a.while_depth == 0) {
        in++;
    } else {
        int32_t w = a.while_stack[a.while_depth - 1];
        bool holds;
        SCRIPT_SHARED(holds = eval_condition(function, SCRIPT_CODE[w].tree_1));
        if (holds) {
            SCRIPT_JUMP(w + 1);
        } else {
            a.while_depth--;
            in++;
        }
    }
    SCRIPT_DISPATCH();

op_other:
    in++;
    SCRIPT_DISPATCH();

#undef SCRIPT_IP
#undef SCRIPT_JUMP
#undef SCRIPT_CODE
#undef SCRIPT_SHARED
#undef SCRIPT_DISPATCH
done:
    // A stop on the budget counted one instruction too many.
    steps_left = budget < 0 ? 0 : budget;
    return a.result;
}

// The result of a script function's body: a body that starts by returning is
// evaluated without entering the run loop; the RETOUR still counts as one
// instruction.
inline int32_t run_script(ScriptFunction *function, bool float_mode)
{
    if (function->instruction_count > 0 && function->instructions[0].kind == TYPE_RETOUR) {
        if (steps_left <= 0 && !next_slice())
            return 0;
        steps_left--;
        return retour_value(function, function->instructions[0].code);
    }
    return run_body(function, float_mode);
}

RunResult run(ScriptFunction *function, void *this_record, bool float_mode)
{
    RunResult result{0, 0.0f};
    if (!function)
        return result;
    if (function->kind == 1) {
        int32_t value = function->native_int ? function->native_int(function->arguments) : 0;
        result = {value, static_cast<float>(value)};
    } else if (function->kind == 2) {
        float value = function->native_float ? function->native_float(function->arguments) : 0.0f;
        result = {script_float_to_int(value), value};
    } else if (call_depth >= SCRIPT_MAX_CALL_DEPTH) {
        call_depth_reached = true;
    } else {
        call_depth++;
        function->this_int = static_cast<int32_t *>(this_record);
        function->this_float = static_cast<float *>(this_record);
        function->this_base = this_record;
        if (function->local_count > 0)
            reinitialise_locals(function);
        int32_t value = run_script(function, float_mode);
        result = {value, static_cast<float>(value)};
        call_depth--;
    }
    forget_arguments(function);
    return result;
}

}  // namespace

// Calls in trees run here, next to the run loop, so the whole call takes no
// more than one step out of the evaluator: the callee of a call node gets its
// arguments bound and runs on the caller's THIS record.
static RunResult run_call_node(ScriptFunction *function, const ScriptOperandNode *node, bool float_mode)
{
    int32_t k = node->index;
    ScriptFunction *callee = k >= 0 && k < SCRIPT_MAX_FUNCTIONS ? function->function_table[k] : nullptr;
    if (!callee)
        return {0, 0.0f};
    script_bind_call_arguments(node->next, callee, function);
    return run(callee, function->this_base, float_mode);
}

float script_eval_call_float(ScriptFunction *function, const ScriptOperandNode *node)
{
    return run_call_node(function, node, true).float_result;
}

int32_t script_eval_call_int(ScriptFunction *function, const ScriptOperandNode *node)
{
    return run_call_node(function, node, false).int_result;
}

void script_choose_instruction_shape(ScriptInstruction *in)
{
    in->shape = in->kind <= TYPE_ENDWHILE ? in->kind : static_cast<uint8_t>(SHAPE_BY_KIND);
    if (in->kind == TYPE_OPERATION) {
        in->operation = decode_operation(in->text_b);
        if (in->operation == OP_ASSIGN && in->tree_1) {
            if (is_plain_float(in->tree_3))
                in->shape = SHAPE_ASSIGN_FLOAT;
            else if (is_plain_int(in->tree_3))
                in->shape = SHAPE_ASSIGN_INT;
            if (in->shape == SHAPE_ASSIGN_INT)
                in->int_variable = in->tree_3->int_ptr;
        }
    } else if (in->kind == TYPE_FOR && is_plain_int(in->tree_1) && (in->step == 1 || in->step == -1)) {
        const ScriptOperandNode *condition = in->tree_3;
        in->shape = SHAPE_FOR_INT;
        if (condition && condition->int_compare) {
            in->shape = SHAPE_FOR_INT_COMPARE;
            in->loop_compare = condition->int_compare;
            in->int_variable = in->tree_1->int_ptr;
            in->loop_left = condition->left->int_ptr;
            in->loop_right = condition->right->int_ptr;
            const ScriptOperandNode *right = condition->right;
            if (in->loop_left == in->int_variable && right->type == 12 && right->int_ptr == &right->index &&
                script_is_exact(right->index)) {
                in->shape = SHAPE_FOR_INT_LIMIT;
                in->loop_limit = right->index;
            }
        }
    }
}

int32_t script_run_function(ScriptFunction *function, void *this_record)
{
    return run(function, this_record, false).int_result;
}

int32_t script_call_function_int(ScriptFunction *function, void *this_record)
{
    return run(function, this_record, false).int_result;
}

float script_call_function_float(ScriptFunction *function, void *this_record)
{
    return run(function, this_record, true).float_result;
}

void script_set_instruction_limit(int64_t limit)
{
    steps_reserve = limit > 0 ? limit : INT64_MAX;
    steps_left = 0;
    stopped_by_quit = false;
    call_depth_reached = false;
    next_slice();
}

bool script_instruction_limit_reached()
{
    return steps_left <= 0 && steps_reserve <= 0 && !stopped_by_quit;
}

bool script_stopped_by_quit_request()
{
    return stopped_by_quit;
}

bool script_call_depth_reached()
{
    return call_depth_reached;
}
