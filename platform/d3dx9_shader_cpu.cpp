// A CPU interpreter of validated instruction lists, with the same arithmetic
// as the generated GLSL: the reference the GPU results are checked against.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/d3dx9_shader_asm.h"

namespace {

struct Vec {
    float v[4];
};

// State for one run of a program. run() first collects the def constants, then takes the
// instructions in order: src() fetches operands, evaluate() computes four components, and write()
// applies the result modifiers and stores them. Register indices are mostly used unchecked, so the
// program has to have passed asm_parse first.
struct Cpu {
    const AsmProgram &p;
    AsmMachine &m;
    float r[32][4] = {};
    float defined[256][4] = {};
    // Separate flags are needed because a def of all zeros must still override m.c.
    bool is_defined[256] = {};
    int a0 = 0;

    // `offset` steps to following registers, which is how matrix() reaches its rows.
    const float *reg(const AsmSource &s, int offset) {
        static const float zero[4] = {0, 0, 0, 0};
        int i = s.index + offset;
        switch (s.file) {
        case AsmFile::Temp: return r[i];
        // Pixel inputs come from m.d, the array a vertex program writes its colours to, so colours
        // carry over when both run on the same machine.
        case AsmFile::Input: return p.pixel ? m.d[i] : m.v[i];
        case AsmFile::Const:
            // The sum is clamped into the array: c[250 + a0.x] with a0 = 10 reads c255. Only
            // direct indices consult the def table.
            if (s.relative)
                return m.c[std::clamp(i + a0, 0, 255)];
            if (i < 256 && is_defined[i])
                return defined[i];
            return i < 256 ? m.c[i] : zero;
        case AsmFile::Texture: return m.t[i];
        default: return zero;
        }
    }

    // The swizzle picks the component first and the modifier then acts on it. The result is a
    // copy, so an instruction such as mov r0.xy, r0.yx reads both old values before write()
    // changes the register.
    Vec src(const AsmSource &s, int offset = 0) {
        const float *base = reg(s, offset);
        Vec out;
        for (int k = 0; k < 4; k++) {
            float x = base[s.swizzle[k]];
            switch (s.mod) {
            case AsmSrcMod::None: break;
            case AsmSrcMod::Neg: x = -x; break;
            case AsmSrcMod::Bias: x = x - 0.5f; break;
            case AsmSrcMod::BiasNeg: x = 0.5f - x; break;
            case AsmSrcMod::Bx2: x = 2.0f * x - 1.0f; break;
            case AsmSrcMod::Bx2Neg: x = 1.0f - 2.0f * x; break;
            case AsmSrcMod::Comp: x = 1.0f - x; break;
            case AsmSrcMod::X2: x = 2.0f * x; break;
            case AsmSrcMod::X2Neg: x = -2.0f * x; break;
            case AsmSrcMod::Abs: x = std::fabs(x); break;
            case AsmSrcMod::AbsNeg: x = -std::fabs(x); break;
            }
            out.v[k] = x;
        }
        return out;
    }

    static Vec splat(float x) { return Vec{{x, x, x, x}}; }
    static float dot3(const Vec &a, const Vec &b) { return a.v[0] * b.v[0] + a.v[1] * b.v[1] + a.v[2] * b.v[2]; }
    static float dot4(const Vec &a, const Vec &b) { return dot3(a, b) + a.v[3] * b.v[3]; }
    static float inf() { return std::numeric_limits<float>::infinity(); }
    static float rcp(float x) { return x == 0.0f ? inf() : 1.0f / x; }
    static float rsq(float x) {
        x = std::fabs(x);
        // Zero is handled apart to give positive infinity without dividing, and an input of 1
        // returns exactly 1.
        return x == 0.0f ? inf() : x == 1.0f ? 1.0f : 1.0f / std::sqrt(x);
    }

    // Each row is the next register after src[1], with the same swizzle and modifier: m4x3 with c4
    // reads c4, c5 and c6. Components beyond `rows` stay 0 and reach the destination if its mask
    // includes them.
    Vec matrix(const AsmInstruction &ins, int rows, bool four) {
        Vec a = src(ins.src[0]), out = splat(0);
        for (int i = 0; i < rows; i++) {
            Vec row = src(ins.src[1], i);
            out.v[i] = four ? dot4(a, row) : dot3(a, row);
        }
        return out;
    }

