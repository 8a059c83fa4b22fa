// Compiling expressions: the additive level, the product-level operators, then
// intrinsics, macro calls and plain operands.
//
// Expressions split at their leftmost top-level operator. Sums are evaluated
// from left to right; "/", "*", "|", "^", "*4" and "*3" share one precedence
// and group to the right.
#include "effects/fx_expression.h"

#include <cstring>
#include <string>

#include "base/text_helpers.h"
#include "effects/fx_intrinsics.h"
#include "effects/fx_operand.h"
#include "effects/fx_operand_text.h"
#include "effects/fx_statements.h"
#include "effects/fx_tables.h"

namespace {

bool balanced(const std::string &text) { return text_check_nesting(text.c_str()); }

// True when the whole text is one parenthesised group.
bool is_wrapped(const char *text) {
    size_t n = strlen(text);
    if (n < 2 || text[0] != '(' || text[n - 1] != ')') return false;
    int depth = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] == '(') depth++;
        // The first return to depth 0 decides: in "(a+b)" it falls on the last character, while in
        // "(a)+(b)" it falls on index 2 of 6, so the outer parentheses are not a pair.
        if (text[i] == ')' && --depth == 0) return i == n - 1;
    }
    return false;
}

// The source form of a value compiled into a temporary destination.
const char *value_source(EffectCompiler *ctx, const char *value, const char *temp) {
    // Compared as text, since an equal name may come from another buffer. A match means the value
    // sits in temp, whose write mask has to be turned into a form that can be read; another result
    // is already a source operand.
    return strcmp(value, temp) == 0 ? fx_destination_source(ctx, temp) : value;
}

// The left operand of a sum, compiled into a temporary carrying the destination's mask.
const char *compile_sum_side(EffectCompiler *ctx, const char *text_in, const char *destination,
                             List<FxLine> *list) {
    const char *text = fx_unwrapped(ctx, text_in);
    if (fx_is_simple_operand(text)) return fx_format_operand(ctx, text);
    const char *temp = fx_new_temp_for(ctx, destination);
    return value_source(ctx, fx_compile_statement(ctx, text, temp, list), temp);
}

// Emits the sum split at its leftmost operator; kind 1 subtracts, other kinds add. The returned
// text says where the result is, which need not be dst.
const char *compile_sum(EffectCompiler *ctx, int32_t kind, const char *left, const char *right,
                        const char *dst, List<FxLine> *list) {
    const char *mnemonic = kind == 1 ? "sub" : "add";
    left = fx_unwrapped(ctx, left);
    right = fx_unwrapped(ctx, right);
    if (fx_is_simple_operand(right)) {
        const char *l = compile_sum_side(ctx, left, dst, list);
        const char *r = fx_format_operand(ctx, right);
        fx_line_appendf(ctx, list, "%s %s,%s,%s", mnemonic, dst, l, r);
        return dst;
    }
    // Term by term into an accumulator: the destination itself, or a new
    // temporary when the expression reads the destination.
    const char *term = fx_new_temp_for(ctx, dst);
    // Writing early terms into a destination that a later term reads would destroy it: for r0 =
    // c1+c2+r0, "mov r0,c1" would lose the old r0 before its turn. The flag also covers outputs,
    // which the accumulator must not read back.
    const char *acc = ctx->dst_is_read ? fx_new_temp_for(ctx, dst) : dst;
    const char *acc_source = fx_destination_source(ctx, acc);
    if (fx_is_simple_operand(left)) {
        fx_line_appendf(ctx, list, "mov %s,%s", acc, fx_format_operand(ctx, left));
    } else {
        const char *value = fx_compile_statement(ctx, left, acc, list);
        // The left side may come back in another register, for example when a matrix product
        // avoided overwriting its own vector, and must then be copied into the accumulator.
        if (strcmp(value, acc) != 0) fx_line_appendf(ctx, list, "mov %s,%s", acc, value);
    }
    // Taken after term, the accumulator and the left side have their registers, so rewinding to
    // this mark for each term reuses the temporaries of the term just compiled and leaves those in
    // place.
    int32_t saved = ctx->temp_next;
    const char *rest = right;
    int32_t op = kind;
    for (;;) {
        const char *piece, *after;
        int32_t next = fx_split_terms(ctx, rest, &piece, &after);
        // No further operator means that the remaining text is the last term.
        if (next == 0) piece = rest;
        piece = fx_unwrapped(ctx, piece);
        const char *x;
        if (fx_is_simple_operand(piece))
            x = fx_format_operand(ctx, piece);
        else
            x = value_source(ctx, fx_compile_statement(ctx, piece, term, list), term);
        ctx->temp_next = saved;
        // op is the operator in front of this term, and next belongs to the following one. So
        // 9-4+2 runs as mov 9, sub 4, add 2, giving 7.
        fx_line_appendf(ctx, list, "%s %s,%s,%s", op == 1 ? "sub" : "add", acc, acc_source, x);
        if (next == 0) break;
        op = next;
        rest = after;
    }
    return acc == dst ? dst : acc_source;
}

