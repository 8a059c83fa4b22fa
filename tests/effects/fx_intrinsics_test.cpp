// What the operators and intrinsics compute, checked by running the generated
// programs through the reference interpreter, in both shader models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/effects/fx_eval_support.h"

namespace {

// The signs are mixed, but some components must stay in range: a.z is positive for log2, b.w is
// nonzero for division and positive for rsq, and a.w+b.w is positive for rsq(a+b).
const FxVec4 A_VALUE = fx_vec(0.3f, -1.2f, 2.5f, 0.7f);
const FxVec4 B_VALUE = fx_vec(1.5f, 0.4f, -0.8f, 2.0f);
const FxVec4 C_VALUE = fx_vec(-0.6f, 0.9f, 0.2f, -1.1f);

FxInputs standard_inputs() {
    FxInputs in;
    in.vectors["A"] = A_VALUE;
    in.vectors["B"] = B_VALUE;
    in.vectors["C"] = C_VALUE;
    // These are array indices for the relative-access test: x, y and z select elements 2, 1 and 3.
    in.vectors["I"] = fx_vec(2, 1, 3, 0);
    // The matrix is stored row by row and is not symmetric, so a transposed product would give
    // different numbers. Its last row is nonzero in x, y and z, which separates *4M from *3M: the
    // x result for A is 2.825 with the fourth row and 2.65 without it.
    const float m[16] = {0.5f, 1, 0, 0, 0, 2, 1, 0, 1, 0, 3, 0, 0.25f, -1, 2, 1};
    for (int i = 0; i < 16; i++) in.matrix[i] = m[i];
    return in;
}

FxVec4 splat(float x) { return fx_vec(x, x, x, x); }

// The w components are left out, as in the dp3 instruction.
float dot3(const FxVec4 &a, const FxVec4 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

using Expected = std::function<FxVec4(const FxVec4 &, const FxVec4 &, const FxVec4 &, const float *)>;

struct VectorCase {
    const char *statements;
    // The arguments are the values of A, B and C and the 16 matrix elements; each lambda leaves
    // unnamed the ones it does not use.
    Expected expected;
    // Three components are compared where the expected value does not define w, as for the cross
    // product.
    int components;  // components compared (from x)
};

void expect_near(const FxVec4 &got, const FxVec4 &want, int components, float tolerance,
                 const std::string &what) {
    // The tolerance is absolute, and a tolerance of 0 demands an exact match.
    for (int i = 0; i < components; i++)
        EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

TEST(FxIntrinsicsEval, OperatorsAndVectorFunctions) {
    // The expected functions spell out the language's rules. Division uses the divisor's w, so a/b
    // has x = 0.3/2 = 0.15. Scalar functions replicate one component: rcp and rsq read w. sge and
    // slt give 1 or 0. equation(a,b) is a.xyz with -(a|b) in w, so plane(c,w) is (c|a) - (a|b) =
    // -0.76 + 2.03 = 1.27.
    const VectorCase cases[] = {
        {"x=a+b;", [](auto a, auto b, auto, auto) { return fx_vec(a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]); }, 4},
        {"x=a-b+c;", [](auto a, auto b, auto c, auto) { return fx_vec(a[0] - b[0] + c[0], a[1] - b[1] + c[1], a[2] - b[2] + c[2], a[3] - b[3] + c[3]); }, 4},
        {"x=a+b*c;", [](auto a, auto b, auto c, auto) { return fx_vec(a[0] + b[0] * c[0], a[1] + b[1] * c[1], a[2] + b[2] * c[2], a[3] + b[3] * c[3]); }, 4},
        {"x=a*b-c*a+b;", [](auto a, auto b, auto c, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] * b[i] - c[i] * a[i] + b[i]; return r; }, 4},
        {"x=a/b;", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] / b[3]; return r; }, 4},
        {"x=a|b;", [](auto a, auto b, auto, auto) { float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; return fx_vec(d, d, d, d); }, 4},
        {"x=a^b;", [](auto a, auto b, auto, auto) { return fx_vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]); }, 3},
        {"x=a; x=x^b;", [](auto a, auto b, auto, auto) { return fx_vec(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]); }, 3},
        {"x=a*4M;", [](auto a, auto, auto, auto m) { FxVec4 r; for (int k = 0; k < 4; k++) r[k] = a[0] * m[k] + a[1] * m[4 + k] + a[2] * m[8 + k] + a[3] * m[12 + k]; return r; }, 4},
        {"x=a*3M;", [](auto a, auto, auto, auto m) { FxVec4 r; for (int k = 0; k < 3; k++) r[k] = a[0] * m[k] + a[1] * m[4 + k] + a[2] * m[8 + k]; r[3] = 0; return r; }, 4},
        {"x=a; x=x*4M;", [](auto a, auto, auto, auto m) { FxVec4 r; for (int k = 0; k < 4; k++) r[k] = a[0] * m[k] + a[1] * m[4 + k] + a[2] * m[8 + k] + a[3] * m[12 + k]; return r; }, 4},
        {"x=normalise(a);", [](auto a, auto, auto, auto) { float l = std::sqrt(dot3(a, a)); return fx_vec(a[0] / l, a[1] / l, a[2] / l, a[3] / l); }, 4},
        {"x=normalise(a+b);", [](auto a, auto b, auto, auto) { FxVec4 s = fx_vec(a[0] + b[0], a[1] + b[1], a[2] + b[2]); float l = std::sqrt(dot3(s, s)); return fx_vec(s[0] / l, s[1] / l, s[2] / l); }, 3},
        {"x=norme(a);", [](auto a, auto, auto, auto) { float l = std::sqrt(dot3(a, a)); return fx_vec(l, l, l, l); }, 4},
        {"x=inv(a);", [](auto a, auto, auto, auto) { float l = 1 / std::sqrt(dot3(a, a)); return fx_vec(l, l, l, l); }, 4},
        {"x=abs(a);", [](auto a, auto, auto, auto) { return fx_vec(std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2]), std::fabs(a[3])); }, 4},
        {"x=abs(a-b);", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = std::fabs(a[i] - b[i]); return r; }, 4},
        {"x=tgt(a,b);", [](auto a, auto b, auto, auto) { float d = dot3(a, b); FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] - d * b[i]; return r; }, 4},
        {"x=max(a,b);", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = std::max(a[i], b[i]); return r; }, 4},
        {"x=min(a+c,b);", [](auto a, auto b, auto c, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = std::min(a[i] + c[i], b[i]); return r; }, 4},
        {"x=max(a,b+c);", [](auto a, auto b, auto c, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = std::max(a[i], b[i] + c[i]); return r; }, 4},
        {"x=sge(a,b);", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] >= b[i]; return r; }, 4},
        {"x=slt(a,b);", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] < b[i]; return r; }, 4},
        // Both arguments are read before the destination is written.
        {"x=c; x=sge(a+b,x);", [](auto a, auto b, auto c, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] + b[i] >= c[i]; return r; }, 4},
        {"x=c; x=slt(a-b,x);", [](auto a, auto b, auto c, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] - b[i] < c[i]; return r; }, 4},
        {"w=equation(a,b); x=plane(c,w);", [](auto a, auto b, auto c, auto) { float d = dot3(c, a) - dot3(a, b); return fx_vec(d, d, d, d); }, 4},
        {"x=b; x=equation(x,a);", [](auto a, auto b, auto, auto) { return fx_vec(b[0], b[1], b[2], -dot3(b, a)); }, 4},
        {"x=floor(a);", [](auto a, auto, auto, auto) { return fx_vec(std::floor(a[0]), std::floor(a[1]), std::floor(a[2]), std::floor(a[3])); }, 4},
        {"x=a; x.yz=floor(b);", [](auto a, auto b, auto, auto) { return fx_vec(a[0], std::floor(b[1]), std::floor(b[2]), a[3]); }, 4},
        {"x=exp2(b.x);", [](auto, auto b, auto, auto) { float e = std::exp2(b[0]); return fx_vec(e, e, e, e); }, 4},
        {"x=log2(a.z);", [](auto a, auto, auto, auto) { float l = std::log2(a[2]); return fx_vec(l, l, l, l); }, 4},
        {"x=rcp(b);", [](auto, auto b, auto, auto) { float l = 1 / b[3]; return fx_vec(l, l, l, l); }, 4},
        {"x=rsq(b);", [](auto, auto b, auto, auto) { float l = 1 / std::sqrt(b[3]); return fx_vec(l, l, l, l); }, 4},
        {"x=rsq(a+b);", [](auto a, auto b, auto, auto) { float l = 1 / std::sqrt(a[3] + b[3]); return fx_vec(l, l, l, l); }, 4},
        {"x=tangent(a,b);", [](auto a, auto b, auto, auto) { float d = dot3(a, b); FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] - d * b[i]; return r; }, 4},
        {"x=reciprocal(a);", [](auto a, auto, auto, auto) { float l = 1 / a[3]; return fx_vec(l, l, l, l); }, 4},
        {"x=lit(a);", [](auto a, auto, auto, auto) { return fx_vec(1, std::max(a[0], 0.0f), 0, 1); }, 4},
        {"x=dot(a,b);", [](auto a, auto b, auto, auto) { float d = dot3(a, b); return fx_vec(d, d, d, d); }, 4},
        {"x=mul(a,b);", [](auto a, auto b, auto, auto) { FxVec4 r; for (int i = 0; i < 4; i++) r[i] = a[i] * b[i]; return r; }, 4},
        {"x=interpolation(a,b,c.x,c.y,M);", [](auto a, auto b, auto c, auto m) { FxVec4 p; for (int i = 0; i < 4; i++) p[i] = a[i] * c[0] + b[i] * c[1]; FxVec4 r; for (int k = 0; k < 4; k++) r[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + p[3] * m[12 + k]; return r; }, 4},
        {"x=normal_interpolation(a,b,c.x,c.y,M);", [](auto a, auto b, auto c, auto m) { FxVec4 p; for (int i = 0; i < 3; i++) p[i] = a[i] * c[0] + b[i] * c[1]; FxVec4 r; for (int k = 0; k < 3; k++) r[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k]; r[3] = 0; return r; }, 4},
        // A sum into a masked destination computes every masked component.
        {"x=c; x.yz=a+b*c;", [](auto a, auto b, auto c, auto) { return fx_vec(c[0], a[1] + b[1] * c[1], a[2] + b[2] * c[2], c[3]); }, 4},
        {"x=c; x.yw=x+a*b;", [](auto a, auto b, auto c, auto) { return fx_vec(c[0], c[1] + a[1] * b[1], c[2], c[3] + a[3] * b[3]); }, 4},
        {"x=c; x.xy=(a*b)+c;", [](auto a, auto b, auto c, auto) { return fx_vec(a[0] * b[0] + c[0], a[1] * b[1] + c[1], c[2], c[3]); }, 4},
    };
    FxInputs in = standard_inputs();
    // Both shader models must give the same values, although the instructions generated for them
    // may differ.
    for (bool model2 : {false, true}) {
        for (const VectorCase &test : cases) {
            // The statements must leave their result in x, because the surrounding script ends
            // with oPos=x.
            FxRun run = fx_eval_vertex(test.statements, in, model2);
            std::string what = std::string(test.statements) + (model2 ? " (vs.2.x)" : " (vs.1.1)");
            EXPECT_EQ(run.error, "") << what << "\n" << run.text;
            // The capacity failure is checked apart from the interpreter's error, since it is
            // recorded by the compiler and not by the run.
            EXPECT_EQ(run.limit, "") << what;
            expect_near(run.value, test.expected(A_VALUE, B_VALUE, C_VALUE, in.matrix), test.components,
                        1e-4f, what);
        }
    }
}

