// GLSL bodies from validated instruction lists, and the device's translator
// hook for the token streams the assembler makes.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/d3d9_hooks.h"
#include "platform/d3dx9_shader_asm.h"
#include "platform/glsl_text.h"

namespace {

// Turns a parsed shader program into the text of a GLSL main function and hooks that conversion up
// as the device's translator. The device hands translate a token stream; it recovers the assembly
// text held there, parses it again and passes the program to a Generator. run scans the code
// first, because reg has to know which constants carry a def before the body is written. Each
// remaining instruction then goes through write, which builds its value with expression and src.
// Names such as vs_c, d3d_oT0 and d3d_s0 are used but not declared here, so the surrounding shader
// text must declare them.
std::string literal(float v) {
    // GLSL has no literal for NaN or infinity, so NaN becomes zero and an infinity becomes a value
    // close to the largest float, with its sign kept.
    if (std::isnan(v))
        v = 0.0f;
    if (std::isinf(v))
        v = v > 0 ? 3.4e38f : -3.4e38f;
    char buffer[48];
    // Nine significant digits are enough for a float to survive the trip through text unchanged.
    snprintf(buffer, sizeof buffer, "%.9g", v);
    std::string s = buffer;
    // A whole number prints as "1", which GLSL would read as an int, so it becomes "1.0". Text
    // such as "1e+10" already counts as a float and stays as it is.
    if (s.find_first_of(".eE") == std::string::npos)
        s += ".0";
    return s;
}

// Indexed by component number 0 to 3, for swizzles and for write masks, so bit i of a mask and
// selector i name the same letter.
const char *const k_swizzle = "xyzw";

// Null means there is no vertex attribute for this usage and index. The assembler accepts more
// usages than this, psize and fog for example, and run gives those registers a default value.
const char *input_name(uint8_t usage, uint8_t index) {
    switch (usage) {
    case D3DDECLUSAGE_POSITION: return index == 0 ? "d3d_in_position0" : index == 1 ? "d3d_in_position1" : nullptr;
    case D3DDECLUSAGE_NORMAL: return index == 0 ? "d3d_in_normal0" : index == 1 ? "d3d_in_normal1" : nullptr;
    case D3DDECLUSAGE_BLENDWEIGHT: return index == 0 ? "d3d_in_blendweight0" : nullptr;
    case D3DDECLUSAGE_BLENDINDICES: return index == 0 ? "d3d_in_blendindices0" : nullptr;
    case D3DDECLUSAGE_COLOR: return index == 0 ? "d3d_in_color0" : index == 1 ? "d3d_in_color1" : nullptr;
    case D3DDECLUSAGE_TANGENT: return index == 0 ? "d3d_in_tangent0" : nullptr;
    case D3DDECLUSAGE_BINORMAL: return index == 0 ? "d3d_in_binormal0" : nullptr;
    case D3DDECLUSAGE_TEXCOORD: {
        static const char *const names[8] = {"d3d_in_texcoord0", "d3d_in_texcoord1", "d3d_in_texcoord2",
                                             "d3d_in_texcoord3", "d3d_in_texcoord4", "d3d_in_texcoord5",
                                             "d3d_in_texcoord6", "d3d_in_texcoord7"};
        return index < 8 ? names[index] : nullptr;
    }
    default: return nullptr;
    }
}

// Keeps a reference to the program, which must outlive it. It serves one run call, since the scan
// results and the body text stay in its members.
struct Generator {
    const AsmProgram &p;
    // Set by the first loop of run and read by reg. It covers c0 to c255, the largest constant
    // range a shader model has here.
    bool defined[256] = {};
    // The instruction body, collected apart from the declarations that run puts in front of it.
    std::string out;

    explicit Generator(const AsmProgram &program) : p(program) {}