enum ProductOp { OP_NONE, OP_DIVIDE, OP_MULTIPLY, OP_DOT, OP_CROSS, OP_MATRIX4, OP_MATRIX3 };

// The leftmost top-level product-level operator.
ProductOp find_product(const std::string &text, std::string *left, std::string *right) {
    // Cutting at the first operator leaves the rest of the chain on the right, to be compiled as a
    // unit: 8/4*2 splits into 8 and 4*2, which gives 1.
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        ProductOp op = OP_NONE;
        size_t width = 1;
        if (c == '/') op = OP_DIVIDE;
        else if (c == '|') op = OP_DOT;
        else if (c == '^') op = OP_CROSS;
        else if (c == '*') {
            char next = i + 1 < text.size() ? text[i + 1] : 0;
            // A '*' directly followed by 4 or 3 is the matrix operator, and the digit belongs to
            // it; "v*4m" splits into "v" and "m".
            op = next == '4' ? OP_MATRIX4 : next == '3' ? OP_MATRIX3 : OP_MULTIPLY;
            if (op != OP_MULTIPLY) width = 2;
        }
        if (op == OP_NONE) continue;
        *left = text.substr(0, i);
        *right = text.substr(i + width);
        // An operator inside parentheses leaves both sides unbalanced and is passed over: in
        // "f(a*b)*c" the first '*' would leave "f(a", so the second one is chosen.
        if (balanced(*left) && balanced(*right)) return op;
    }
    return OP_NONE;
}

// The matrix products: m4x4 or m3x3 (whose w is set to 0).
const char *compile_matrix_product(EffectCompiler *ctx, ProductOp op, const char *l, const char *m,
                                   const char *dst, List<FxLine> *list) {
    // The matrix instructions write the result by components while still reading the vector, so
    // the two must not share a register. The caller has to use the returned name, which may be the
    // new temporary.
    const char *out = fx_same_register(dst, l) ? fx_new_temp(ctx) : dst;
    if (op == OP_MATRIX4) {
        fx_line_appendf(ctx, list, "m4x4 %s,%s,%s", out, l, m);
        return out;
    }
    return fx_emit_m3x3(ctx, out, l, m, list);
}

