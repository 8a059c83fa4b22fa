// A small reference interpreter for the shader assembly the effect compiler
// writes, used by the tests to check what the generated code computes and
// that it keeps to the rules of its shader model (register files, scalar
// sources with one component, m3x3 masks, sincos range, no read of a
// temporary before it is written).
#pragma once
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/effects/fx_support.h"

// The components start at zero, so a register that a std::map creates on first access reads as (0,
// 0, 0, 0).
struct FxVec4 {
    float v[4] = {0, 0, 0, 0};
    float &operator[](int i) { return v[i]; }
    float operator[](int i) const { return v[i]; }
};

inline FxVec4 fx_vec(float x, float y = 0, float z = 0, float w = 0) {
    FxVec4 out;
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
    return out;
}

// One shader program of an effect text, with its constants.
struct FxProgram {
    std::string version;  // "vs.1.1", "vs.2.x", "ps.1.4", "ps.2.x"
    std::vector<std::string> code;
    std::map<int, FxVec4> constants;              // from values and def lines
    std::map<int, std::string> parameter_names;   // register -> parameter (first register)
    // Holds the number of registers a parameter covers, under the same first register as
    // parameter_names.
    std::map<int, int> parameter_sizes;
};

// The programs of one pass of an effect text: [0] vertex, [1] pixel (empty
// version when the pass has none).
inline std::vector<FxProgram> fx_pass_programs(const std::string &text, int pass) {
    // The pass header is searched for first, and then its lines are sorted into the two programs
    // until the next pass begins. If the pass does not exist, both programs come back with an
    // empty version and no code.
    std::vector<FxProgram> out(2);
    std::vector<std::string> lines = fx_text_lines(text);
    char header[32];
    snprintf(header, sizeof header, "PASS P%d", pass);
    size_t i = 0;
    for (; i < lines.size(); i++) {
        std::string l = lines[i];
        // For a line of blanks only, find_first_not_of returns npos and the erase empties the
        // line.
        l.erase(0, l.find_first_not_of(' '));
        // The whole line has to match, so pass 1 is not taken for "PASS P10".
        if (l == header) break;
    }
    FxProgram *current = nullptr;
    for (; i < lines.size(); i++) {
        std::string l = lines[i];
        l.erase(0, l.find_first_not_of(' '));
        // This loop starts on the header line itself, because the search above stopped there
        // without stepping past it. Without the second test it would end at once.
        if (l.compare(0, 5, "PASS ") == 0 && l != header) break;
        int n, r;
        // The digits after the name give the register count and the bracket gives the first
        // register: "VertexShaderConstant4[8]" yields n = 4 and r = 8. A "{" after it means
        // literal values and a "<" the name of a parameter. These lines always belong to the
        // vertex program, whichever program is current.
        if (sscanf(l.c_str(), "VertexShaderConstant%d[%d]", &n, &r) == 2) {
            size_t brace = l.find('{');
            size_t angle = l.find('<');
            if (brace != std::string::npos) {
                FxVec4 value;
                const char *p = l.c_str() + brace + 1;
                for (int k = 0; k < 4; k++) {
                    // strtof moves p past the number, and the loop below skips the "f", commas and
                    // spaces up to the next one. If nothing can be read, the component becomes 0.
                    value[k] = strtof(p, const_cast<char **>(&p));
                    while (*p == 'f' || *p == ',' || *p == ' ') p++;
                }
                out[0].constants[r] = value;
            } else if (angle != std::string::npos) {
                out[0].parameter_names[r] = l.substr(angle + 1, l.find('>') - angle - 1);
                out[0].parameter_sizes[r] = n;
            }
            continue;
        }
        // A version line opens a program. The lines after it belong to that program until "};"
        // closes it, and lines outside a program, such as render states, are skipped.
        if (l == "vs.1.1" || l == "vs.2.x") {
            current = &out[0];
            current->version = l;
            continue;
        }
        if (l == "ps.1.4" || l == "ps.2.x") {
            current = &out[1];
            current->version = l;
            continue;
        }
        if (!current) continue;
        if (l == "};") {
            current = nullptr;
            continue;
        }
        // Declarations compute nothing, so the interpreter leaves them out.
        if (l.empty() || l.compare(0, 4, "dcl ") == 0 || l.compare(0, 4, "dcl_") == 0) continue;
        if (l.compare(0, 5, "def  ") == 0) {
            // "def  " takes five characters and the register letter a sixth, so the number starts
            // at offset 6: "def  c12,..." gives 12. The line must contain a comma, since the
            // values are read from just behind it.
            int reg = atoi(l.c_str() + 6);
            const char *p = strchr(l.c_str(), ',') + 1;
            FxVec4 value;
            for (int k = 0; k < 4; k++) {
                value[k] = strtof(p, const_cast<char **>(&p));
                while (*p == 'f' || *p == ',' || *p == ' ') p++;
            }
            current->constants[reg] = value;
            continue;
        }
        current->code.push_back(l);
    }
    return out;
}