    // Names the register as a GLSL expression. The offset lets matrix step through consecutive
    // constant registers from one operand.
    std::string reg(const AsmSource &s, int offset) const {
        int index = s.index + offset;
        switch (s.file) {
        case AsmFile::Temp: return glsl_format("r%d", index);
        case AsmFile::Input:
            // A pixel shader's v0 and v1 are the colours the vertex stage wrote to oD0 and oD1, so
            // both stages use the same names.
            if (p.pixel)
                return index == 0 ? "d3d_oD0" : "d3d_oD1";
            return glsl_format("v%d", index);
        case AsmFile::Const:
            // The index is known only at run time, so it is clamped to the 256 entries: c[10+a0.x]
            // with a0.x at 300 reads entry 255, and with a0.x at -20 entry 0.
            if (s.relative)
                return glsl_format("vs_c[clamp(%d + a0.x, 0, 255)]", index);
            // A constant with a def takes its value from the shader text and hides what the
            // application set in the same slot.
            if (index < 256 && defined[index])
                return glsl_format("cd%d", index);
            return p.pixel ? glsl_format("ps_c[%d]", index) : glsl_format("vs_c[%d]", index);
        case AsmFile::Texture: return glsl_format("d3d_oT%d", index);
        // The sampler operand of a ps.2.0 texld lands here, because expression formats each
        // operand up front. That text is then not used.
        default: return "vec4(0.0)";
        }
    }

    // The swizzle is applied first and the modifier around it, so a negated c3.wzyx in a vertex
    // shader becomes "(-vs_c[3].wzyx)". The brackets let expression join operands with operators
    // without changing precedence.
    std::string src(const AsmSource &s, int offset = 0) const {
        std::string r = reg(s, offset);
        if (!(s.swizzle[0] == 0 && s.swizzle[1] == 1 && s.swizzle[2] == 2 && s.swizzle[3] == 3)) {
            r += '.';
            for (int i = 0; i < 4; i++)
                r += k_swizzle[s.swizzle[i]];
        }
        switch (s.mod) {
        case AsmSrcMod::None: return r;
        case AsmSrcMod::Neg: return "(-" + r + ")";
        case AsmSrcMod::Bias: return "(" + r + " - 0.5)";
        case AsmSrcMod::BiasNeg: return "(0.5 - " + r + ")";
        // Expands 0..1 to -1..1, so 0.75 becomes 0.5. The negated form on the next line gives -0.5
        // for the same input.
        case AsmSrcMod::Bx2: return "(2.0 * " + r + " - 1.0)";
        case AsmSrcMod::Bx2Neg: return "(1.0 - 2.0 * " + r + ")";
        case AsmSrcMod::Comp: return "(1.0 - " + r + ")";
        case AsmSrcMod::X2: return "(2.0 * " + r + ")";
        case AsmSrcMod::X2Neg: return "(-2.0 * " + r + ")";
        case AsmSrcMod::Abs: return "abs(" + r + ")";
        case AsmSrcMod::AbsNeg: return "(-abs(" + r + "))";
        }
        return r;
    }

    // Names exist for s0 to s7. A higher number gives an empty string, which the texld case turns
    // into a zero colour.
    std::string sampler(int index) const {
        return index < 8 ? glsl_format("d3d_s%d", index) : std::string();
    }

    // Each row is a dot product with the next constant register. For m3x2 r0.xy, r1, c4 the x
    // component uses c4 and y uses c5, while z and w are 0.0 and are dropped by the write mask
    // that validate demands. dp4 chooses between four and three components per product.
    std::string matrix(const AsmInstruction &ins, int rows, bool dp4) const {
        std::string a = src(ins.src[0]);
        std::string r = "vec4(";
        for (int i = 0; i < 4; i++) {
            if (i)
                r += ", ";
            if (i >= rows)
                r += "0.0";
            else if (dp4)
                r += "dot(" + a + ", " + src(ins.src[1], i) + ")";
            else
                r += "dot((" + a + ").xyz, (" + src(ins.src[1], i) + ").xyz)";
        }
        return r + ")";
    }