// Resolves both sides to source operands, emitting code for those that are not simple, and then
// writes the instructions of the operator.
const char *compile_product(EffectCompiler *ctx, ProductOp op, const std::string &left_in,
                            const std::string &right_in, const char *dst, List<FxLine> *list) {
    const std::string left = fx_unwrapped(ctx, left_in.c_str());
    const std::string right = fx_unwrapped(ctx, right_in.c_str());
    const char *l, *r;
    if (op == OP_MATRIX4 || op == OP_MATRIX3) {
        // The matrix is formatted first, then the vector: a relative vector
        // access then gives a0.x back to the matrix (fx_format_operand).
        if (fx_is_simple_operand(left.c_str())) {
            r = fx_format_matrix_operand(ctx, right.c_str());
            l = fx_format_operand(ctx, left.c_str());
        } else {
            l = fx_resolve_argument(ctx, left.c_str(), list);
            r = fx_format_matrix_operand(ctx, right.c_str());
        }
        return compile_matrix_product(ctx, op, l, r, dst, list);
    }
    if (fx_is_simple_operand(left.c_str())) {
        r = fx_resolve_argument(ctx, right.c_str(), list);
        l = fx_format_operand(ctx, left.c_str());
    } else {
        l = fx_resolve_argument(ctx, left.c_str(), list);
        r = fx_resolve_argument(ctx, right.c_str(), list);
    }
    switch (op) {
        case OP_DIVIDE: {
            // Division multiplies by a reciprocal: 6/4 becomes 6 * 0.25 = 1.5. rcp reads a single
            // component, so every component of l is scaled by the same number. Keeping the
            // reciprocal in its own temporary leaves l intact even when dst is the same register.
            const char *t = fx_new_temp(ctx);
            fx_line_appendf(ctx, list, "rcp %s,%s", t, fx_scalar_source(ctx, r, 'w'));
            fx_line_appendf(ctx, list, "mul %s,%s,%s", dst, l, t);
            return dst;
        }
        case OP_MULTIPLY: fx_line_appendf(ctx, list, "mul %s,%s,%s", dst, l, r); return dst;
        case OP_DOT: fx_line_appendf(ctx, list, "dp3 %s,%s,%s", dst, l, r); return dst;
        case OP_CROSS: {
            const char *out =
                fx_same_register(dst, l) || fx_same_register(dst, r) ? fx_new_temp(ctx) : dst;
            // The cross product is l.yzx * r.zxy - l.zxy * r.yzx. For l = (1,0,0) and r = (0,1,0)
            // the first product is (0,0,1) and the second is zero, giving (0,0,1). The swizzles
            // leave w in place, so w becomes l.w * r.w minus itself, which is 0.
            const char *t = fx_new_temp(ctx);
            fx_line_appendf(ctx, list, "mul %s,%s,%s", t, fx_swizzled(ctx, l, "yzxw"), fx_swizzled(ctx, r, "zxyw"));
            fx_line_appendf(ctx, list, "mad %s,%s,%s,%s", out, fx_negated(ctx, fx_swizzled(ctx, l, "zxyw")),
                 fx_swizzled(ctx, r, "yzxw"), t);
            return out;
        }
        default: return dst;
    }
}

// End of the chain: a macro call, or a plain operand.
const char *compile_call_or_operand(EffectCompiler *ctx, const char *expression, List<FxLine> *list) {
    // A name before '(' that matches no macro falls through and is formatted as an operand.
    // Intrinsics were tried earlier by fx_compile_statement, so one of them takes precedence over
    // a macro of the same name.
    const char *paren = strchr(expression, '(');
    if (paren) {
        std::string name(expression, static_cast<size_t>(paren - expression));
        for (ListNode<FxMacro> *node = ctx->macros.first; node; node = node->next)
            if (name == node->value.name)
                return fx_expand_macro(&node->value, ctx, fx_call_arguments(ctx, expression), list);
    }
    return fx_format_operand(ctx, expression);
}

}  // namespace

// Strips nested pairs one by one, "((a))" becoming "a". Text without an outer pair is returned as
// the same pointer; a stripped one is a scratch text, which lasts only for the current statement.
const char *fx_unwrapped(EffectCompiler *ctx, const char *text) {
    while (is_wrapped(text)) text = fx_scratch_copy(ctx, text + 1, strlen(text) - 2);
    return text;
}

const char *fx_new_temp(EffectCompiler *ctx) {
    return fx_scratch_printf(ctx, "r%d", fx_next_temp_register(ctx));
}

// Carries over the destination's mask, so a destination "r0.xy" gives a temporary such as "r5.xy"
// and the code writes only the components that are wanted.
const char *fx_new_temp_for(EffectCompiler *ctx, const char *destination) {
    int32_t reg = fx_next_temp_register(ctx);
    return fx_scratch_printf(ctx, "r%d%s", reg, fx_operand_suffix(destination));
}

// The temporary has no mask because the reader may swizzle any component, as the cross product
// does. Use the returned text: the value may end up in a register other than this temporary.
const char *fx_resolve_argument(EffectCompiler *ctx, const char *text_in, List<FxLine> *list) {
    const char *text = fx_unwrapped(ctx, text_in);
    if (fx_is_simple_operand(text)) return fx_format_operand(ctx, text);
    const char *temp = fx_new_temp(ctx);
    return fx_compile_statement(ctx, text, temp, list);
}

// A simple operand is returned as a source and nothing is written to destination, so the caller
// must compare the result and emit its own move if it needs the value there.
const char *fx_resolve_into(EffectCompiler *ctx, const char *text_in, const char *destination,
                            List<FxLine> *list) {
    const char *text = fx_unwrapped(ctx, text_in);
    if (fx_is_simple_operand(text)) return fx_format_operand(ctx, text);
    return fx_compile_statement(ctx, text, destination, list);
}