// One trigonometric function over a range, against the C library: the
// program is compiled once and run for every argument.
void check_trig(const char *name, double (*reference)(double), double from, double to, double step,
                float tolerance, bool model2) {
    FxInputs in;
    // The value is a placeholder for the compiling run; the parameter reaches the program through
    // a constant register, so the same text serves for every later argument.
    in.vectors["A"] = fx_vec(0);
    FxRun compiled = fx_eval_vertex(std::string("x=") + name + "(a);", in, model2);
    // A failed ASSERT returns from this helper and not from the calling test, so the caller goes
    // on with its next function.
    ASSERT_EQ(compiled.error, "") << name << "\n" << compiled.text;
    ASSERT_EQ(compiled.limit, "") << name;
    // Rounding is needed because a quotient such as 20/0.1 may fall just below its whole value of
    // 200, and truncation would then lose a step.
    int steps = static_cast<int>(std::lround((to - from) / step));
    for (int k = 0; k <= steps; k++) {
        // The last step uses the end value itself. Accumulated rounding could otherwise push the
        // argument of asin or acos past 1, where the reference returns NaN.
        double x = k == steps ? to : from + k * step;
        // The argument is in x and the other components are 0, so a function that worked on each
        // component separately would fail the replication check below.
        in.vectors["A"] = fx_vec(static_cast<float>(x), 0, 0, 0);
        FxRun run = fx_run_text(compiled.text, in, false);
        ASSERT_EQ(run.error, "") << name;
        // The comparison is exact because one scalar result is expected to be copied to all four
        // components.
        for (int i = 0; i < 4; i++) ASSERT_EQ(run.value[i], run.value[0]) << name << " replicated";
        EXPECT_NEAR(run.value[0], reference(x), tolerance) << name << "(" << x << ")";
    }
}