// Runs a program. Registers are named by their texts ("v3", "c12", "r0",
// "oPos", "t0"); inputs and parameters are set before run().
struct FxMachine {
    std::map<std::string, FxVec4> regs;
    // Set by any write, even one that touches a single component. A temporary with only .x written
    // therefore counts as written as a whole.
    std::map<std::string, bool> written;
    std::string error;  // the first rule the program broke, or empty
    // The address register is held here and not in regs; only its x component exists.
    float a0 = 0;
    bool pixel = false;
    bool model2 = false;
    int temp_limit = 12;

    // Only the first broken rule is kept, and the program runs on after it. Results therefore mean
    // something only while error is empty.
    void fail(const std::string &why, const std::string &line) {
        if (error.empty()) error = why + " in '" + line + "'";
    }

    // Binds a matrix parameter at register r as the effect layer does: the
    // registers hold the columns of the row-major matrix.
    void set_matrix(int r, const float m[16]) {
        // Register r + col receives m[col], m[4 + col], m[8 + col] and m[12 + col]. A dp4 of a row
        // vector with that register then gives component col of v * M, which is what m4x4 relies
        // on. A translation in m[12] to m[14] thus ends up in the w components.
        for (int col = 0; col < 4; col++)
            regs["c" + std::to_string(r + col)] = fx_vec(m[col], m[4 + col], m[8 + col], m[12 + col]);
    }

    // Colour letters and coordinate letters name the same four components. The -1 for other
    // letters must be checked before it is used as an index.
    static int index_of(char c) {
        switch (c) {
            case 'x': case 'r': return 0;
            case 'y': case 'g': return 1;
            case 'z': case 'b': return 2;
            case 'w': case 'a': return 3;
            default: return -1;
        }
    }