const char *fx_emit_m3x3(EffectCompiler *ctx, const char *out, const char *vector,
                         const char *matrix, List<FxLine> *list) {
    const char *mask = fx_operand_suffix(out);
    // m3x3 writes exactly xyz. With a narrower mask such as ".x" the product goes to an unmasked
    // temporary, and the caller picks its components from the returned name.
    if (*mask && strcmp(mask, ".xyz") != 0) out = fx_new_temp(ctx);
    const char *cst = fx_format_operand(ctx, "trigo_cst");
    fx_line_appendf(ctx, list, "m3x3 %s,%s,%s", fx_masked(ctx, out, "xyz"), vector, matrix);
    // Tests out again after the possible replacement, so a fresh temporary gets its w filled too,
    // while a ".xyz" destination keeps the w it had.
    if (!*fx_operand_suffix(out))
        fx_line_appendf(ctx, list, "mov %s.w,%s", out, fx_component(ctx, cst, 'x'));
    return out;
}

// Returns the text between the first '(' and its partner: "f(a,g(b))" gives "a,g(b)". Without a
// parenthesis the result is empty, and without a closing one it is everything after the '('.
const char *fx_call_arguments(EffectCompiler *ctx, const char *expression) {
    const char *open = strchr(expression, '(');
    if (!open) return "";
    int depth = 0;
    for (const char *p = open; *p; p++) {
        if (*p == '(') depth++;
        if (*p == ')' && --depth == 0)
            return fx_scratch_copy(ctx, open + 1, static_cast<size_t>(p - open - 1));
    }
    return fx_scratch_printf(ctx, "%s", open + 1);
}

// Splits at commas outside parentheses and brackets, so "a,max(b,c),d" gives three arguments. The
// return value counts all that were found, even those beyond count that were not stored.
int32_t fx_call_split(EffectCompiler *ctx, const char *name, const char *arguments,
                      const char **out, int32_t count) {
    int32_t found = 0;
    int depth = 0;
    const char *start = arguments;
    for (const char *p = arguments;; p++) {
        if (*p == '(' || *p == '[') depth++;
        if ((*p == ')' || *p == ']') && depth > 0) depth--;
        if (*p == 0 || (*p == ',' && depth == 0)) {
            // Empty text has no arguments, but an empty piece beside a comma counts: "a," gives
            // two, the second one empty.
            if (*p != 0 || p != start || found > 0) {
                if (found < count) out[found] = fx_scratch_copy(ctx, start, static_cast<size_t>(p - start));
                found++;
            }
            if (*p == 0) break;
            start = p + 1;
        }
    }
    for (int32_t i = found; i < count; i++) out[i] = "";
    // Missing slots already hold empty texts, so compilation goes on, but a wrong count is noted
    // as a limit failure, which makes fx_create_effect report an error.
    if (found != count)
        fx_note_limit(ctx, "Error: %s takes %d argument%s, not %d", name, count, count == 1 ? "" : "s",
                      found);
    return found;
}

// The recursive entry for any expression. Sums are split first and so bind loosest: for r0 =
// c1*c2+c3 the left side is compiled as a product into a temporary, then added to c3 into r0. The
// returned text names the operand holding the value; for a plain operand nothing is emitted, so
// callers must not assume that destination was written.
const char *fx_compile_statement(EffectCompiler *ctx, const char *expression_in,
                                 const char *destination, List<FxLine> *list) {
    if (!expression_in[0]) return "null";
    const char *expression = expression_in;
    expression = fx_unwrapped(ctx, expression);

    // Only a quick filter: an operator character inside parentheses passes it, finds no split, and
    // the expression goes on to the intrinsics.
    if (strpbrk(expression, "+^-*/|")) {
        const char *left, *right;
        int32_t kind = fx_split_terms(ctx, expression, &left, &right);
        if (kind != 0) return compile_sum(ctx, kind, left, right, destination, list);
        std::string l, r;
        ProductOp op = find_product(expression, &l, &r);
        if (op != OP_NONE) return compile_product(ctx, op, l, r, destination, list);
    }
    bool handled = false;
    const char *value = fx_compile_intrinsic(ctx, expression, destination, list, &handled);
    if (handled) return value;
    return compile_call_or_operand(ctx, expression, list);
}