TEST(FxIntrinsicsEval, SineAndCosineOverTenRadians) {
    for (bool model2 : {false, true}) {
        // The range of 20 radians spans a little more than three periods on both sides of zero, so
        // the reduction of the argument is tested as well as the series.
        check_trig("sin", std::sin, -10, 10, 0.1, 0.005f, model2);
        check_trig("cos", std::cos, -10, 10, 0.1, 0.005f, model2);
    }
    // The folded series stays within [-1, 1].
    FxInputs in;
    // The sine peaks at pi/2 and the cosine at 0, so an approximation that overshoots 1 would show
    // at these points.
    in.vectors["A"] = fx_vec(static_cast<float>(M_PI / 2), 0, 0, 0);
    EXPECT_LE(fx_eval_vertex("x=sin(a);", in, false).value[0], 1.0f);
    in.vectors["A"] = fx_vec(0, 0, 0, 0);
    EXPECT_LE(fx_eval_vertex("x=cos(a);", in, false).value[0], 1.0f);
}

TEST(FxIntrinsicsEval, TangentFoldsItsPeriod) {
    for (bool model2 : {false, true}) {
        // The compiling run needs no inputs: parameters absent from the map are given a default
        // vector. Its text is then reused for the whole grid.
        FxRun compiled = fx_eval_vertex("x=tan(a);", FxInputs{}, model2);
        // Within pi/4 of a multiple of pi, over several periods.
        for (int k = -3; k <= 3; k++)
            for (double r = -0.75; r <= 0.76; r += 0.25) {
                FxInputs in;
                // The offset r stays within 0.75 of a multiple of pi, short of pi/4 (about 0.785).
                // Quarter steps are exact in binary, so both ends are reached. With k = 1 and r =
                // -0.25, x is about 2.89 and the result must equal tan(-0.25).
                double x = k * M_PI + r;
                in.vectors["A"] = fx_vec(static_cast<float>(x), 0, 0, 0);
                FxRun run = fx_run_text(compiled.text, in, false);
                ASSERT_EQ(run.error, "");
                EXPECT_NEAR(run.value[0], std::tan(x), 0.005) << "tan(" << x << ")";
            }
        FxInputs in;
        // 3.0 lies about 0.14 below pi, so its tangent is close to tan(-0.14); near the centre of
        // the period a tighter tolerance is asked for.
        in.vectors["A"] = fx_vec(3.0f, 0, 0, 0);
        EXPECT_NEAR(fx_eval_vertex("x=tan(a);", in, model2).value[0], std::tan(3.0), 0.002);
    }
}