    // Returns all zeros when no callback is set or the sampler number is 8 or more.
    Vec sample(int sampler, const Vec &coord) {
        Vec out = splat(0);
        if (m.sample && sampler < 8)
            m.sample(sampler, coord.v, out.v, m.user);
        return out;
    }

    // Computes all four components regardless of the write mask, which write() applies later.
    // Operands the instruction lacks read as zero.
    Vec evaluate(const AsmInstruction &ins) {
        Vec a = ins.src_count > 0 ? src(ins.src[0]) : splat(0);
        Vec b = ins.src_count > 1 ? src(ins.src[1]) : splat(0);
        Vec c = ins.src_count > 2 ? src(ins.src[2]) : splat(0);
        Vec o = splat(0);
        auto each = [&](auto f) {
            for (int k = 0; k < 4; k++)
                o.v[k] = f(a.v[k], b.v[k], c.v[k]);
            return o;
        };
        // Scalar operations use the fourth swizzled component. A replicate swizzle such as .x
        // fills all four slots, so this then holds x.
        float w = a.v[3];
        switch (ins.op) {
        case AsmOp::Mov: case AsmOp::Mova: case AsmOp::Texcrd: return a;
        case AsmOp::Add: return each([](float x, float y, float) { return x + y; });
        case AsmOp::Sub: return each([](float x, float y, float) { return x - y; });
        case AsmOp::Mul: return each([](float x, float y, float) { return x * y; });
        case AsmOp::Mad: return each([](float x, float y, float z) { return x * y + z; });
        case AsmOp::Dp3: return splat(dot3(a, b));
        case AsmOp::Dp4: return splat(dot4(a, b));
        case AsmOp::Rcp: return splat(rcp(w));
        case AsmOp::Rsq: return splat(rsq(w));
        case AsmOp::Min: return each([](float x, float y, float) { return std::min(x, y); });
        case AsmOp::Max: return each([](float x, float y, float) { return std::max(x, y); });
        case AsmOp::Slt: return each([](float x, float y, float) { return x < y ? 1.0f : 0.0f; });
        case AsmOp::Sge: return each([](float x, float y, float) { return x >= y ? 1.0f : 0.0f; });
        case AsmOp::Exp: return splat(std::exp2(w));
        case AsmOp::Log: case AsmOp::Logp: return splat(w == 0.0f ? -inf() : std::log2(std::fabs(w)));
        // For w = 2.5 this gives 4, 0.5, about 5.657 and 1.
        case AsmOp::Expp: return Vec{{std::exp2(std::floor(w)), w - std::floor(w), std::exp2(w), 1.0f}};
        case AsmOp::Lit: {
            float power = std::clamp(a.v[3], -128.0f, 128.0f);
            // pow only sees a positive base. With x > 0 and y <= 0, the specular term is 1 if the
            // power is 0, otherwise 0.
            float specular = a.v[0] > 0 && a.v[1] > 0 ? std::pow(a.v[1], power) : (a.v[0] > 0 && power == 0 ? 1.0f : 0.0f);
            return Vec{{1.0f, std::max(a.v[0], 0.0f), specular, 1.0f}};
        }
        case AsmOp::Frc: return each([](float x, float, float) { return x - std::floor(x); });
        case AsmOp::Dst: return Vec{{1.0f, a.v[1] * b.v[1], a.v[2], b.v[3]}};
        case AsmOp::M4x4: return matrix(ins, 4, true);
        case AsmOp::M4x3: return matrix(ins, 3, true);
        case AsmOp::M3x4: return matrix(ins, 4, false);
        case AsmOp::M3x3: return matrix(ins, 3, false);
        case AsmOp::M3x2: return matrix(ins, 2, false);
        // x is the weight of y: x = 0.25, y = 8, z = 4 gives 4 + 4 * 0.25 = 5.
        case AsmOp::Lrp: return each([](float x, float y, float z) { return z + (y - z) * x; });
        case AsmOp::Cmp: return each([](float x, float y, float z) { return x >= 0 ? y : z; });
        // The comparison is strict, so exactly 0.5 selects z, whereas cmp above selects y at
        // exactly 0.
        case AsmOp::Cnd: return each([](float x, float y, float z) { return x > 0.5f ? y : z; });
        case AsmOp::Abs: return each([](float x, float, float) { return std::fabs(x); });
        case AsmOp::Nrm: {
            // The length comes from xyz alone but the factor scales w too: (3, 0, 4, 10) has s =
            // 0.2 and becomes (0.6, 0, 0.8, 2).
            float s = rsq(dot3(a, a));
            return each([s](float x, float, float) { return x * s; });
        }
        case AsmOp::Pow: return splat(std::pow(std::fabs(w), b.v[3]));
        case AsmOp::Crs:
            return Vec{{a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
                        a.v[0] * b.v[1] - a.v[1] * b.v[0], 0.0f}};
        case AsmOp::Sincos: return Vec{{std::cos(w), std::sin(w), 0.0f, 0.0f}};
        // In major version 1 the destination number selects the sampler, so texld r2, t0 samples
        // stage 2. Later versions name it in src[1].
        case AsmOp::Texld: return sample(p.major == 1 ? ins.dst.index : ins.src[1].index, a);
        default: return o;
        }
    }

