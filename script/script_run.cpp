// The interpreter: one loop for script functions and natives, entered as
// script_run_function (call statements of the hosts), script_call_function_int
// (int expressions) and script_call_function_float (float and vector
// expressions). A run owns its position, loop stacks, switch marker and result;
// locals and arguments live in the function record and are shared by every
// run of the function.
#include <climits>

#include "script/script_access.h"
#include "script/script_actions.h"
#include "script/script_text_code.h"

namespace {

// Instructions left before every run stops; INT64_MAX when unbounded.
int64_t steps_left = INT64_MAX;
int call_depth = 0;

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

// The tree evaluators with the node's specialised evaluator called in place.
inline float eval_float(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (node && node->float_fn)
        return node->float_fn(function, node);
    return script_eval_float(function, node);
}

inline bool eval_condition(ScriptFunction *function, const ScriptOperandNode *node)
{
    if (node && node->condition_fn)
        return node->condition_fn(function, node);
    return script_eval_condition(function, node);
}

// Plain int and float variables are written in place; every other destination
// goes through the general assignment.
inline void assign_float(ScriptFunction *function, const ScriptOperandNode *destination, float value)
{
    if (destination) {
        if (destination->float_ptr && destination->type >= 15 && destination->type <= 18) {
            *destination->float_ptr = value;
            return;
        }
        if (destination->int_ptr && destination->type >= 6 && destination->type <= 9) {
            *destination->int_ptr = script_truncate(value);
            return;
        }
    }
    script_assign_float(destination, function, value);
}

inline void add_to(ScriptFunction *function, const ScriptOperandNode *destination, float addend)
{
    if (destination) {
        if (destination->float_ptr && destination->type >= 15 && destination->type <= 18) {
            *destination->float_ptr += addend;
            return;
        }
        if (destination->int_ptr && destination->type >= 6 && destination->type <= 9) {
            int32_t value = *destination->int_ptr;
            // A step of one on an int below 2^24 in magnitude is exact in floats.
            if ((addend == 1.0f || addend == -1.0f) && static_cast<uint32_t>(value) + 16777215u <= 33554430u)
                *destination->int_ptr = value + static_cast<int32_t>(addend);
            else
                *destination->int_ptr = script_truncate(static_cast<float>(value) + addend);
            return;
        }
    }
    script_add_assign(destination, function, addend);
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
        script_reset_arguments(callee);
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
// first ENDSWITCH; the scan is flat, so switches do not nest.
int32_t select_case(ScriptFunction *function, int32_t i, ScriptActivation *a)
{
    const ScriptInstruction *code = function->instructions.data();
    int32_t count = function->instruction_count;
    int32_t value = script_eval_int(function, code[i].tree_1);
    for (int32_t j = i + 1; j < count; j++) {
        if (code[j].kind == TYPE_CASE) {
            if (script_eval_int(function, code[j].tree_1) == value) {
                a->switch_marker = a->for_depth + 1;
                return j + 1;
            }
        } else if (code[j].kind == TYPE_ENDSWITCH) {
            return j + 1;
        }
    }
    return count;
}

void execute_body(ScriptFunction *function, ScriptActivation *a, bool float_mode)
{
    ScriptInstruction *code = function->instructions.data();
    const uint32_t count = static_cast<uint32_t>(function->instruction_count);
    while (!a->stop && static_cast<uint32_t>(a->ip) < count) {
        if (steps_left <= 0)
            break;
        steps_left--;
        int32_t ip = a->ip;
        ScriptInstruction &in = code[ip];
        switch (in.kind) {
        case TYPE_OPERATION:
            run_operation(function, in);
            a->ip = ip + 1;
            break;
        case TYPE_CONDITION:
            a->ip = eval_condition(function, in.tree_1) ? ip + 1 : in.target;
            break;
        case TYPE_RETOUR:
            a->result = in.code ? script_text_int(function, in.code, in.code->root) : 0;
            a->stop = true;
            break;
        case TYPE_ACTION:
            run_action(function, in, float_mode);
            a->ip = ip + 1;
            break;
        case TYPE_FOR:
            if (a->for_depth >= SCRIPT_FOR_DEPTH) {
                a->stop = true;  // only a damaged body gets here: the compiler bounds the nesting
                break;
            }
            a->for_while_depth[a->for_depth] = a->while_depth;
            a->for_stack[a->for_depth++] = ip;
            script_assign_int(in.tree_1, function, script_eval_int(function, in.tree_2));
            if (eval_condition(function, in.tree_3)) {
                a->ip = ip + 1;
            } else {
                a->for_depth--;
                a->ip = in.target;
            }
            break;
        case TYPE_NEXT: {
            if (a->for_depth == 0) {
                a->ip = ip + 1;
                break;
            }
            int32_t h = a->for_stack[--a->for_depth];
            const ScriptInstruction &head = code[h];
            add_to(function, head.tree_1, static_cast<float>(head.step));
            if (eval_condition(function, head.tree_3)) {
                a->for_depth++;
                a->ip = h + 1;
            } else {
                a->ip = ip + 1;
            }
            break;
        }
        case TYPE_SWITCH:
            a->ip = select_case(function, ip, a);
            break;
        case TYPE_BREAK:
            if (a->switch_marker > a->for_depth) {
                a->switch_marker = 0;
                a->ip = in.else_target;
            } else if (a->for_depth > 0) {
                a->for_depth--;
                // While loops entered inside the for loop are left with it.
                a->while_depth = a->for_while_depth[a->for_depth];
                a->ip = in.target;
            } else {
                a->ip = ip + 1;
            }
            break;
        case TYPE_ENDSWITCH:
            a->switch_marker = 0;
            a->ip = ip + 1;
            break;
        case TYPE_ELSE:
            a->ip = in.target;
            break;
        case TYPE_WHILE:
            if (a->while_depth >= SCRIPT_WHILE_DEPTH) {
                a->stop = true;
                break;
            }
            a->while_stack[a->while_depth++] = ip;
            if (eval_condition(function, in.tree_1)) {
                a->ip = ip + 1;
            } else {
                a->while_depth--;
                a->ip = in.target;
            }
            break;
        case TYPE_ENDWHILE: {
            if (a->while_depth == 0) {
                a->ip = ip + 1;
                break;
            }
            int32_t w = a->while_stack[--a->while_depth];
            if (eval_condition(function, code[w].tree_1)) {
                a->while_depth++;
                a->ip = w + 1;
            } else {
                a->ip = ip + 1;
            }
            break;
        }
        default:
            a->ip = ip + 1;
            break;
        }
    }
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
    } else if (call_depth < SCRIPT_MAX_CALL_DEPTH) {
        call_depth++;
        function->this_int = static_cast<int32_t *>(this_record);
        function->this_float = static_cast<float *>(this_record);
        function->this_base = this_record;
        reinitialise_locals(function);
        ScriptActivation a;
        a.ip = 0;
        a.stop = false;
        a.result = 0;
        a.for_depth = 0;
        a.while_depth = 0;
        a.switch_marker = 0;
        execute_body(function, &a, float_mode);
        result = {a.result, static_cast<float>(a.result)};
        call_depth--;
    }
    forget_arguments(function);
    return result;
}

}  // namespace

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
    steps_left = limit > 0 ? limit : INT64_MAX;
}

bool script_instruction_limit_reached()
{
    return steps_left <= 0;
}