TEST(FxIntrinsicsEval, ArcFunctions) {
    for (bool model2 : {false, true}) {
        // The wide range tests large arguments in coarse steps; the next call goes over the region
        // around -1 and 1 in fine steps.
        check_trig("atan", std::atan, -40, 40, 0.5, 0.002f, model2);
        check_trig("atan", std::atan, -1.5, 1.5, 0.05, 0.002f, model2);
        // The range includes both ends of the domain, where the slope of asin and acos grows
        // without bound and small errors count most.
        check_trig("asin", std::asin, -1, 1, 0.05, 0.002f, model2);
        check_trig("acos", std::acos, -1, 1, 0.05, 0.002f, model2);
    }
}

TEST(FxIntrinsicsEval, TrigonometryOfOneSelectedComponentIntoAMask) {
    FxInputs in;
    in.vectors["A"] = fx_vec(0.1f, 0.5f, 0.9f, 0);
    // The sevens mark the components that the masked write must leave alone.
    in.vectors["C"] = fx_vec(7, 7, 7, 7);
    FxRun run = fx_eval_vertex("x=c; x.z=sin(a.y);", in, false);
    ASSERT_EQ(run.error, "");
    // The argument is a.y = 0.5, not a.x = 0.1, so this also checks that the selected component is
    // the one read.
    EXPECT_NEAR(run.value[2], std::sin(0.5), 0.001);
    EXPECT_EQ(run.value[0], 7.0f);
    EXPECT_EQ(run.value[3], 7.0f);
    run = fx_eval_vertex("x=cos(a*c);", in, true);  // an expression argument
    ASSERT_EQ(run.error, "");
    // The product's x is 0.1*7 = 0.7. Reading the result from y shows that the cosine of x is
    // replicated, as y's own product would be 3.5.
    EXPECT_NEAR(run.value[1], std::cos(0.7), 0.005);
}