    // Reads a source operand: modifiers, register, swizzle.
    FxVec4 read(std::string text, const std::string &line, bool scalar) {
        // The mode is 0 for a plain value, 1 for negation and 2 for one minus the value. The
        // prefix and the suffixes are cut from the text first, so that only the register and its
        // swizzle remain: "-r0_bx2.x" becomes "r0.x".
        int mode = 0;
        if (text.compare(0, 2, "1-") == 0) {
            mode = 2;
            text = text.substr(2);
        } else if (text[0] == '-') {
            mode = 1;
            text = text.substr(1);
        }
        bool bx2 = false, bias = false;
        size_t mod = text.find("_bx2");
        if (mod != std::string::npos) {
            bx2 = true;
            text.erase(mod, 4);
        }
        mod = text.find("_bias");
        if (mod != std::string::npos) {
            bias = true;
            text.erase(mod, 5);
        }
        std::string reg = text, swizzle;
        size_t close = text.find(']');
        // A relative operand such as "c[5+a0.x].y" has a dot inside its brackets, so the search
        // for the swizzle starts at the "]".
        size_t dot = text.find('.', close == std::string::npos ? 0 : close);
        if (dot != std::string::npos) {
            reg = text.substr(0, dot);
            swizzle = text.substr(dot + 1);
        }
        if (swizzle.find('.') != std::string::npos || swizzle.size() > 4) fail("bad swizzle", line);
        for (char c : swizzle)
            if (index_of(c) < 0) fail("bad swizzle", line);
        if (scalar && swizzle.size() != 1) fail("scalar source without one component", line);
        if (reg.compare(0, 2, "c[") == 0) {
            // The address is added to the base: with a0 = 4, "c[12+a0.x]" reads c16.
            int base = atoi(reg.c_str() + 2);
            if (reg.find("+a0.x]") == std::string::npos) fail("bad relative operand", line);
            reg = "c" + std::to_string(base + static_cast<int>(a0));
        }
        if (reg[0] == 'r') {
            int n = atoi(reg.c_str() + 1);
            if (n >= temp_limit) fail("temporary past the register file", line);
        }
        // Temporaries must have been written by the program itself. Other registers must have been
        // set beforehand or written earlier, which the test for an unknown register below covers.
        if (reg[0] == 'r' && !written[reg]) fail("read of an unwritten temporary " + reg, line);
        if (reg[0] == 'o') fail("read of an output register", line);
        if (!regs.count(reg) && reg[0] != 'r') fail("unknown register " + reg, line);
        // Indexing the map creates a missing register with zeros, so the run can go on after the
        // failure has been recorded.
        FxVec4 value = regs[reg], out;
        for (int i = 0; i < 4; i++) {
            // A short swizzle repeats its last letter: ".xy" reads x, y, y, y, and ".x" spreads x
            // over all four. Without a swizzle each component reads its own.
            int k = swizzle.empty() ? i : index_of(swizzle[std::min<size_t>(i, swizzle.size() - 1)]);
            out[i] = value[k < 0 ? 0 : k];
            // The suffixes act before the prefix. For "-r0_bx2" with a component of 0.75, the
            // value first becomes 2 * (0.75 - 0.5) = 0.5 and is then negated to -0.5.
            if (bias) out[i] -= 0.5f;
            if (bx2) out[i] = 2.0f * (out[i] - 0.5f);
            if (mode == 1) out[i] = -out[i];
            if (mode == 2) out[i] = 1.0f - out[i];
        }
        return out;
    }

    // Stores the components named by the mask, or all four if the destination has none. A
    // forbidden target is reported, but the value is still stored.
    void write(const std::string &dest, const FxVec4 &value, const std::string &line, bool sat) {
        std::string reg = dest, mask = "xyzw";
        size_t dot = dest.find('.');
        if (dot != std::string::npos) {
            reg = dest.substr(0, dot);
            mask = dest.substr(dot + 1);
        }
        if (reg[0] == 'c' || reg[0] == 'v' || (reg[0] == 't' && pixel)) fail("write to an input", line);
        if (reg[0] == 'r' && atoi(reg.c_str() + 1) >= temp_limit) fail("temporary past the register file", line);
        if (reg == "a0") {
            // Shader model 2 rounds to the nearest integer and the earlier model rounds down: 2.7
            // gives 3 in the first case and 2 in the second. Mask and saturation play no part
            // here.
            a0 = model2 ? std::round(value[0]) : std::floor(value[0]);
            return;
        }
        // A reference is taken so that components outside the mask keep their earlier values.
        FxVec4 &target = regs[reg];
        for (char c : mask) {
            int k = index_of(c);
            if (k < 0) {
                fail("bad write mask", line);
                continue;
            }
            float v = value[k];
            if (sat) v = std::min(1.0f, std::max(0.0f, v));
            target[k] = v;
        }
        written[reg] = true;
    }

    // Splits at commas outside square brackets, so a bracketed operand stays whole. Spaces are not
    // trimmed, so the code must be written without them between operands, or the register name
    // would begin with a blank.
    static std::vector<std::string> operands(const std::string &text) {
        std::vector<std::string> out;
        std::string current;
        int depth = 0;
        for (char c : text) {
            if (c == '[') depth++;
            if (c == ']') depth--;
            if (c == ',' && depth == 0) {
                out.push_back(current);
                current.clear();
                continue;
            }
            current += c;
        }
        out.push_back(current);
        return out;
    }

