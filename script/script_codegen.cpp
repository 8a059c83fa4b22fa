// Code generation at link time: every instruction text is encoded, operand
// trees are built and bound, and the jump targets of conditions, elses and
// loops are filled in.
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Writes an encoded text back into an instruction's text, whose buffer holds
// its text and grows for a longer one. The statement may be the old text.
void store_text(char **slot, const char *text, const char *statement)
{
    // A null text, which a failed condition encoding passes in, is stored as an empty string, so
    // the slot holds a valid string afterwards.
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    // A text that would not fit a SCRIPT_TEXT_SIZE buffer with its terminator is reported and
    // counted in script_generation_errors, and the slot is emptied instead of receiving a cut
    // expression.
    if (length > SCRIPT_TEXT_SIZE - 1) {
        script_report_error(statement, "expression too long...");
        script_generation_errors++;
        length = 0;
        text = "";
    }
    // The room in the slot is judged by the string it holds now, which can be less than was
    // allocated but never more. The new block is filled before the old one is freed, because text
    // may point into the old one.
    if (!*slot || std::strlen(*slot) < length) {
        char *grown = static_cast<char *>(std::malloc(length + 1));
        std::memcpy(grown, text, length + 1);
        std::free(*slot);
        *slot = grown;
        return;
    }
    // memmove rather than memcpy, since text may be the slot's own string.
    std::memmove(*slot, text, length + 1);
}

// Parses an already encoded text over its whole length and binds the result. The text must not be
// null. The caller keeps the tree in its instruction, and script_generate_code frees tree_1 and
// tree_3 before generating again.
ScriptOperandNode *bound_arith_tree(ScriptFunction *function, const char *text)
{
    ScriptOperandNode *tree = script_parse_arith_tree(function, text, 0, static_cast<int>(std::strlen(text)));
    script_bind_operand_tree(function, tree);
    return tree;
}

// Like bound_arith_tree, but a null text gives a null tree, which is how a condition that did not
// encode is marked.
ScriptOperandNode *bound_condition_tree(ScriptFunction *function, const char *text)
{
    if (!text)
        return nullptr;
    ScriptOperandNode *tree = script_parse_condition_tree(function, text, 0, static_cast<int>(std::strlen(text)));
    script_bind_operand_tree(function, tree);
    return tree;
}

const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

// Replaces an instruction text by its encoded form.
void encode_expression_in_place(ScriptFunction *function, char **slot)
{
    store_text(slot, script_encode_expression(function, text_or_empty(*slot)), *slot);
}

// The same for a condition; returns its bound tree, null when it did not encode.
ScriptOperandNode *encode_condition_in_place(ScriptFunction *function, char **slot)
{
    // The raw result is kept because store_text turns null into an empty string: after the store,
    // only this pointer still tells a failed condition from an encoded one.
    const char *condition = script_encode_condition(function, text_or_empty(*slot));
    store_text(slot, condition, *slot);
    return bound_condition_tree(function, condition ? *slot : nullptr);
}

// A plain substring search, so a variable "a" is also found inside "max". True therefore means
// "perhaps"; false means that no struct variable of these records is named.
bool text_names_struct_variable(const ScriptVariable *records, int count, const char *text)
{
    for (int i = 0; i < count; i++)
        if (records[i].struct_type >= 0 && records[i].name && std::strstr(text, records[i].name))
            return true;
    return false;
}

// Whether an expression can be vector valued at all: one of its operands must
// name a struct variable, so the text holds that name.
bool may_be_vector_expression(const ScriptFunction *function, const char *text)
{
    return text_names_struct_variable(function->locals, function->local_count, text) ||
           text_names_struct_variable(function->arguments, function->parameter_count, text) ||
           (function->program_globals &&
            text_names_struct_variable(function->program_globals, function->program_global_count, text));
}

// Encodes destination (text_a) and value (text_c) in one of three ways: a new block for a text
// variable, a vector assignment marked by vector_op, or an ordinary assignment with bound trees.
// The first two leave tree_1 and tree_3 null, as script_generate_code set them.
void generate_operation(ScriptFunction *function, ScriptInstruction &in)
{
    in.vector_op = 0;
    const char *destination = text_or_empty(in.text_a);
    const char *value = text_or_empty(in.text_c);
    // An indexed destination such as t[2] writes an element, not the variable itself, so it takes
    // the paths below even when t is a text.
    if (script_is_text_variable(function, destination) && !std::strchr(destination, '[')) {
        const char *size = script_paren_text(value);
        char size_text[SCRIPT_TEXT_SIZE];
        script_copy_text(size_text, sizeof size_text, size ? size : "");
        store_text(&in.text_a, script_encode_expression(function, destination), destination);
        if (!size) {
            // A text variable is only ever given a new block of a computed size.
            script_report_error(value, "syntax error...");
            script_generation_errors++;
            store_text(&in.text_c, "", value);
            return;
        }
        char allocation[SCRIPT_TEXT_SIZE * 2];
        std::snprintf(allocation, sizeof allocation, "malloc(%s)", script_encode_expression(function, size_text));
        store_text(&in.text_c, allocation, value);
        return;
    }
    // The name search comes first as a cheap filter; script_is_vector_expression makes the
    // decision for the expressions that pass it.
    if (may_be_vector_expression(function, value) && script_is_vector_expression(function, value)) {
        in.vector_op = 1;
        store_text(&in.text_a, script_encode_expression(function, destination), destination);
        store_text(&in.text_c, script_encode_expression(function, value), value);
        return;
    }
    store_text(&in.text_a, script_encode_expression(function, destination), destination);
    if (value[0])
        store_text(&in.text_c, script_encode_expression(function, value), value);
    // The trees are parsed from the stored, encoded texts, so this has to follow both stores.
    // tree_1 is the value, tree_3 the destination.
    in.tree_1 = bound_arith_tree(function, text_or_empty(in.text_c));
    in.tree_3 = bound_arith_tree(function, in.text_a);
}