    // Builds the right side of the assignment to d3d_t, so each case must give a vec4. Scalar
    // results are wrapped in vec4(), which puts the same value in whichever components the mask
    // selects. Operands the instruction lacks stay empty strings.
    std::string expression(const AsmInstruction &ins) const {
        std::string a = ins.src_count > 0 ? src(ins.src[0]) : "";
        std::string b = ins.src_count > 1 ? src(ins.src[1]) : "";
        std::string c = ins.src_count > 2 ? src(ins.src[2]) : "";
        switch (ins.op) {
        case AsmOp::Mov: case AsmOp::Mova: case AsmOp::Texcrd: return a;
        case AsmOp::Add: return a + " + " + b;
        case AsmOp::Sub: return a + " - " + b;
        case AsmOp::Mul: return a + " * " + b;
        case AsmOp::Mad: return a + " * " + b + " + " + c;
        case AsmOp::Dp3: return "vec4(dot((" + a + ").xyz, (" + b + ").xyz))";
        case AsmOp::Dp4: return "vec4(dot(" + a + ", " + b + "))";
        // Scalar instructions read .w. A replicate swizzle such as .x has already copied the
        // chosen component there, and vs.1.1 means .w when no swizzle is given.
        case AsmOp::Rcp: return "vec4(d3d_rcp((" + a + ").w))";
        case AsmOp::Rsq: return "vec4(d3d_rsq((" + a + ").w))";
        case AsmOp::Min: return "min(" + a + ", " + b + ")";
        case AsmOp::Max: return "max(" + a + ", " + b + ")";
        case AsmOp::Slt: return "vec4(lessThan(" + a + ", " + b + "))";
        case AsmOp::Sge: return "vec4(greaterThanEqual(" + a + ", " + b + "))";
        case AsmOp::Exp: return "vec4(exp2((" + a + ").w))";
        case AsmOp::Log: case AsmOp::Logp: return "vec4(d3d_log((" + a + ").w))";
        case AsmOp::Expp: return "d3d_expp((" + a + ").w)";
        case AsmOp::Lit: return "d3d_lit(" + a + ")";
        case AsmOp::Frc: return "fract(" + a + ")";
        // With a holding the squared distance in y and z, and b its reciprocal distance in y and
        // w, this gives (1, d, d*d, 1/d).
        case AsmOp::Dst: return "vec4(1.0, (" + a + ").y * (" + b + ").y, (" + a + ").z, (" + b + ").w)";
        case AsmOp::M4x4: return matrix(ins, 4, true);
        case AsmOp::M4x3: return matrix(ins, 3, true);
        case AsmOp::M3x4: return matrix(ins, 4, false);
        case AsmOp::M3x3: return matrix(ins, 3, false);
        case AsmOp::M3x2: return matrix(ins, 2, false);
        // The operands are reversed because mix weights its second argument by the third. With a =
        // 0.25, b = 8 and c = 4 the result is 4 * 0.75 + 8 * 0.25 = 5.
        case AsmOp::Lrp: return "mix(" + c + ", " + b + ", " + a + ")";
        // With a boolean selector mix picks components instead of blending, so an infinity in the
        // operand not chosen cannot spoil the result.
        case AsmOp::Cmp: return "mix(" + c + ", " + b + ", greaterThanEqual(" + a + ", vec4(0.0)))";
        case AsmOp::Cnd: return "mix(" + c + ", " + b + ", greaterThan(" + a + ", vec4(0.5)))";
        case AsmOp::Abs: return "abs(" + a + ")";
        case AsmOp::Nrm: return "d3d_nrm(" + a + ")";
        // GLSL leaves pow undefined for a negative base, hence the abs.
        case AsmOp::Pow: return "vec4(pow(abs((" + a + ").w), (" + b + ").w))";
        case AsmOp::Crs: return "vec4(cross((" + a + ").xyz, (" + b + ").xyz), 0.0)";
        // Cosine goes to x and sine to y. The two extra constant operands of the longer form are
        // parsed but not needed here.
        case AsmOp::Sincos: return "vec4(cos((" + a + ").w), sin((" + a + ").w), 0.0, 0.0)";
        case AsmOp::Texld: {
            // In ps.1.4 the destination number also names the sampler, so texld r2, t0 samples
            // d3d_s2. In ps.2.0 the second operand names it.
            int s = p.major == 1 ? ins.dst.index : ins.src[1].index;
            std::string name = sampler(s);
            if (name.empty())
                return "vec4(0.0)";
            return "texture(" + name + ", (" + a + ").xy)";
        }
        default: return "vec4(0.0)";
        }
    }

