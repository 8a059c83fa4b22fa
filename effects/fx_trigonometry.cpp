// Trigonometric intrinsics: short polynomials on the built-in constant
// vectors, with range reductions, or the sincos instruction in pixel
// programs of shader model 2.
//
//   M  trigo_mod   pi, 1/(2 pi), 2 pi, 3 pi/2
//   C  trigo_cst   0, pi/2, 1, pi
//   C2 trigo_cst2  1/6, 1/120, 1/5040, 0.5
//   C3 trigo_cst3  1/3, 2/15, 17/315
//   C4 trigo_cst4  -1/3, 1/5, -1/7
//
// The series work on one component of the argument (its first, or the one it
// selects). Results are written into D.x and copied into D.yzw, or into D
// with its own mask.
#include <cstring>
#include <string>

#include "effects/fx_expression.h"
#include "effects/fx_intrinsics.h"
#include "effects/fx_operand.h"
#include "effects/fx_tables.h"

namespace {

struct Series {
    EffectCompiler *ctx;
    List<FxLine> *list;
    const char *dst;
    bool masked;  // the destination has its own mask
    const char *m, *c, *c2, *c3, *c4;

    // The component k of a constant, possibly negated: "c5.x", "-c5.x".
    const char *k(const char *reg, char component, bool negate = false) const {
        const char *text = fx_component(ctx, reg, component);
        return negate ? fx_negated(ctx, text) : text;
    }
    // Where the last instruction writes: D.x, or D with its mask.
    const char *out() const { return masked ? dst : fx_scratch_printf(ctx, "%s.x", dst); }
    void finish() const {
        if (!masked) fx_line_appendf(ctx, list, "mov %s.yzw,%s.x", dst, dst);
    }
};

#define EMIT(...) fx_line_appendf(s.ctx, s.list, __VA_ARGS__)

// sin and cos: v = x + pi (cos: x + 3 pi/2) reduced into [-pi, pi), folded
// to y in [0, pi/2] with sin y = |sin v|, then the sign of v times
// y - y^3/3! + y^5/5! - y^7/7! (Horner form). The polynomial stays within
// 2e-4 of the sine on [0, pi/2] and below 1.
const char *sine(const Series &s, bool cosine, const char *x) {
    const char *t = fx_new_temp(s.ctx);
    const char *u = fx_new_temp(s.ctx);
    EMIT("add %s.x,%s,%s", u, x, s.k(s.m, cosine ? 'w' : 'x'));
    EMIT("mul %s.x,%s.x,%s", u, u, s.k(s.m, 'y'));
    fx_emit_fraction(s.ctx, s.list, t, fx_scratch_printf(s.ctx, "%s.x", u));
    EMIT("mad %s.w,%s.y,%s,%s", u, t, s.k(s.m, 'z'), s.k(s.m, 'x', true));
    EMIT("sge %s.x,%s.w,%s", u, u, s.k(s.c, 'x'));
    EMIT("add %s.y,%s,-%s.x", t, s.k(s.c, 'z'), u);
    EMIT("mul %s.x,%s.w,%s.x", t, u, u);
    EMIT("mad %s.x,-%s.w,%s.y,%s.x", t, u, t, t);
    EMIT("sge %s.y,%s.x,%s", t, t, s.k(s.c, 'y'));
    EMIT("add %s.z,%s,-%s.x", t, s.k(s.c, 'w'), t);
    EMIT("add %s.w,%s,-%s.y", t, s.k(s.c, 'z'), t);
    EMIT("mul %s.y,%s.x,%s.w", u, t, t);
    EMIT("mad %s.y,%s.z,%s.y,%s.y", u, t, t, u);
    EMIT("slt %s.z,%s.w,%s", u, u, s.k(s.c, 'x'));
    EMIT("add %s.x,%s.x,-%s.z", u, u, u);
    EMIT("mul %s.x,%s.y,%s.y", t, u, u);
    EMIT("mad %s.y,-%s.x,%s,%s", t, t, s.k(s.c2, 'z'), s.k(s.c2, 'y'));
    EMIT("mad %s.y,%s.y,%s.x,%s", t, t, t, s.k(s.c2, 'x', true));
    EMIT("mad %s.y,%s.y,%s.x,%s", t, t, t, s.k(s.c, 'z'));
    EMIT("mul %s.y,%s.y,%s.y", t, t, u);
    EMIT("mul %s,%s.x,%s.y", s.out(), u, t);
    s.finish();
    return s.dst;
}

// sin and cos in a pixel program of shader model 2: the argument reduced
// into [-pi, pi), the range sincos accepts, then sincos.
const char *sine_instruction(const Series &s, bool cosine, const char *x) {
    const char *t = fx_new_temp(s.ctx);
    const char *u = fx_new_temp(s.ctx);
    const char *k = fx_format_operand(s.ctx, "trigo_ps");
    const char *s1 = fx_format_operand(s.ctx, "sc1");
    const char *s2 = fx_format_operand(s.ctx, "sc2");
    EMIT("mad %s.x,%s,%s,%s", u, x, s.k(k, 'x'), s.k(k, 'y'));
    EMIT("frc %s.x,%s.x", u, u);
    EMIT("mad %s.x,%s.x,%s,%s", u, u, s.k(k, 'z'), s.k(k, 'w'));
    EMIT("sincos %s.%c,%s.x,%s,%s", t, cosine ? 'x' : 'y', u, s1, s2);
    EMIT("mov %s,%s.%c", s.dst, t, cosine ? 'x' : 'y');
    return s.dst;
}

// tan: the argument reduced by its period into r in [-pi/2, pi/2), then
// r + r^3/3 + 2 r^5/15 + 17 r^7/315.
const char *tangent(const Series &s, const char *x) {
    const char *t = fx_new_temp(s.ctx);
    EMIT("add %s.x,%s,%s", t, x, s.k(s.c, 'y'));
    EMIT("mul %s.x,%s.x,%s", t, t, s.k(s.m, 'y'));
    EMIT("add %s.x,%s.x,%s.x", t, t, t);
    fx_emit_fraction(s.ctx, s.list, t, fx_scratch_printf(s.ctx, "%s.x", t));
    EMIT("mad %s.x,%s.y,%s,%s", t, t, s.k(s.c, 'w'), s.k(s.c, 'y', true));
    EMIT("mul %s.y,%s.x,%s.x", t, t, t);
    EMIT("mul %s.z,%s.y,%s.x", t, t, t);
    EMIT("mul %s.w,%s.z,%s.y", t, t, t);
    EMIT("mul %s.y,%s.w,%s.y", t, t, t);
    EMIT("mad %s.x,%s,%s.z,%s.x", t, s.k(s.c3, 'x'), t, t);
    EMIT("mad %s.x,%s,%s.w,%s.x", t, s.k(s.c3, 'y'), t, t);
    EMIT("mad %s,%s,%s.y,%s.x", s.out(), s.k(s.c3, 'z'), t, t);
    s.finish();
    return s.dst;
}

// atan, asin and acos through the half-angle identities
//   atan x = 2 atan(x / (1 + sqrt(1 + x^2)))
//   asin x = 2 atan(x / (1 + sqrt(1 - x^2)))
// applied twice, which brings any argument within tan(pi/8); there the
// arctangent series x - x^3/3 + x^5/5 - x^7/7 is within 4e-5. The square
// root is rcp(rsq(v)), which gives 0 for v = 0.
const char *arc(const Series &s, const char *name, const char *x) {
    const char *t = fx_new_temp(s.ctx);
    const char *one = s.k(s.c, 'z');
    EMIT("mov %s.x,%s", t, x);
    for (int step = 0; step < 2; step++) {
        bool sine_form = step == 0 && strcmp(name, "atan") != 0;
        EMIT("mad %s.y,%s%s.x,%s.x,%s", t, sine_form ? "-" : "", t, t, one);
        EMIT("rsq %s.y,%s.y", t, t);
        EMIT("rcp %s.y,%s.y", t, t);
        EMIT("add %s.y,%s.y,%s", t, t, one);
        EMIT("rcp %s.y,%s.y", t, t);
        EMIT("mul %s.x,%s.x,%s.y", t, t, t);
    }
    EMIT("mul %s.y,%s.x,%s.x", t, t, t);
    EMIT("mad %s.z,%s,%s.y,%s", t, s.k(s.c4, 'z'), t, s.k(s.c4, 'y'));
    EMIT("mad %s.z,%s.z,%s.y,%s", t, t, t, s.k(s.c4, 'x'));
    EMIT("mad %s.z,%s.z,%s.y,%s", t, t, t, one);
    EMIT("mul %s.x,%s.z,%s.x", t, t, t);
    EMIT("add %s.x,%s.x,%s.x", t, t, t);
    if (strcmp(name, "acos") == 0) {
        EMIT("add %s.x,%s.x,%s.x", t, t, t);
        EMIT("add %s,%s,-%s.x", s.out(), s.k(s.c, 'y'), t);
    } else {
        EMIT("add %s,%s.x,%s.x", s.out(), t, t);
    }
    s.finish();
    return s.dst;
}

#undef EMIT

}  // namespace

const char *fx_compile_trigonometry(EffectCompiler *ctx, const char *name, const char *expression,
                                    const char *destination, List<FxLine> *list) {
    const char *a = fx_resolve_into(ctx, fx_call_arguments(ctx, expression), destination, list);
    const char *x = fx_component(ctx, a, 'x');
    Series s{ctx, list, destination, *fx_operand_suffix(destination) != 0,
             nullptr, nullptr, nullptr, nullptr, nullptr};
    bool sin_or_cos = strcmp(name, "sin") == 0 || strcmp(name, "cos") == 0;
    if (sin_or_cos && ctx->model2 && ctx->pixel_program)
        return sine_instruction(s, strcmp(name, "cos") == 0, x);
    s.m = fx_format_operand(ctx, "trigo_mod");
    s.c = fx_format_operand(ctx, "trigo_cst");
    s.c2 = fx_format_operand(ctx, "trigo_cst2");
    s.c3 = fx_format_operand(ctx, "trigo_cst3");
    s.c4 = fx_format_operand(ctx, "trigo_cst4");
    if (sin_or_cos) return sine(s, strcmp(name, "cos") == 0, x);
    if (strcmp(name, "tan") == 0) return tangent(s, x);
    return arc(s, name, x);
}