    static float dot3(const FxVec4 &a, const FxVec4 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
    static float dot4(const FxVec4 &a, const FxVec4 &b) { return dot3(a, b) + a[3] * b[3]; }
    // Dot products and the one-component instructions give a single number; it is copied to all
    // four components so that any write mask picks it up.
    static FxVec4 splat(float x) { return fx_vec(x, x, x, x); }

    // Executes one instruction: the modifiers are cut from its name, the sources are read, the
    // result is built in r, and write() stores it. A name that is not known after the cutting is
    // reported and nothing is stored.
    void step(const std::string &line) {
        if (line == "phase") return;
        size_t space = line.find(' ');
        std::string op = line.substr(0, space);
        std::vector<std::string> args = operands(space == std::string::npos ? "" : line.substr(space + 1));
        bool sat = false;
        float scale = 1.0f;
        // The endings are removed from the back, so saturation has to come last: "mul_x2_sat"
        // becomes mul with scale 2 and saturation.
        if (op.size() > 4 && op.compare(op.size() - 4, 4, "_sat") == 0) {
            sat = true;
            op.resize(op.size() - 4);
        }
        if (op.size() > 3 && op.compare(op.size() - 3, 3, "_x2") == 0) {
            scale = 2.0f;
            op.resize(op.size() - 3);
        }
        if (op.size() > 3 && op.compare(op.size() - 3, 3, "_x4") == 0) {
            scale = 4.0f;
            op.resize(op.size() - 3);
        }
        // Operand 0 is the destination, so sources count from 1. A missing one is reported and
        // read as zeros.
        auto src = [&](size_t i, bool scalar = false) {
            if (i >= args.size()) {
                fail("missing operand", line);
                return FxVec4();
            }
            return read(args[i], line, scalar);
        };
        // The result is collected here and stored only at the end, so an instruction may use its
        // destination as a source, as in "mul r0,r0,r1".
        FxVec4 r;
        const bool scalar_ops = op == "rcp" || op == "rsq" || op == "exp" || op == "log" || op == "expp";
        if (op == "mov" || op == "mova") r = src(1);
        else if (op == "add") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = a[i] + b[i]; }
        else if (op == "sub") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = a[i] - b[i]; }
        else if (op == "mul") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = a[i] * b[i]; }
        else if (op == "mad") { FxVec4 a = src(1), b = src(2), c = src(3); for (int i = 0; i < 4; i++) r[i] = a[i] * b[i] + c[i]; }
        else if (op == "lrp") { FxVec4 a = src(1), b = src(2), c = src(3); for (int i = 0; i < 4; i++) r[i] = a[i] * b[i] + (1 - a[i]) * c[i]; }
        else if (op == "cmp") { FxVec4 a = src(1), b = src(2), c = src(3); for (int i = 0; i < 4; i++) r[i] = a[i] >= 0 ? b[i] : c[i]; }
        else if (op == "dp3") r = splat(dot3(src(1), src(2)));
        else if (op == "dp4") r = splat(dot4(src(1), src(2)));
        else if (op == "min") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = std::min(a[i], b[i]); }
        else if (op == "max") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = std::max(a[i], b[i]); }
        else if (op == "sge") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = a[i] >= b[i] ? 1.0f : 0.0f; }
        else if (op == "slt") { FxVec4 a = src(1), b = src(2); for (int i = 0; i < 4; i++) r[i] = a[i] < b[i] ? 1.0f : 0.0f; }
        else if (op == "rcp") { float x = src(1, true)[0]; r = splat(x == 0 ? INFINITY : 1.0f / x); }
        else if (op == "rsq") { float x = std::fabs(src(1, true)[0]); r = splat(x == 0 ? INFINITY : 1.0f / std::sqrt(x)); }
        else if (op == "exp") r = splat(std::exp2(src(1, true)[0]));
        else if (op == "log") { float x = std::fabs(src(1, true)[0]); r = splat(x == 0 ? -INFINITY : std::log2(x)); }
        else if (op == "expp") {
            if (model2) fail("expp is a power in shader model 2", line);
            float x = src(1, true)[0];
            // The components differ: the power of the whole part, the fraction, the full power and
            // 1. For x = 2.5 that is 4, 0.5, about 5.66 and 1.
            r = fx_vec(std::exp2(std::floor(x)), x - std::floor(x), std::exp2(x), 1.0f);
        } else if (op == "frc") { FxVec4 a = src(1); for (int i = 0; i < 4; i++) r[i] = a[i] - std::floor(a[i]); }
        else if (op == "lit") {
            FxVec4 a = src(1);
            // The third component stays 0 unless the first source component is positive. A source
            // with x = 0.5, y = 0.5 and w = 2 gives (1, 0.5, 0.25, 1); the exponent is held within
            // -128 and 128.
            r = fx_vec(1.0f, std::max(a[0], 0.0f), 0.0f, 1.0f);
            if (a[0] > 0) r[2] = std::pow(std::max(a[1], 0.0f), std::max(-128.0f, std::min(128.0f, a[3])));
        } else if (op == "m4x4" || op == "m3x3") {
            int n = op == "m4x4" ? 4 : 3;
            // m3x3 computes three components and leaves the fourth at 0, so without the mask it
            // would overwrite w of the destination.
            if (n == 3 && args[0].find(".xyz") == std::string::npos) fail("m3x3 without .xyz mask", line);
            FxVec4 v = src(1);
            std::string m = args.size() > 2 ? args[2] : "";
            // The matrix operand names only the first register; row k is taken k registers further
            // on. For "c[12+a0.x]" row 2 is "c[14+a0.x]", and read() then adds the address. Each
            // row gives one component of the result.
            for (int k = 0; k < n; k++) {
                std::string row;
                if (m.compare(0, 2, "c[") == 0) {
                    row = "c[" + std::to_string(atoi(m.c_str() + 2) + k) + "+a0.x]";
                } else {
                    row = "c" + std::to_string(atoi(m.c_str() + 1) + k);
                }
                FxVec4 c = read(row, line, false);
                r[k] = n == 4 ? dot4(v, c) : dot3(v, c);
            }
        } else if (op == "sincos") {
            float x = src(1, true)[0];
            if (x < -3.1416f || x > 3.1416f) fail("sincos argument outside [-pi, pi]", line);
            // The cosine goes to x and the sine to y.
            r = fx_vec(std::cos(x), std::sin(x), 0, 0);
        } else if (op == "texld" || op == "texcrd") {
            // No texture is sampled: the coordinates themselves are the result, so a test can work
            // out the value expected from a lookup.
            r = src(1);
        } else {
            fail("unknown instruction " + op, line);
            return;
        }
        (void)scalar_ops;
        // Scaling comes before the clamp in write(), so 0.8 under "_x2_sat" becomes 1.6 and then
        // 1.
        for (int i = 0; i < 4; i++) r[i] *= scale;
        if (args.empty()) return;
        std::string dest = args[0];
        // The ".rgb" mask is cut off, so texcrd stores all four components here.
        if (op == "texcrd") dest = dest.substr(0, dest.find(".rgb"));
        write(dest, r, line, sat);
    }

    // The flags are set from the version before the first step, because read(), write() and step()
    // depend on them. Registers, written marks, a0 and error are not reset, so a machine that is
    // used again starts with what the last program left.
    void run(const FxProgram &program) {
        pixel = program.version[0] == 'p';
        model2 = program.version.find("2.x") != std::string::npos;
        // Pixel programs below model 2 have six temporaries; the others get twelve.
        temp_limit = pixel && !model2 ? 6 : 12;
        // Constants of the program replace values set earlier under the same register name.
        for (const auto &c : program.constants) regs["c" + std::to_string(c.first)] = c.second;
        for (const std::string &line : program.code) step(line);
    }
};
