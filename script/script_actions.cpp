// Vector and matrix values, vector and pointer assignments, the memory
// built-ins and the object actions (matrix members, vector Zero and Init, hash
// Load), and the parsing of instruction texts into their cached forms.
#include "script/script_actions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/matrix.h"
#include "script/script_access.h"
#include "script/script_text_code.h"

namespace {

const int MAX_ACTION_ARGS = 16;

// The record a memory built-in, a pointer assignment or a hash names: a
// global or a local, never an argument record (those never own a block).
ScriptVariable *owning_record(ScriptFunction *function, char prefix, int32_t index)
{
    if (prefix != 'G' && prefix != 'V')
        return nullptr;
    return script_record(function, prefix, index);
}

void replace_block(ScriptVariable *variable, char *block, int32_t size)
{
    std::free(variable->data);
    variable->data = block;
    variable->data_size = block ? size : 0;
}

// A zeroed block of size bytes; null for a size outside 0 to SCRIPT_MAX_BLOCK.
char *new_block(int32_t size)
{
    if (size < 0 || size > SCRIPT_MAX_BLOCK)
        return nullptr;
    return static_cast<char *>(std::calloc(static_cast<size_t>(size > 0 ? size : 1), 1));
}

int32_t arg_int(ScriptFunction *function, const ScriptTextCode *code, int i)
{
    if (i >= code->arg_count)
        return 0;
    return script_text_int(function, code, code->args[static_cast<size_t>(code->arg_list + i)].expr);
}

ScriptVariable *arg_record(ScriptFunction *function, const ScriptTextCode *code, int i)
{
    if (i >= code->arg_count)
        return nullptr;
    const ScriptTextArg &arg = code->args[static_cast<size_t>(code->arg_list + i)];
    return owning_record(function, arg.prefix, arg.index);
}

int float_args(ScriptFunction *function, const ScriptTextCode *code, float *values)
{
    int n = 0;
    for (; n < code->arg_count && n < MAX_ACTION_ARGS; n++)
        values[n] = script_text_float(function, code, code->args[static_cast<size_t>(code->arg_list + n)].expr);
    return n;
}

// Stores value into member k of the action's variable.
void store_member(ScriptFunction *function, const ScriptTextCode *code, int k, float value)
{
    if (code->target < 0)
        return;
    ScriptTextNode node = code->nodes[static_cast<size_t>(code->target)];
    node.has_member = true;
    node.member = k;
    node.member_index_expr = -1;
    script_text_store_node(function, code, node, true, 0, value);
}

bool matrix_words(int selector, float a, float b, float c, float *w)
{
    static const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(w, IDENTITY, sizeof IDENTITY);
    switch (selector) {
    case 0:
        return true;
    case 1: {
        float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        float cc = std::cos(c), sc = std::sin(c);
        const float r[16] = {cc * cb, -sc * cb, sb, 0,
                             sc * ca + cc * sb * sa, cc * ca - sc * sb * sa, -cb * sa, 0,
                             sc * sa - cc * sb * ca, cc * sa + sc * sb * ca, cb * ca, 0,
                             0, 0, 0, 1};
        std::memcpy(w, r, sizeof r);
        return true;
    }
    case 2:
        w[12] = a;
        w[13] = b;
        w[14] = c;
        return true;
    case 3:
        std::memset(w, 0, 16 * sizeof(float));
        w[0] = a;
        w[5] = b;
        w[10] = c;
        w[15] = 1;
        return true;
    case 4:
    case 5:
    case 6: {
        Matrix4 m;
        mat4_identity(&m);
        mat4_align_dir_c(&m, 0, 0, 0, a, b, c);
        std::memcpy(w, m.m, sizeof m.m);
        return true;
    }
    }
    return false;
}

// Writes a vector's x, y, z (or a matrix's 16 words) into element e of a
// variable's float storage, within its bounds.
void write_element(ScriptFunction *function, ScriptVariable *variable, int32_t element, const ScriptValue &value)
{
    float *storage = variable->float_data;
    int64_t words = 0;
    int64_t start = 0;
    if (variable->kind == SCRIPT_VAR_STRUCT) {
        const ScriptStructType *type = script_struct_type_of(function, variable);
        int32_t per = type ? script_struct_words(type) : 0;
        if (per <= 0 || element < 0 || element >= script_struct_elements(variable))
            return;
        start = static_cast<int64_t>(element) * per;
        words = per;
    } else if (variable->kind == SCRIPT_VAR_FLOAT_ARRAY) {
        words = variable->element_count;
    }
    if (!storage)
        return;
    if (value.kind == 1) {
        if (words >= 16)
            for (int k = 0; k < 16; k++)
                script_put_float(storage + start + k, value.m[k]);
        return;
    }
    const float xyz[3] = {value.x, value.y, value.z};
    for (int k = 0; k < 3 && k < words; k++)
        script_put_float(storage + start + k, xyz[k]);
}

}  // namespace