    // The full result is built in d3d_t, modified there, and then copied through the mask, so
    // components outside the mask keep their old values.
    void write(const AsmInstruction &ins) {
        std::string mask;
        for (int i = 0; i < 4; i++)
            if (ins.dst.mask & (1 << i))
                mask += k_swizzle[i];
        out += "    d3d_t = " + expression(ins) + ";\n";
        // The shift is a power of two: 1 for _x2 gives 2.0, and -3 for _d8 gives 0.125. It must
        // come before the saturate, since 0.75 with _x2_sat is 1.5 and has to end at 1.0.
        if (ins.shift)
            out += "    d3d_t *= " + literal(std::ldexp(1.0f, ins.shift)) + ";\n";
        if (ins.saturate)
            out += "    d3d_t = clamp(d3d_t, 0.0, 1.0);\n";
        // Intermediate results of the 1.x pixel models are held to the range -8 to 8.
        if (p.pixel && p.major == 1)
            out += "    d3d_t = clamp(d3d_t, -8.0, 8.0);\n";
        std::string dest;
        switch (ins.dst.file) {
        case AsmFile::Temp: dest = glsl_format("r%d", ins.dst.index); break;
        case AsmFile::Position: dest = "gl_Position"; break;
        case AsmFile::Colour: dest = glsl_format("d3d_oD%d", ins.dst.index); break;
        case AsmFile::TexCoord: dest = glsl_format("d3d_oT%d", ins.dst.index); break;
        // One colour target is produced. Writes to oC1 and above go to a dummy variable so that
        // the text still compiles.
        case AsmFile::ColourOut: dest = ins.dst.index == 0 ? "d3d_oC0" : "d3d_unused"; break;
        // gl_FragDepth is a single float, so this case writes it directly and skips the masked
        // copy below.
        case AsmFile::Depth: out += "    gl_FragDepth = d3d_t.x;\n"; return;
        // a0 holds integers, so the value is converted here. Adding 0.5 before floor rounds to the
        // nearest whole number: 2.7 gives 3.
        case AsmFile::Address: out += "    a0.x = int(floor(d3d_t.x + 0.5));\n"; return;
        default: return;
        }
        if (mask == "xyzw")
            out += "    " + dest + " = d3d_t;\n";
        else
            out += "    " + dest + "." + mask + " = d3d_t." + mask + ";\n";
    }

