// Shader assembly as an instruction list: the parser and validator shared by
// D3DXAssembleShader and the effects, the token stream that carries a shader
// to the device, the GLSL generator the device's translator hook calls, and a
// CPU interpreter of the same list (the reference the GLSL output is checked
// against).
//
// Versions: vs.1.1, vs.2.0/vs.2.x, ps.1.4, ps.2.0/ps.2.x. Validation is strict:
// what the shader model does not allow is an error with the line and the reason.
#pragma once
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d9.h"

enum class AsmFile : uint8_t {
    Temp,      // r#
    Input,     // v#
    Const,     // c#, c[#+a0.x]
    Address,   // a0
    Texture,   // t#
    Sampler,   // s#
    Position,  // oPos
    Colour,    // oD#
    TexCoord,  // oT#
    ColourOut, // oC#
    Depth,     // oDepth
};

enum class AsmSrcMod : uint8_t { None, Neg, Bias, BiasNeg, Bx2, Bx2Neg, Comp, X2, X2Neg, Abs, AbsNeg };

enum class AsmOp : uint8_t {
    Nop, Mov, Mova, Add, Sub, Mul, Mad, Dp3, Dp4, Rcp, Rsq, Min, Max, Slt, Sge, Exp, Log, Expp, Logp, Lit, Frc,
    Dst, M4x4, M4x3, M3x4, M3x3, M3x2, Lrp, Cmp, Cnd, Abs, Nrm, Pow, Crs, Sincos, Texld, Texcrd, Texkill, Phase,
    Def, Dcl,
};

struct AsmSource {
    AsmFile file = AsmFile::Temp;
    int index = 0;
    bool relative = false;                // c[index + a0.x]
    uint8_t swizzle[4] = {0, 1, 2, 3};    // component taken for x, y, z, w
    AsmSrcMod mod = AsmSrcMod::None;
};

struct AsmDest {
    AsmFile file = AsmFile::Temp;
    int index = 0;
    uint8_t mask = 0xF; // bit 0 = x
};

struct AsmInstruction {
    AsmOp op = AsmOp::Nop;
    int line = 0;
    AsmDest dst;
    AsmSource src[4];
    int src_count = 0;
    bool saturate = false;
    int shift = 0;       // result scaled by 2^shift (_x2 = 1, _d2 = -1)
    float def[4] = {};   // def
    uint8_t usage = 0;   // dcl: D3DDECLUSAGE_* (vertex inputs)
    uint8_t usage_index = 0;
};

struct AsmProgram {
    bool pixel = false;
    int major = 0, minor = 0;
    bool extended = false; // the ".x" form (vs.2.x, ps.2.x)
    std::vector<AsmInstruction> code;
    DWORD version_token() const;
};

// Parses and validates `length` bytes of assembly. `first_line` numbers the
// first line (effects pass the line of the asm block). On failure, appends
// "memory(LINE): error: WHAT" lines to *errors and returns false.
bool asm_parse(const char *text, size_t length, int first_line, AsmProgram *program, std::string *errors);
// Appends one "memory(LINE): error: WHAT" line, WHAT formatted from `format`
// and `args`; the form of every error the assembler and the effects report.
void asm_append_error(std::string *errors, int line, const char *format, va_list args);

// The token stream of a validated program: version token, a comment block
// holding the canonical assembly text, and the end token.
std::vector<DWORD> asm_tokens(const AsmProgram &program, const std::string &text);
// The text carried by a token stream made by asm_tokens; false if there is none.
bool asm_text_from_tokens(const DWORD *tokens, std::string *text);

// GLSL body for the device (see d3d9_hooks.h for the names it uses).
std::string asm_glsl(const AsmProgram &program);
// Installs the device's translator for asm_tokens streams (idempotent).
void asm_install_translator();

// ---- CPU reference -------------------------------------------------------------

struct AsmMachine {
    float v[16][4] = {};     // vertex inputs by register number (ps: v0, v1)
    float t[8][4] = {};      // pixel texture coordinates
    float c[256][4] = {};    // constants (def lines override)
    // Sampling for texld: sampler, coordinate -> colour.
    void (*sample)(int sampler, const float *coord, float *out, void *user) = nullptr;
    void *user = nullptr;
    // Outputs.
    float pos[4] = {}, d[2][4] = {}, oT[8][4] = {}, oC[4] = {}, depth = 0;
    bool killed = false;
};
// Runs the program once; vertex inputs are addressed by register number.
void asm_run(const AsmProgram &program, AsmMachine *m);