// Resolves a call statement in a fixed order: script function, memory built-in, object method. A
// script function thus wins over a built-in of the same name. Each form is written back to text_b;
// the script function also gets a call tree.
void generate_action(ScriptFunction *function, ScriptInstruction &in)
{
    char statement[SCRIPT_TEXT_SIZE];
    script_copy_text(statement, sizeof statement, text_or_empty(in.text_b));
    script_strip_whitespace_unquoted(statement);
    char name[SCRIPT_TEXT_SIZE];
    script_copy_text(name, sizeof name, statement);
    // Without a "(" the whole statement is taken as the name.
    name[std::strcspn(name, "(")] = '\0';
    const char *inside = script_paren_text(statement);
    char arguments[SCRIPT_TEXT_SIZE];
    script_copy_text(arguments, sizeof arguments, inside ? inside : "");

    int k = script_find_function(function, name);
    if (k >= 0) {
        char code[SCRIPT_TEXT_SIZE * 2];
        const char *encoded = script_encode_argument_list(arguments, function);
        // "F" <k> "(" arguments ")"; an argument list holds at most 255 characters.
        code[0] = 'F';
        // The index takes code[1] and code[2], so "(" stands at 3 and the arguments start at 4.
        // With 5 characters of arguments, ")" lands at 9 and the terminator at 10.
        script_write_callee_index(code + 1, k);
        code[3] = '(';
        size_t n = std::strlen(encoded);
        std::memcpy(code + 4, encoded, n);
        code[4 + n] = ')';
        code[5 + n] = '\0';
        store_text(&in.text_b, code, statement);
        // The call node is built by hand from the index k, and its arguments hang from next,
        // parsed against the callee's own record.
        ScriptOperandNode *call = script_new_operand_node();
        call->type = 11;
        call->index = k;
        call->next = script_parse_call_arguments(encoded, function, script_function_at(function, k));
        in.tree_1 = call;
        return;
    }
    int builtin = script_memory_builtin_kind(name);
    if (builtin >= 0) {
        char code[SCRIPT_TEXT_SIZE * 2];
        // The kind number follows the X directly: kind 3 gives "X3(" and then the encoded
        // arguments.
        std::snprintf(code, sizeof code, "X%d(%s)", builtin, script_encode_argument_list(arguments, function));
        store_text(&in.text_b, code, statement);
        return;
    }
    const char *method = script_encode_object_call(function, statement);
    if (method) {
        store_text(&in.text_b, method, statement);
        return;
    }
    // A call of nothing would leave source text where the interpreter reads
    // encoded forms: the link fails.
    script_report_error(statement, "unknown use of function...");
    script_generation_errors++;
    store_text(&in.text_b, statement, statement);
}

// Index just after the instruction that closes the block opened at i.
int16_t scan_target(const ScriptFunction *function, int i, uint8_t opens, uint8_t closes, int16_t *else_target)
{
    // Depth counts nested blocks of the same kind, so an inner block's end or else is passed over.
    // With a condition at 2, its else at 4 and its end at 6, the result is 7 and else_target
    // becomes 5. A block that is never closed gives instruction_count, just past the last
    // instruction.
    int depth = 1;
    for (int j = i + 1; j < function->instruction_count; j++) {
        uint8_t kind = function->instructions[j].kind;
        if (kind == opens)
            depth++;
        else if (kind == closes && --depth == 0)
            return static_cast<int16_t>(j + 1);
        else if (else_target && kind == TYPE_ELSE && depth == 1)
            *else_target = static_cast<int16_t>(j + 1);
    }
    return static_cast<int16_t>(function->instruction_count);
}