    std::string run() {
        int temps = 0;
        for (const AsmInstruction &ins : p.code) {
            if (ins.op == AsmOp::Def && ins.dst.index < 256)
                defined[ins.dst.index] = true;
            // The count is the highest index plus one, so a shader using r0 and r5 declares six
            // registers, including the gap between them.
            if (ins.dst.file == AsmFile::Temp && ins.op != AsmOp::Dcl && ins.op != AsmOp::Def)
                temps = std::max(temps, ins.dst.index + 1);
        }
        // GLSL leaves division by zero and the logarithm of zero undefined, so these helpers
        // return a signed infinity built from its bit pattern. In d3d_lit the exponent is limited
        // to -128..128, and a zero exponent with a y that is not positive is handled apart, so pow
        // never sees a base of zero or less.
        std::string s =
            "float d3d_inf() { return uintBitsToFloat(0x7F800000u); }\n"
            "float d3d_rcp(float x) { return x == 0.0 ? d3d_inf() : 1.0 / x; }\n"
            "float d3d_rsq(float x) { x = abs(x); return x == 0.0 ? d3d_inf() : x == 1.0 ? 1.0 : inversesqrt(x); }\n"
            "float d3d_log(float x) { x = abs(x); return x == 0.0 ? -d3d_inf() : log2(x); }\n"
            "vec4 d3d_expp(float x) { return vec4(exp2(floor(x)), x - floor(x), exp2(x), 1.0); }\n"
            "vec4 d3d_nrm(vec4 v) { return v * d3d_rsq(dot(v.xyz, v.xyz)); }\n"
            "vec4 d3d_lit(vec4 s) {\n"
            "    float p = clamp(s.w, -128.0, 128.0);\n"
            "    float specular = s.x > 0.0 && s.y > 0.0 ? pow(s.y, p) : (s.x > 0.0 && p == 0.0 ? 1.0 : 0.0);\n"
            "    return vec4(1.0, max(s.x, 0.0), specular, 1.0);\n"
            "}\n";
        // These go before main under the names that reg returns for constants with a def.
        for (const AsmInstruction &ins : p.code)
            if (ins.op == AsmOp::Def && ins.dst.index < 256)
                s += glsl_format("const vec4 cd%d = vec4(", ins.dst.index) + literal(ins.def[0]) + ", " + literal(ins.def[1]) +
                     ", " + literal(ins.def[2]) + ", " + literal(ins.def[3]) + ");\n";
        s += "void main() {\n    vec4 d3d_t;\n    vec4 d3d_unused;\n    ivec4 a0 = ivec4(0);\n";
        // Registers start at zero because validate accepts a read once one component has been
        // written. After a write to r0.x alone, r0.w reads as 0.
        for (int i = 0; i < temps; i++)
            s += glsl_format("    vec4 r%d = vec4(0.0);\n", i);
        for (const AsmInstruction &ins : p.code)
            if (ins.op == AsmOp::Dcl && !p.pixel) {
                // A declared input without a matching attribute reads as (0, 0, 0, 1).
                const char *name = input_name(ins.usage, ins.usage_index);
                s += glsl_format("    vec4 v%d = %s;\n", ins.dst.index, name ? name : "vec4(0.0, 0.0, 0.0, 1.0)");
            }
        for (const AsmInstruction &ins : p.code) {
            switch (ins.op) {
            case AsmOp::Dcl: case AsmOp::Def: case AsmOp::Nop: case AsmOp::Phase: break;
            case AsmOp::Texkill:
                // The pixel is dropped when x, y or z is negative; w has no say.
                out += "    if (any(lessThan((" + src(ins.src[0]) + ").xyz, vec3(0.0)))) discard;\n";
                break;
            default: write(ins);
            }
        }
        s += out;
        // Vertex colours are limited after the whole body, since a shader may write them in
        // several masked steps.
        if (!p.pixel)
            s += "    d3d_oD0 = clamp(d3d_oD0, 0.0, 1.0);\n    d3d_oD1 = clamp(d3d_oD1, 0.0, 1.0);\n";
        else if (p.major == 1)
            s += glsl_format("    d3d_oC0 = clamp(%s, 0.0, 1.0);\n", temps > 0 ? "r0" : "vec4(0.0)");
        // ps.1.4 has no colour output register. Its result is what r0 holds at the end, copied
        // just above, or zero if the shader used no temporaries.
        s += "}\n";
        return s;
    }
};

// The output string is written only on success. error is used without a null check, and messages
// from the parser are appended to it.
bool translate(const DWORD *tokens, bool pixel, std::string *glsl, std::string *error) {
    std::string text;
    // Streams without the embedded text block, such as ordinary compiled bytecode, are refused
    // here.
    if (!asm_text_from_tokens(tokens, &text)) {
        *error = "not an assembled shader";
        return false;
    }
    AsmProgram program;
    if (!asm_parse(text.data(), text.size(), 1, &program, error))
        return false;
    // The program kind comes from the text, so vertex tokens passed where a pixel shader is
    // expected are caught here.
    if (program.pixel != pixel) {
        *error = "shader type does not match";
        return false;
    }
    *glsl = asm_glsl(program);
    return true;
}

} // namespace

std::string asm_glsl(const AsmProgram &program) { return Generator(program).run(); }

// d3dx9_assemble_shader calls this before it returns tokens, so the translator is set before they
// can reach the device.
void asm_install_translator() { d3d9_set_shader_translator(translate); }
