// Intrinsics: texture sampling and coordinates, the modifier forms of
// multiply and dot product, arithmetic and blend instructions, the vector,
// exponential, comparison and interpolation functions.
//
// Notation of the comments: D the destination, A, B, C the arguments, T and U
// fresh temporaries, R the result register of the two-argument functions.
#include "effects/fx_intrinsics.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "effects/fx_expression.h"
#include "effects/fx_operand.h"
#include "effects/fx_operand_text.h"
#include "effects/fx_statements.h"
#include "effects/fx_tables.h"

// Each name here needs a matching branch in dispatch, because a name without one is compiled as
// slt there. Place a new name before any shorter name that it starts with: if "mul" came before
// "mul_x2", the call mul_x2(a,b) would be taken as a plain mul.
const char *const fx_intrinsic_names[] = {
    "phase",   "sample",   "mul_x2",        "reciprocal",           "rcp",  "mul_x4",   "mul_sat",
    "mul",     "dot_sat",  "dotofbx2",      "dotbx2",               "dot",  "fractionnal", "frac",
    "cmp",     "lerp_sat", "lerp",          "coord",                "rsq",  "normalise", "norme",
    "inv",     "lit",      "log2",          "exp2",                 "abs",  "tgt",      "tangent",
    "floor",   "atan",     "tan",           "asin",                 "sin",  "acos",     "cos",
    "interpolation", "normal_interpolation", "max", "equation", "plane", "min", "sge", "slt",
};
// Computed here because the header declares the array without a size, so other files cannot take
// its sizeof.
const int32_t fx_intrinsic_count =
    static_cast<int32_t>(sizeof fx_intrinsic_names / sizeof fx_intrinsic_names[0]);