// ---- Values ----

void script_value_set_matrix(ScriptValue *value, const float *m)
{
    *value = ScriptValue{};
    value->kind = 1;
    std::memcpy(value->m, m, sizeof value->m);
}

void script_value_multiply(ScriptValue *out, const ScriptValue *left, const ScriptValue *right)
{
    ScriptValue r{};
    const float *L = left->m;
    const float *R = right->m;
    if (left->kind == 1 && right->kind == 1) {
        r.kind = 1;
        for (int row = 0; row < 4; row++)
            for (int col = 0; col < 4; col++) {
                float sum = 0;
                for (int k = 0; k < 4; k++)
                    sum += L[row * 4 + k] * R[k * 4 + col];
                r.m[row * 4 + col] = sum;
            }
    } else if (left->kind == 0 && right->kind == 1) {
        float x = left->x, y = left->y, z = left->z;
        r.x = x * R[0] + y * R[4] + z * R[8] + R[12];
        r.y = x * R[1] + y * R[5] + z * R[9] + R[13];
        r.z = x * R[2] + y * R[6] + z * R[10] + R[14];
    } else if (left->kind == 1 && right->kind == 0) {
        float x = right->x, y = right->y, z = right->z;
        r.x = L[0] * x + L[1] * y + L[2] * z + L[3];
        r.y = L[4] * x + L[5] * y + L[6] * z + L[7];
        r.z = L[8] * x + L[9] * y + L[10] * z + L[11];
    } else if (left->kind == 2 && right->kind == 0) {
        r.x = left->scalar * right->x;
        r.y = left->scalar * right->y;
        r.z = left->scalar * right->z;
    } else if (left->kind == 0 && right->kind == 2) {
        r.x = left->x * right->scalar;
        r.y = left->y * right->scalar;
        r.z = left->z * right->scalar;
    } else if (left->kind == 2 && right->kind == 2) {
        r.kind = 2;
        r.scalar = left->scalar * right->scalar;
    } else if (left->kind == 2 || right->kind == 2) {
        // A matrix scaled by a scalar, on either side.
        const ScriptValue *matrix = left->kind == 1 ? left : right;
        float s = left->kind == 2 ? left->scalar : right->scalar;
        r.kind = 1;
        for (int k = 0; k < 16; k++)
            r.m[k] = matrix->m[k] * s;
    }
    // A product of two vectors has no value: the zero vector.
    *out = r;
}

// ---- Assignments ----

void script_run_vector_assignment(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code || code->target < 0)
        return;
    ScriptValue value;
    script_text_vector(function, code, code->root, &value);
    const ScriptTextNode &target = code->nodes[static_cast<size_t>(code->target)];
    ScriptVariable *variable = target.op == TX_VAR ? script_record(function, target.letter, target.index) : nullptr;
    if (value.kind == 2) {
        if (variable && !target.has_member) {
            variable->float_value = value.scalar;
            variable->int_value = script_float_to_int(value.scalar);
        } else {
            script_text_store_node(function, code, target, true, 0, value.scalar);
        }
        return;
    }
    if (!variable)
        return;
    int32_t element = 0;
    if (target.indexed && target.index_expr >= 0)
        element = script_text_int(function, code, target.index_expr);
    write_element(function, variable, element, value);
}

void script_run_pointer_assignment(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code || code->target < 0)
        return;
    const ScriptTextNode &target = code->nodes[static_cast<size_t>(code->target)];
    int32_t size = code->root >= 0 ? script_text_int(function, code, code->root) : -1;
    ScriptVariable *variable = owning_record(function, target.letter, target.index);
    if (!variable || target.op != TX_VAR)
        return;
    // The block it replaces is released; a size the engine refuses leaves no block.
    replace_block(variable, code->root >= 0 ? new_block(size) : nullptr, size);
}