TEST(FxIntrinsicsEval, PixelSineUsesSincosWithinItsRange) {
    // Several of these values lie outside -pi to pi, the range sincos accepts, so the generated
    // code has to reduce the argument first.
    for (float x : {-9.0f, -3.5f, -1.0f, 0.0f, 2.0f, 3.3f, 8.0f}) {
        FxRun s = fx_eval_pixel("a=P; Out=sin(a);", fx_vec(x), fx_vec(0), fx_vec(0), true);
        ASSERT_EQ(s.error, "") << s.text;
        EXPECT_NEAR(s.value[0], std::sin(x), 1e-4) << x;
        FxRun c = fx_eval_pixel("a=P; Out=cos(a);", fx_vec(x), fx_vec(0), fx_vec(0), true);
        ASSERT_EQ(c.error, "");
        // The cosine is read from z while the argument is in x, so this also depends on the result
        // being replicated.
        EXPECT_NEAR(c.value[2], std::cos(x), 1e-4) << x;
    }
}

TEST(FxIntrinsicsEval, PixelIntrinsicsAgreeInBothModels) {
    // The values lie between 0 and 1, within the -1 to 1 range that ps.1.4 constants can hold, so
    // both models start from the same numbers.
    const FxVec4 p = fx_vec(0.9f, 0.2f, 0.6f, 0.5f);
    const FxVec4 q = fx_vec(0.3f, 0.8f, 0.5f, 0.25f);
    const FxVec4 r = fx_vec(0.1f, 0.4f, 0.7f, 1.0f);
    struct Case {
        const char *statements;
        FxVec4 expected;
        // Three components are compared; alpha is left unchecked.
        int components;
    } cases[] = {
        {"a=P; b=Q; Out=dotbx2(a,b);",
         splat(4 * ((0.4f) * (-0.2f) + (-0.3f) * 0.3f + 0.1f * 0.0f)), 3},
        {"a=P; b=Q; c=R; Out=lerp(a,b,c);",
         fx_vec(0.9f * 0.3f + 0.1f * 0.1f, 0.2f * 0.8f + 0.8f * 0.4f, 0.6f * 0.5f + 0.4f * 0.7f), 3},
        {"a=P; b=Q; Out=mul_x2(a,b);", fx_vec(2 * 0.27f, 2 * 0.16f, 2 * 0.3f), 3},
        {"a=P; b=Q; Out=dot_sat(a,b);", splat(0.73f), 3},
        {"a=P; b=Q; Out=a*b+R;", fx_vec(0.27f + 0.1f, 0.16f + 0.4f, 0.3f + 0.7f), 3},
        {"a=P; b=Q; Out=mul_x4(a,b);", fx_vec(4 * 0.27f, 4 * 0.16f, 4 * 0.3f), 3},
        {"a=P; b=Q; Out=mul_sat(a,b);", fx_vec(0.27f, 0.16f, 0.3f), 3},
        {"a=P; b=Q; Out=mul_x4(a,b); Out=mul_sat(Out,Out);", fx_vec(1, 0.4096f, 1), 3},
        {"a=Q; b=P; c=R; Out=lerp_sat(a,b,c);",
         fx_vec(0.3f * 0.9f + 0.7f * 0.1f, 0.8f * 0.2f + 0.2f * 0.4f, 0.5f * 0.6f + 0.5f * 0.7f), 3},
        {"a=P; b=Q; Out=dotofbx2(a,b);", splat(-0.68f), 3},
        {"x=coord(Tex1); Out=x;", fx_vec(0.1f, 0.2f, 0.3f), 3},
    };
    // Some expected values worked through: bx2 maps v to 2*(v-0.5), so P gives (0.8,-0.6,0.2), Q
    // gives (-0.4,0.6,0) and their dot product is -0.68. mul_x4 gives (1.08,0.64,1.2); squaring
    // and then saturating gives (1,0.4096,1), which needs the intermediate 1.08 and 1.2 to pass
    // unharmed. In lerp the first argument is the factor: 0.9*0.3 + 0.1*0.1 for x.
    for (const Case &test : cases) {
        for (bool model2 : {false, true}) {
            // The coord case ignores P, Q and R; its expected value is the t1 that fx_fill_inputs
            // sets up.
            FxRun run = fx_eval_pixel(test.statements, p, q, r, model2);
            std::string what = std::string(test.statements) + (model2 ? " ps.2.x" : " ps.1.4");
            EXPECT_EQ(run.error, "") << what << "\n" << run.text;
            expect_near(run.value, test.expected, test.components, 1e-4f, what);
        }
    }
}