namespace {

// Expects locals named ctx and list in the calling function; helpers without them call
// fx_line_appendf directly.
#define EMIT(...) fx_line_appendf(ctx, list, __VA_ARGS__)

// What one handler needs to compile one call. A handler returns the operand that holds the value,
// which is not always dst, so callers must use the returned text.
struct Call {
    EffectCompiler *ctx;
    const char *name;
    const char *expression;
    const char *dst;
    List<FxLine> *list;
    // The text is extracted again on each call, and anything after the matching ")" is not part of
    // it.
    const char *arguments() const { return fx_call_arguments(ctx, expression); }
    // The arguments as exactly n texts.
    void split(const char **out, int32_t n) const { fx_call_split(ctx, name, arguments(), out, n); }
};

// ---- Texture, arithmetic and blend ----

const char *sample(const Call &c) {
    EffectCompiler *ctx = c.ctx;
    List<FxLine> *list = c.list;
    const char *args[2];
    c.split(args, 2);
    char *end = nullptr;
    // The stage counts as a number only if strtol consumes the whole text: "3" passes, while "3a"
    // and an empty argument do not.
    long stage = strtol(args[0], &end, 10);
    bool number = end && end != args[0] && *end == 0;
    const char *coordinate = fx_format_operand(ctx, args[1]);
    if (ctx->model2) {
        if (!number || stage < 0 || stage >= FX_MAX_TEXTURES)
            fx_note_limit(ctx, "Error: sample(%s,...): no sampler %s", args[0], args[0]);
        // A line is emitted even after the failure was noted; a stage that is not a number becomes
        // sampler 0 so that the line can still be formed.
        EMIT("texld %s,%s,s%ld", c.dst, coordinate, number ? stage : 0L);
        return c.dst;
    }
    // ps.1.4 samples stage n into rn; a coordinate in a temporary is a
    // dependent read, which belongs to the second phase.
    if (!number || stage < 0 || stage > 5) {
        fx_note_limit(ctx, "Error: sample(%s,...): ps.1.4 samples stages 0 to 5", args[0]);
        stage = 0;
    }
    // The marker has to enter the list before the texld, so that the dependent read falls after
    // it.
    if (coordinate[0] == 'r') fx_mark_phase(ctx, list);
    EMIT("texld r%ld,%s", stage, coordinate);
    // The value is in the stage's own register and D has not been written; the caller moves it.
    return fx_scratch_printf(ctx, "r%ld", stage);
}

// mnemonic D,A,B
const char *binary(const Call &c, const char *mnemonic) {
    const char *args[2];
    c.split(args, 2);
    // Compiled arguments go into temporaries of their own, so D is written by the last instruction
    // only and may itself appear in A or B.
    const char *a = fx_resolve_argument(c.ctx, args[0], c.list);
    const char *b = fx_resolve_argument(c.ctx, args[1], c.list);
    fx_line_appendf(c.ctx, c.list, "%s %s,%s,%s", mnemonic, c.dst, a, b);
    return c.dst;
}

// mnemonic D,A,B,C
const char *ternary(const Call &c, const char *mnemonic) {
    const char *args[3];
    c.split(args, 3);
    // Arguments keep their order in the instruction. For lrp the first one is the weight:
    // lerp(t,a,b) gives t*a + (1-t)*b. For cmp the result is B where A >= 0 and C elsewhere.
    const char *a = fx_resolve_argument(c.ctx, args[0], c.list);
    const char *b = fx_resolve_argument(c.ctx, args[1], c.list);
    const char *x = fx_resolve_argument(c.ctx, args[2], c.list);
    fx_line_appendf(c.ctx, c.list, "%s %s,%s,%s,%s", mnemonic, c.dst, a, b, x);
    return c.dst;
}

// rcp reads a single component: the last letter of the operand's swizzle, or w when it has none.
// So v0.xy is read as v0.y, and r1 as r1.w.
const char *reciprocal(const Call &c) {
    const char *args[1];
    c.split(args, 1);
    const char *a = fx_resolve_argument(c.ctx, args[0], c.list);
    fx_line_appendf(c.ctx, c.list, "rcp %s,%s", c.dst, fx_scalar_source(c.ctx, a, 'w'));
    return c.dst;
}

// Works on whole vectors and writes frc under both shader models, unlike fx_emit_fraction, which
// handles one component and picks its instruction by model.
const char *fraction(const Call &c) {
    const char *args[1];
    c.split(args, 1);
    const char *a = fx_resolve_argument(c.ctx, args[0], c.list);
    fx_line_appendf(c.ctx, c.list, "frc %s,%s", c.dst, a);
    return c.dst;
}

// The dot product of the two arguments expanded from [0, 1] to [-1, 1]
// (4 (A - 0.5).(B - 0.5)), the meaning of the DOT3 texture operation, in
// both shader models.
const char *dot_bx2(const Call &c) {
    EffectCompiler *ctx = c.ctx;
    List<FxLine> *list = c.list;
    const char *args[2];
    c.split(args, 2);
    const char *a = fx_resolve_argument(ctx, args[0], list);
    const char *b = fx_resolve_argument(ctx, args[1], list);
    // The _bx2 source modifier does the expansion 2(x - 0.5) within the dp3 itself, so this path
    // needs no temporaries.
    if (!ctx->model2) {
        EMIT("dp3 %s,%s_bx2,%s_bx2", c.dst, a, b);
        return c.dst;
    }
    const char *half = fx_format_operand(ctx, "zerocinq");
    // The expansion is done in two new temporaries because A and B may be constants, inputs or
    // named variables that must keep their values.
    const char *t1 = fx_new_temp(ctx);
    const char *t2 = fx_new_temp(ctx);
    EMIT("sub %s,%s,%s", t1, a, half);
    EMIT("sub %s,%s,%s", t2, b, half);
    // Adding a register to itself doubles it without a second constant. With 0.5 subtracted first,
    // a component of 0.75 becomes 0.25 and then 0.5, and 0 becomes -1.
    EMIT("add %s,%s,%s", t1, t1, t1);
    EMIT("add %s,%s,%s", t2, t2, t2);
    EMIT("dp3 %s,%s,%s", c.dst, t1, t2);
    return c.dst;
}

// The whole argument text is taken as one operand, so an expression is not compiled here. A
// destination that already has a mask keeps it.
const char *coord(const Call &c) {
    const char *coordinate = fx_format_operand(c.ctx, c.arguments());
    if (c.ctx->model2) {
        fx_line_appendf(c.ctx, c.list, "mov %s,%s", c.dst, coordinate);
    } else if (strchr(c.dst, '.')) {
        fx_line_appendf(c.ctx, c.list, "texcrd %s,%s", c.dst, coordinate);
    } else {
        // texcrd cannot write alpha.
        fx_line_appendf(c.ctx, c.list, "texcrd %s.rgb,%s", c.dst, coordinate);
    }
    return c.dst;
}

// D is only a workspace for a compiled argument. The result goes to a new unmasked temporary,
// where rsq repeats it in all components, and D does not hold the final value on return.
const char *rsq(const Call &c) {
    const char *a = fx_resolve_into(c.ctx, c.arguments(), c.dst, c.list);
    const char *t = fx_new_temp(c.ctx);
    fx_line_appendf(c.ctx, c.list, "rsq %s,%s", t, fx_scalar_source(c.ctx, a, 'w'));
    return t;
}

// ---- Vector, exponential, comparison and interpolation ----

// normalise, norme and inv: A.A replicated into T, then 1/|A| and its uses.
const char *length_function(const Call &c, int which) {
    EffectCompiler *ctx = c.ctx;
    List<FxLine> *list = c.list;
    const char *a = fx_resolve_argument(ctx, c.arguments(), list);
    const char *t = fx_new_temp(ctx);
    // A is resolved once and read twice here, so an expression argument is not computed twice. dp3
    // ignores A's w but writes the sum to all components of T, which is why T.w can be read next.
    EMIT("dp3 %s,%s,%s", t, a, a);
    if (which == 2) {  // inv: 1/|A|
        EMIT("rsq %s,%s.w", c.dst, t);
        return c.dst;
    }
    EMIT("rsq %s,%s.w", t, t);
    // For A = (3,4,0), T is 25 and then 0.2. normalise gives (0.6,0.8,0), scaling A's w as well if
    // D has no mask; norme takes the reciprocal of 0.2 and gets 5.
    if (which == 0)
        EMIT("mul %s,%s,%s", c.dst, a, t);
    else
        EMIT("rcp %s,%s.w", c.dst, t);
    return c.dst;
}

// lit, log2, exp2 and abs: one argument compiled into D when it is an expression.
const char *unary(const Call &c, const char *mnemonic) {
    const char *a = fx_resolve_into(c.ctx, c.arguments(), c.dst, c.list);
    // The mnemonic "max" stands for abs here: the larger of A and -A in each component, so -2
    // gives max(-2,2) = 2.
    if (strcmp(mnemonic, "max") == 0)
        fx_line_appendf(c.ctx, c.list, "max %s,%s,%s", c.dst, a, fx_negated(c.ctx, a));
    else if (strcmp(mnemonic, "lit") == 0)
        fx_line_appendf(c.ctx, c.list, "lit %s,%s", c.dst, a);
    else  // exp and log read one component
        fx_line_appendf(c.ctx, c.list, "%s %s,%s", mnemonic, c.dst, fx_scalar_source(c.ctx, a, 'w'));
    return c.dst;
}

// The arguments of tgt, max, min, equation and plane and their result
// register: D when both are operands, else the temporary that received the
// (first) compiled argument.
struct PairArguments {
    const char *a;
    const char *b;
    const char *result;
};

PairArguments resolve_pair(const Call &c) {
    const char *args[2];
    c.split(args, 2);
    PairArguments out{nullptr, nullptr, c.dst};
    // Enclosing parentheses are removed before the test, so that "(a)" is treated as the operand a
    // and not compiled as an expression.
    args[0] = fx_unwrapped(c.ctx, args[0]);
    args[1] = fx_unwrapped(c.ctx, args[1]);
    bool a_simple = fx_is_simple_operand(args[0]);
    bool b_simple = fx_is_simple_operand(args[1]);
    if (a_simple) {
        // B is resolved first because formatting A can emit a load of a0.x, which then comes after
        // B's code.
        out.b = fx_resolve_argument(c.ctx, args[1], c.list);
        out.a = fx_format_operand(c.ctx, args[0]);
        // Only a register filled by compiling B may be overwritten. A simple operand in an "r"
        // register can be a named variable that later statements still read, so the result then
        // stays in D.
        if (!b_simple && out.b[0] == 'r') out.result = out.b;
    } else {
        out.a = fx_resolve_argument(c.ctx, args[0], c.list);
        out.b = fx_resolve_argument(c.ctx, args[1], c.list);
        // When both arguments were compiled, the result reuses A's temporary, and B's is only
        // read.
        if (out.a[0] == 'r') out.result = out.a;
    }
    return out;
}

// Removes from A its part along B: R = A - (A.B) B, which is perpendicular to B only if B has unit
// length. With A = (1,1,0) and B = (0,1,0), T is 1 and R is (1,0,0).
const char *tangent(const Call &c) {
    PairArguments p = resolve_pair(c);
    // The dot product needs its own register, since the result register may be that of A or B, and
    // the mad still reads both.
    const char *t = fx_new_temp(c.ctx);
    fx_line_appendf(c.ctx, c.list, "dp3 %s,%s,%s", t, p.a, p.b);
    fx_line_appendf(c.ctx, c.list, "mad %s,-%s,%s,%s", p.result, t, p.b, p.a);
    return p.result;
}

// The result register may also be a source; that is fine with a single instruction, which reads
// its sources before it writes.
const char *pair_instruction(const Call &c, const char *mnemonic) {
    PairArguments p = resolve_pair(c);
    fx_line_appendf(c.ctx, c.list, "%s %s,%s,%s", mnemonic, p.result, p.a, p.b);
    return p.result;
}

// Builds the plane with normal A through point B as (A.xyz, -A.B). With A = (0,1,0) and B =
// (5,2,7) the result is (0,1,0,-2).
const char *equation(const Call &c) {
    PairArguments p = resolve_pair(c);
    // The dp3 line writes every component before the mov reads A: a result
    // register that is A's own goes through a temporary.
    const char *r = p.result;
    // This is the case whenever A was compiled, as the result register is then A's temporary.
    // Sharing a register with B does no harm, because B is not read after the dp3.
    if (fx_same_register(r, p.a)) r = fx_new_temp(c.ctx);
    fx_line_appendf(c.ctx, c.list, "dp3 %s,%s,%s", r, p.a, fx_negated(c.ctx, p.b));
    fx_line_appendf(c.ctx, c.list, "mov %s,%s", fx_masked(c.ctx, r, "xyz"), p.a);
    return r;
}

// Evaluates the plane equation B at point A, with w taken from trigo_cst.z, the component that
// SCALAR_ONE also names. Point (5,3,7) and plane (0,1,0,-2) give 3 - 2 = 1, the signed distance
// when the normal has unit length.
const char *plane(const Call &c) {
    PairArguments p = resolve_pair(c);
    const char *u = fx_new_temp(c.ctx);
    const char *cst = fx_format_operand(c.ctx, "trigo_cst");
    // A is copied because the next line replaces w, which must not change A's own register.
    fx_line_appendf(c.ctx, c.list, "mov %s,%s", u, p.a);
    fx_line_appendf(c.ctx, c.list, "mov %s.w,%s", u, fx_component(c.ctx, cst, 'z'));
    fx_line_appendf(c.ctx, c.list, "dp4 %s,%s,%s", p.result, u, p.b);
    return p.result;
}

// Computes x minus its fraction, one component at a time, since fx_emit_fraction takes a
// one-component source. 2.75 gives 2.75 - 0.75 = 2, and -1.25 gives -1.25 - 0.75 = -2.
const char *floor_function(const Call &c) {
    const char *a = fx_resolve_into(c.ctx, c.arguments(), c.dst, c.list);
    const char *t = fx_new_temp(c.ctx);
    const char *mask = fx_operand_suffix(c.dst);
    // Only the components in D's mask are computed: "r0.xz" yields "xz", and a destination without
    // a suffix yields all four.
    std::string components = *mask ? mask + 1 : "xyzw";
    const char *reg = fx_operand_register(c.ctx, c.dst);
    for (char component : components) {
        // The component is looked up through A's own swizzle: for c4.wzyx, component x reads c4.w.
        const char *source = fx_component(c.ctx, a, component);
        fx_emit_fraction(c.ctx, c.list, t, source);
        fx_line_appendf(c.ctx, c.list, "add %s.%c,-%s.y,%s", reg, component, t, source);
    }
    return c.dst;
}

// sge and slt: A is compiled into D unless B could read D.
const char *compare(const Call &c, const char *mnemonic) {
    const char *args[2];
    c.split(args, 2);
    const char *a;
    const char *b;
    args[0] = fx_unwrapped(c.ctx, args[0]);
    args[1] = fx_unwrapped(c.ctx, args[1]);
    if (fx_is_simple_operand(args[0])) {
        a = fx_format_operand(c.ctx, args[0]);
        // B goes into a new temporary and not into D, because the simple operand A may be D
        // itself.
        b = fx_resolve_argument(c.ctx, args[1], c.list);
    } else if (fx_is_simple_operand(args[1])) {
        b = fx_format_operand(c.ctx, args[1]);
        // The test ignores masks, swizzles and signs, so r0.y and r0.x count as the same register
        // and A then gets a temporary.
        const char *into = fx_same_register(b, c.dst) ? fx_new_temp(c.ctx) : c.dst;
        a = fx_compile_statement(c.ctx, args[0], into, c.list);
    } else {
        a = fx_resolve_argument(c.ctx, args[0], c.list);
        b = fx_resolve_argument(c.ctx, args[1], c.list);
    }
    // Writes 1 or 0 per component: sge gives 1 where A >= B, slt where A < B.
    fx_line_appendf(c.ctx, c.list, "%s %s,%s,%s", mnemonic, c.dst, a, b);
    return c.dst;
}

// interpolation and normal_interpolation: D = (A0 A2 + A1 A3) through the matrix A4.
const char *interpolation(const Call &c, bool normal) {
    EffectCompiler *ctx = c.ctx;
    List<FxLine> *list = c.list;
    const char *t = fx_new_temp(ctx);
    const char *args[5];
    c.split(args, 5);
    const char *a[5];
    // The first four arguments are formatted, not compiled, so each has to be an operand. With
    // weights 0.25 and 0.75, the values 4 and 8 blend to 1 + 6 = 7.
    for (int i = 0; i < 4; i++) a[i] = fx_format_operand(ctx, args[i]);
    // The matrix form keeps a relative access as c[n+a0.x]. The ordinary form may copy it into a
    // temporary, which would hold one row, while m4x4 and m3x3 read consecutive registers.
    a[4] = fx_format_matrix_operand(ctx, args[4]);
    if (!normal) {
        EMIT("mul %s,%s,%s", t, a[0], a[2]);
        EMIT("mad %s,%s,%s,%s", t, a[1], a[3], t);
        EMIT("m4x4 %s,%s,%s", c.dst, t, a[4]);
        return c.dst;
    }
    EMIT("mul %s.xyz,%s,%s", t, a[0], a[2]);
    EMIT("mad %s.xyz,%s,%s,%s", t, a[1], a[3], t);
    // The product may end up in a register other than D, depending on D's mask, so the helper's
    // return value is passed on.
    return fx_emit_m3x3(ctx, c.dst, t, a[4], list);
}

// Compares whole names taken from the table, so the order of these tests does not matter. "phase"
// does not get here, because fx_compile_intrinsic deals with it, and the last return serves slt.
const char *dispatch(const Call &c) {
    const std::string name = c.name;
    if (name == "sample") return sample(c);
    if (name == "mul_x2") return binary(c, "mul_x2");
    if (name == "reciprocal" || name == "rcp") return reciprocal(c);
    if (name == "mul_x4") return binary(c, "mul_x4");
    if (name == "mul_sat") return binary(c, "mul_sat");
    if (name == "mul") return binary(c, "mul");
    if (name == "dot_sat") return binary(c, "dp3_sat");
    if (name == "dotofbx2" || name == "dotbx2") return dot_bx2(c);
    if (name == "dot") return binary(c, "dp3");
    if (name == "fractionnal" || name == "frac") return fraction(c);
    if (name == "cmp") return ternary(c, "cmp");
    if (name == "lerp_sat") return ternary(c, "lrp_sat");
    if (name == "lerp") return ternary(c, "lrp");
    if (name == "coord") return coord(c);
    if (name == "rsq") return rsq(c);
    if (name == "normalise") return length_function(c, 0);
    if (name == "norme") return length_function(c, 1);
    if (name == "inv") return length_function(c, 2);
    if (name == "lit") return unary(c, "lit");
    if (name == "log2") return unary(c, "log");
    if (name == "exp2") return unary(c, "exp");
    // "max" selects the absolute value within unary; the max intrinsic itself goes through
    // pair_instruction.
    if (name == "abs") return unary(c, "max");
    if (name == "tgt" || name == "tangent") return tangent(c);
    if (name == "floor") return floor_function(c);
    if (name == "atan" || name == "tan" || name == "asin" || name == "sin" || name == "acos" ||
        name == "cos")
        return fx_compile_trigonometry(c.ctx, c.name, c.expression, c.dst, c.list);
    if (name == "interpolation") return interpolation(c, false);
    if (name == "normal_interpolation") return interpolation(c, true);
    if (name == "max") return pair_instruction(c, "max");
    if (name == "equation") return equation(c);
    if (name == "plane") return plane(c);
    if (name == "min") return pair_instruction(c, "min");
    if (name == "sge") return compare(c, "sge");
    return compare(c, "slt");
}

#undef EMIT

}  // namespace

// t must be a bare register name, since ".y" is appended to it. The other components of t are left
// alone.
void fx_emit_fraction(EffectCompiler *ctx, List<FxLine> *list, const char *t, const char *source) {
    fx_line_appendf(ctx, list, "%s %s.y,%s", ctx->model2 ? "frc" : "expp", t, source);
}

const char *fx_compile_intrinsic(EffectCompiler *ctx, const char *expression,
                                 const char *destination, List<FxLine> *list, bool *handled) {
    *handled = false;
    for (int32_t i = 0; i < fx_intrinsic_count; i++) {
        const char *name = fx_intrinsic_names[i];
        if (!fx_line_has_keyword(expression, name)) continue;
        if (strcmp(name, "phase") == 0) {
            // The marker of ps.1.4; the chain goes on with the following names.
            if (!ctx->model2) fx_mark_phase(ctx, list);
            continue;
        }
        *handled = true;
        // The first matching name ends the search, and its handler receives the whole expression,
        // from which it extracts its own arguments.
        return dispatch(Call{ctx, name, expression, destination, list});
    }
    return nullptr;
}