char *script_eval_malloc(ScriptFunction *function, const char *text, int start, int length, int32_t *size)
{
    *size = 0;
    if (length <= 5 || std::strncmp(text + start, "malloc", 6) != 0)
        return nullptr;
    int32_t n = script_eval_int_text(function, text, start + 6, length - 6);
    char *block = new_block(n);
    if (block)
        *size = n;
    return block;
}

// ---- Memory built-ins ----

void script_run_memory_code(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code)
        return;
    switch (code->selector) {
    case 0: {  // memset(v, value, n): at most the block's size
        ScriptVariable *v = arg_record(function, code, 0);
        if (!v || !v->data)
            return;
        int32_t value = arg_int(function, code, 1);
        int32_t n = arg_int(function, code, 2);
        if (n > v->data_size)
            n = v->data_size;
        if (n > 0)
            std::memset(v->data, value & 0xFF, static_cast<size_t>(n));
        break;
    }
    case 1: {  // memcpy(d, s, n): at most the smaller block's size
        ScriptVariable *d = arg_record(function, code, 0);
        ScriptVariable *s = arg_record(function, code, 1);
        if (!d || !s || !d->data || !s->data)
            return;
        int32_t n = arg_int(function, code, 2);
        if (n > d->data_size)
            n = d->data_size;
        if (n > s->data_size)
            n = s->data_size;
        if (n > 0)
            std::memmove(d->data, s->data, static_cast<size_t>(n));
        break;
    }
    case 2: {  // free(v)
        ScriptVariable *v = arg_record(function, code, 0);
        if (v && v->data)
            replace_block(v, nullptr, 0);
        break;
    }
    case 3: {  // alloc(v, n): a new zeroed block in place of the old one
        ScriptVariable *v = arg_record(function, code, 0);
        if (!v)
            return;
        int32_t n = arg_int(function, code, 1);
        char *block = new_block(n);
        if (block)
            replace_block(v, block, n);
        break;
    }
    default:
        break;
    }
}

void script_run_memory_builtin(ScriptFunction *function, int kind, const char *arguments)
{
    char text[SCRIPT_TEXT_SIZE + 3];
    std::snprintf(text, sizeof text, "X%c%s", '0' + (kind & 7), arguments ? arguments : "");
    ScriptInstruction in{};
    in.kind = TYPE_ACTION;
    in.text_b = text;
    script_prepare_instruction(function, &in);
    script_run_memory_code(function, in.code);
    script_text_code_free(in.code);
}

// ---- Object actions ----

void script_run_matrix_action(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code)
        return;
    float v[MAX_ACTION_ARGS] = {};
    float_args(function, code, v);
    float w[16];
    if (!matrix_words(code->selector, v[0], v[1], v[2], w))
        return;
    for (int k = 0; k < 16; k++)
        store_member(function, code, k, w[k]);
}

void script_run_vector_action(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code)
        return;
    float v[MAX_ACTION_ARGS] = {};
    float_args(function, code, v);
    if (code->selector == 0) {
        for (int k = 0; k < 3; k++)
            store_member(function, code, k, 0.0f);
    } else if (code->selector == 1) {
        for (int k = 0; k < 3; k++)
            store_member(function, code, k, v[k]);
    }
}

void script_run_hash_action(ScriptFunction *function, const ScriptTextCode *code)
{
    if (!code)
        return;
    int32_t first = arg_int(function, code, 0);
    for (int i = 1; i < code->arg_count; i++)
        arg_int(function, code, i);
    if (code->selector != 0 || code->arg_count == 0 || code->target < 0)
        return;
    const ScriptTextNode &target = code->nodes[static_cast<size_t>(code->target)];
    if (ScriptVariable *hash = owning_record(function, target.letter, target.index))
        hash->initial_int = first;
}

// ---- Cached forms of instruction texts ----