TEST(FxIntrinsicsEval, FractionInShaderModelTwo) {
    FxRun run = fx_eval_pixel("a=P; Out=frac(a); Out=Out+fractionnal(a);", fx_vec(1.25f, -0.75f, 3.5f, 0),
                              fx_vec(0), fx_vec(0), true);
    ASSERT_EQ(run.error, "") << run.text;
    // The fraction is measured from the floor, so -0.75 gives 0.25 and not -0.75. The two
    // spellings add up to twice the fraction: 0.5, 0.5, 1 and 0.
    expect_near(run.value, fx_vec(0.5f, 0.5f, 1.0f, 0), 4, 1e-6f, "frc");
}

TEST(FxIntrinsicsEval, CmpSelectsBySign) {
    FxRun run = fx_eval_pixel("a=P; b=Q; c=R; Out=cmp(a,b,c);", fx_vec(-1, 0, 2, -3), fx_vec(1, 2, 3, 4),
                              fx_vec(5, 6, 7, 8), true);
    ASSERT_EQ(run.error, "");
    // A component of a that is zero or positive selects b, and a negative one selects c. The y
    // component is 0 and therefore takes 2 from b.
    expect_near(run.value, fx_vec(5, 2, 3, 8), 4, 0, "cmp");
}

TEST(FxIntrinsicsEval, SamplingKeepsOtherNamesAlive) {
    // ps.1.4 samples stage 1 into r1, where y would live by order of appearance.
    FxRun run = fx_eval_pixel("y=P; x=sample(1,Tex0); Out=y*x;", fx_vec(0.5f, 0.5f, 0.5f, 0.5f),
                              fx_vec(0), fx_vec(0), false);
    // The check comes first because y has to survive the sample; if both shared r1, the product
    // would be x*x instead of 0.5*x.
    ASSERT_EQ(run.error, "") << run.text;
    // The interpreter samples the coordinate itself: x = t0 = (0, 0.2, 0.3, 1).
    EXPECT_NEAR(run.value[1], 0.5f * 0.2f, 1e-5) << run.text;
    // The x component is not checked: t0.x is 0, so the product would be 0 whatever y held.
    EXPECT_NEAR(run.value[2], 0.5f * 0.3f, 1e-5) << run.text;
}