    // The order matters: the shift comes before saturation, so 0.7 with _x2_sat becomes 1.4 and
    // then 1. With _d2 it would be 0.35.
    void write(const AsmInstruction &ins, Vec t) {
        for (float &x : t.v) {
            if (ins.shift)
                x = std::ldexp(x, ins.shift);
            if (ins.saturate)
                x = std::clamp(x, 0.0f, 1.0f);
            if (p.pixel && p.major == 1)
                x = std::clamp(x, -8.0f, 8.0f);
        }
        float *dest = nullptr;
        switch (ins.dst.file) {
        case AsmFile::Temp: dest = r[ins.dst.index]; break;
        case AsmFile::Position: dest = m.pos; break;
        case AsmFile::Colour: dest = m.d[ins.dst.index]; break;
        case AsmFile::TexCoord: dest = m.oT[ins.dst.index]; break;
        case AsmFile::ColourOut:
            if (ins.dst.index == 0)
                dest = m.oC;
            break;
        case AsmFile::Depth: m.depth = t.v[0]; return;
        // Rounds to the nearest integer with halves going up: 1.7 gives 2, 2.5 gives 3 and -1.5
        // gives -1. Like depth, it takes x and ignores the mask.
        case AsmFile::Address: a0 = (int)std::floor(t.v[0] + 0.5f); return;
        default: break;
        }
        // Other destinations, including colour outputs above oC0, are dropped.
        if (!dest)
            return;
        for (int k = 0; k < 4; k++)
            if (ins.dst.mask & (1 << k))
                dest[k] = t.v[k];
    }

    void run() {
        // Defs are gathered before anything executes, so their position in the list does not
        // matter.
        for (const AsmInstruction &ins : p.code)
            if (ins.op == AsmOp::Def && ins.dst.index < 256) {
                memcpy(defined[ins.dst.index], ins.def, sizeof ins.def);
                is_defined[ins.dst.index] = true;
            }
        // Outputs a vertex program leaves unwritten read as zero. A pixel program must skip this
        // because m.d holds its inputs.
        if (!p.pixel) {
            memset(m.d, 0, sizeof m.d);
            memset(m.oT, 0, sizeof m.oT);
        }
        for (const AsmInstruction &ins : p.code) {
            switch (ins.op) {
            case AsmOp::Dcl: case AsmOp::Def: case AsmOp::Nop: case AsmOp::Phase: break;
            case AsmOp::Texkill: {
                Vec s = src(ins.src[0]);
                // One negative component among x, y and z is enough; w is ignored. Execution
                // continues, so later instructions still write outputs. The flag is only ever set
                // here, so a caller reusing a machine must clear it.
                if (s.v[0] < 0 || s.v[1] < 0 || s.v[2] < 0)
                    m.killed = true;
                break;
            }
            default: write(ins, evaluate(ins));
            }
        }
        if (!p.pixel) {
            // Clamped after the last instruction, so a pixel program reading m.d gets colours in
            // 0..1. Texture coordinates keep their full range.
            for (auto &colour : m.d)
                for (float &x : colour)
                    x = std::clamp(x, 0.0f, 1.0f);
        } else if (p.major == 1) {
            // Major version 1 returns its colour in r0, so the final r0 is copied out; if never
            // written, it is zero.
            for (int k = 0; k < 4; k++)
                m.oC[k] = std::clamp(r[0][k], 0.0f, 1.0f);
        }
    }
};

} // namespace

// Temporaries, a0 and the def table start at zero on every call; everything in *m persists between
// calls unless the run overwrites it. `m` must not be null.
void asm_run(const AsmProgram &program, AsmMachine *m) {
    Cpu cpu{program, *m};
    cpu.run();
}