void generate_instruction(ScriptFunction *function, int i)
{
    ScriptInstruction &in = function->instructions[i];
    switch (in.kind) {
    case TYPE_OPERATION:
        generate_operation(function, in);
        break;
    case TYPE_CONDITION: {
        in.tree_1 = encode_condition_in_place(function, &in.text_b);
        in.else_target = -1;
        in.target = scan_target(function, i, TYPE_CONDITION, TYPE_FINCONDITION, &in.else_target);
        // With an else, a false condition goes to the instruction after it, 5 in the example of
        // scan_target, instead of past the block.
        if (in.else_target != -1)
            in.target = in.else_target;
        break;
    }
    case TYPE_RETOUR:
        encode_expression_in_place(function, &in.text_c);
        break;
    case TYPE_ACTION:
        generate_action(function, in);
        break;
    case TYPE_FOR: {
        // Here condition serves twice: as the text to store and, after the store, as the sign of
        // whether tree_3 is to be built.
        const char *condition = script_encode_condition(function, text_or_empty(in.text_d));
        store_text(&in.text_d, condition, in.text_d);
        encode_expression_in_place(function, &in.text_c);
        encode_expression_in_place(function, &in.text_b);
        in.tree_1 = bound_arith_tree(function, in.text_b);
        // tree_2 is released here because script_generate_code frees only tree_1 and tree_3 before
        // each instruction.
        script_free_operand_tree(in.tree_2);
        in.tree_2 = bound_arith_tree(function, in.text_c);
        in.tree_3 = bound_condition_tree(function, condition ? in.text_d : nullptr);
        // A text_a that starts with "+" counts up; anything else, a missing text included, counts
        // down.
        in.step = static_cast<int16_t>(in.text_a && in.text_a[0] == '+' ? 1 : -1);
        in.target = scan_target(function, i, TYPE_FOR, TYPE_NEXT, nullptr);
        break;
    }
    case TYPE_NEXT:
        encode_expression_in_place(function, &in.text_b);
        break;
    case TYPE_SWITCH:
    case TYPE_CASE:
        encode_expression_in_place(function, &in.text_b);
        in.tree_1 = bound_arith_tree(function, in.text_b);
        break;
    case TYPE_ELSE:
        // The scan starts inside the else's own condition, at depth 1, so it finds the end of that
        // condition and skips whole conditions nested in the else part.
        in.target = scan_target(function, i, TYPE_CONDITION, TYPE_FINCONDITION, nullptr);
        break;
    case TYPE_WHILE: {
        in.tree_1 = encode_condition_in_place(function, &in.text_b);
        in.target = scan_target(function, i, TYPE_WHILE, TYPE_ENDWHILE, nullptr);
        break;
    }
    default:
        break;
    }
}

}  // namespace

// Replaces each quoted character by its decimal code, in place: 'A' becomes 65, and both '' and
// '\0' become 0. A code has at most three digits and a literal with a character at least three
// bytes, so the text never grows and fits back where it was.
void script_expand_char_literals(char *text)
{
    // Without a quote the text is kept as it is (instruction texts fit their buffer).
    const char *quote = std::strchr(text, '\'');
    if (!quote && std::strlen(text) < SCRIPT_TEXT_SIZE)
        return;
    char out[SCRIPT_TEXT_SIZE * 2];
    int n = 0;
    const char *p = text;
    while (*p && n < static_cast<int>(sizeof out) - 16) {
        // A quote without a partner is copied as an ordinary character.
        const char *close = *p == '\'' ? std::strchr(p + 1, '\'') : nullptr;
        if (!close) {
            out[n++] = *p++;
            continue;
        }
        // Read as unsigned, so bytes above 127 give 128 to 255 and not negative numbers.
        int code = static_cast<unsigned char>(p[1]);
        if (close == p + 1 || (close - p == 3 && p[1] == '\\' && p[2] == '0'))
            code = 0;
        n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%d", code);
        p = close + 1;
    }
    if (n > SCRIPT_TEXT_SIZE - 1)
        n = SCRIPT_TEXT_SIZE - 1;
    out[n] = '\0';
    std::memcpy(text, out, static_cast<size_t>(n) + 1);
}

// Works on functions of kind 0 and leaves others untouched. It can run again on the same function:
// old trees are freed first, and texts are rewritten in their slots.
void script_generate_code(ScriptFunction *function)
{
    if (function->kind != 0)
        return;
    script_reset_scratch_pool();
    if (function->instruction_count == 0)
        return;
    script_diagnostic_line = function->instruction_lines[0];
    for (int i = 0; i < function->instruction_count; i++) {
        ScriptInstruction &in = function->instructions[i];
        // Set before any text is encoded, so script_report_error names the source line of this
        // instruction.
        script_diagnostic_line = function->instruction_lines[static_cast<size_t>(i)];
        script_free_operand_tree(in.tree_1);
        script_free_operand_tree(in.tree_3);
        in.tree_1 = in.tree_3 = nullptr;
        for (char *text : {in.text_a, in.text_b, in.text_c})
            if (text && text[0])
                script_expand_char_literals(text);
        script_free_scratch_buffers();
        generate_instruction(function, i);
    }
    // A second pass, so that preparation starts once every instruction has its encoded texts,
    // trees and jump targets.
    for (ScriptInstruction &in : function->instructions)
        script_prepare_instruction(function, &in);
}