TEST(FxIntrinsicsEval, TwoRelativeAccessesInOneStatement) {
    FxInputs in = standard_inputs();
    // The keys V0 to V3 supply the elements of V[4]. Each element is ten times the one before, so
    // a result shows which elements were read.
    in.vectors["V0"] = fx_vec(1, 2, 3, 4);
    in.vectors["V1"] = fx_vec(10, 20, 30, 40);
    in.vectors["V2"] = fx_vec(100, 200, 300, 400);
    in.vectors["V3"] = fx_vec(1000, 2000, 3000, 4000);
    for (bool model2 : {false, true}) {
        // The indices are 2 and 1, giving 100+10 in x. In vs.1.1 the address register has one
        // component, so two different indices cannot be held in it together.
        FxRun run = fx_eval_vertex("i=I; x=V[i.x]+V[i.y];", in, model2, "VECTOR V[4];");
        ASSERT_EQ(run.error, "") << run.text;
        expect_near(run.value, fx_vec(110, 220, 330, 440), 4, 0, "V[2]+V[1]");
        run = fx_eval_vertex("i=I; x=V[i.z]*V[i.x]-V[i.y];", in, model2, "VECTOR V[4];");
        ASSERT_EQ(run.error, "") << run.text;
        // With indices 3, 2 and 1, x is 1000*100 - 10 = 99990. Three accesses in one statement
        // also mix a product with a subtraction.
        expect_near(run.value, fx_vec(100000 - 10, 400000 - 20, 900000 - 30, 1600000 - 40), 4, 0,
                    "V[3]*V[2]-V[1]");
    }
}

TEST(FxIntrinsicsEval, MacroLocalsKeepTheirRegisters) {
    const char *defines = "";
    FxInputs in = standard_inputs();
    // The macro's parameter, its locals and its statements' temporaries are
    // all live at once, and the caller holds a temporary across the call.
    std::string script =
        "[VERTEXFORMAT] XYZ\n[DEFINES] VECTOR A; VECTOR B; VECTOR C; VECTOR I; MATRIX M;\n"
        "[MACROS]\nTwist(v)\n{\n t1 = v*v;\n t2 = t1+v*t1;\n t3 = t2*(v+t1);\n t3;\n}\n"
        "[TECHNIQUE] All\n[PASS0]\n[POSITION]\na=A; b=B; c=C;\nx=a*b+Twist(c);\noPos=x;\n[END]\n";
    (void)defines;
    // The script is compiled directly because fx_eval_vertex has no place for a [MACROS] section.
    // The capability word is 0, which suffices for a technique named All.
    FxCompiled compiled(script.c_str(), 0);
    FxRun run = fx_run_text(compiled.text, in, false);
    ASSERT_EQ(run.error, "") << compiled.text;
    for (int i = 0; i < 4; i++) {
        float v = C_VALUE[i];
        // This repeats the macro body in plain arithmetic. For v = -0.6, t1 is 0.36, t2 is 0.144
        // and t3 is about -0.0346; with a*b = 0.45 the x result is about 0.4154.
        float t1 = v * v, t2 = t1 + v * t1, t3 = t2 * (v + t1);
        EXPECT_NEAR(run.value[i], A_VALUE[i] * B_VALUE[i] + t3, 1e-4) << i << "\n" << compiled.text;
    }
}

TEST(FxIntrinsicsEval, TemporariesPastTheRegisterFileAreReported) {
    FxInputs in = standard_inputs();
    std::string many;
    // Twelve names are created on top of a, b, c and x from the surrounding script, so 16 named
    // temporaries compete for 12 registers.
    for (int i = 0; i < 12; i++) many += "n" + std::to_string(i) + "=a; ";
    // Reading n0 and n11 in the last statement keeps the first and the last of them in use to the
    // end.
    FxRun run = fx_eval_vertex(many + "x=n0+n11;", in, false);
    // The overflow must be reported through the compiler's limit text; the value of the run is not
    // examined.
    EXPECT_NE(run.limit.find("more than 12 temporary registers"), std::string::npos);
    EXPECT_EQ(run.text.find("r11,"), std::string::npos) << "r11 is the conditional mask only";
}

}  // namespace