namespace {

// The "(" that opens the group closed by the last character.
int last_group_open(const char *text, int end)
{
    if (end < 1 || text[end - 1] != ')')
        return -1;
    int depth = 0;
    for (int i = end - 1; i >= 0; i--) {
        if (text[i] == ')')
            depth++;
        else if (text[i] == '(' && --depth == 0)
            return i;
    }
    return -1;
}

void prepare_action(ScriptTextCode *code, const char *text)
{
    int length = static_cast<int>(std::strlen(text));
    switch (text[0]) {
    case 'F':
        code->callee = length >= 3 ? script_read_callee_index(text + 1) : -1;
        break;
    case 'X': {
        code->selector = length >= 2 ? text[1] - '0' : -1;
        if (length < 3 || text[2] != '(')
            break;
        int close = script_find_matching_paren(text, 2, length);
        if (close < 0)
            close = length;
        script_parse_text_args(code, text, 3, close - 3, MAX_ACTION_ARGS, &code->arg_list, &code->arg_count);
        break;
    }
    case 'M':
    case 'N':
    case 'H': {
        code->selector = length >= 2 ? static_cast<unsigned char>(text[1]) - 128 : -1;
        int open = last_group_open(text, length);
        if (length < 3 || open < 3)
            break;
        code->target = script_parse_text_operand(code, text, 3, open - 3);
        script_parse_text_args(code, text, open + 1, length - 1 - (open + 1), MAX_ACTION_ARGS, &code->arg_list,
                               &code->arg_count);
        break;
    }
    }
}

void prepare_operation(ScriptTextCode *code, const ScriptInstruction &in)
{
    const char *destination = in.text_a ? in.text_a : "";
    const char *value = in.text_c ? in.text_c : "";
    int length = static_cast<int>(std::strlen(value));
    code->target = script_parse_text_operand(code, destination, 0, static_cast<int>(std::strlen(destination)));
    if (in.vector_op)
        code->root = script_parse_text_vector(code, value, 0, length);
    else if (length > 5 && std::strncmp(value, "malloc", 6) == 0)
        code->root = script_parse_text_expr(code, value, 6, length - 6);
}

// BREAK: target after the first NEXT, else_target after the first ENDSWITCH
// that follow it (the end of the body when there is none).
void prepare_break(ScriptFunction *function, ScriptInstruction *in, int32_t i)
{
    int32_t count = function->instruction_count;
    in->target = static_cast<int16_t>(count);
    in->else_target = static_cast<int16_t>(count);
    bool next_found = false, end_found = false;
    for (int32_t j = i + 1; j < count && !(next_found && end_found); j++) {
        uint8_t kind = function->instructions[static_cast<size_t>(j)].kind;
        if (kind == TYPE_NEXT && !next_found) {
            in->target = static_cast<int16_t>(j + 1);
            next_found = true;
        } else if (kind == TYPE_ENDSWITCH && !end_found) {
            in->else_target = static_cast<int16_t>(j + 1);
            end_found = true;
        }
    }
}

}  // namespace

void script_prepare_instruction(ScriptFunction *function, ScriptInstruction *in)
{
    script_text_code_free(in->code);
    in->code = nullptr;
    switch (in->kind) {
    case TYPE_RETOUR: {
        const char *text = in->text_c ? in->text_c : "";
        in->code = new ScriptTextCode();
        in->code->root = script_parse_text_expr(in->code, text, 0, static_cast<int>(std::strlen(text)));
        break;
    }
    case TYPE_OPERATION:
        if (in->text_b && in->text_b[0] == '=' && !in->tree_1) {
            in->code = new ScriptTextCode();
            prepare_operation(in->code, *in);
        }
        break;
    case TYPE_ACTION:
        if (in->text_b) {
            in->code = new ScriptTextCode();
            prepare_action(in->code, in->text_b);
        }
        break;
    case TYPE_BREAK: {
        const ScriptInstruction *first = function->instructions.data();
        if (in >= first && in < first + function->instruction_count)
            prepare_break(function, in, static_cast<int32_t>(in - first));
        break;
    }
    default:
        break;
    }
    if (in->code)
        for (ScriptTextNode &node : in->code->nodes)
            if (node.op == TX_VAR)
                node.record = script_record(function, node.letter, node.index);
    if (in->kind == TYPE_RETOUR && in->code)
        script_choose_text_int_evaluators(in->code, in->code->root);
    script_choose_instruction_shape(in);
}
