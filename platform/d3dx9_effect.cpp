// D3DX effects: the effect text parser, the technique checks against the
// device's caps, and pass application with state save and restore.
#include "platform/d3dx9_effect.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/d3dx9_shader.h"
#include "platform/d3dx9_shader_asm.h"

namespace {

// A number as the DWORD of an integer parameter or a state: truncated toward
// zero and cut to its low 32 bits. A value beyond the 64-bit integers (or
// NaN) has no such form; it gives 0, which is also what the processor's own
// conversion leaves in the low bits.
DWORD dword_of(double value) {
    // The test is written as a negated range check so that NaN, which fails both comparisons,
    // takes this branch too. It must come before the cast, because converting an out-of-range
    // double to an integer is undefined in C++.
    if (!(value >= -0x1p63 && value < 0x1p63))
        return 0;
    // Going through a signed 64-bit integer keeps negative values meaningful: -1.5 truncates to -1
    // and becomes 0xFFFFFFFF, while 4294967297.0 keeps only its low 32 bits and becomes 1.
    return (DWORD)(long long)value;
}

// ---- States an effect can assign -------------------------------------------------

enum class Target : uint8_t {
    // The kind of device call an assignment turns into. apply, plan_for and valid each switch on
    // it, so a new kind needs a case in apply and plan_for, a limit in index_limit if it is
    // indexed, and a check in valid if a device can lack it.
    Render, Stage, Sampler, Texture, VertexConstant, PixelConstant, VertexShader, PixelShader,
};

// The group of words a state accepts as its value. The group is needed because the same word
// stands for different numbers: "Add" is 7 as a texture operation but 1 as a blend operation, and
// "None" is 1 for culling but 0 for a filter.
enum class Values : uint8_t { Number, Bool, TexOp, TexArg, Blend, Cmp, Cull, Shade, StencilOp, Address, Filter, Fill, BlendOp };

// One row of the state table: how a name in the effect text maps to a device state, and which
// value words it takes.
struct StateInfo {
    const char *name;
    Target target;
    // For the shader constant targets this is the register count the name demands, and 0 means any
    // number of whole registers.
    DWORD state;    // D3DRS_ / D3DTSS_ / D3DSAMP_ number, or the register count of a constant
    // Whether the name may be followed by [n]. An indexed state written without brackets gets
    // index 0.
    bool indexed;
    Values values;
};

// The number of indices a state's target has: stages, samplers and texture
// slots, constant registers; 1 for the unindexed targets.
DWORD index_limit(Target target) {
    // The parser rejects an index at or above this limit, and constant_limit reuses the two
    // constant counts to clip register writes. The unindexed targets return 1 so that their
    // default index 0 passes the same check. What a particular device supports is a separate
    // question, answered by valid.
    switch (target) {
    case Target::Stage: return 8;
    case Target::Sampler:
    case Target::Texture: return 16;
    case Target::VertexConstant: return 256;
    case Target::PixelConstant: return 32;
    default: return 1;
    }
}

// Assignments keep pointers into this table, which works because it has static storage. Names
// match as whole words without regard to case. A new render, stage or sampler state needs only a
// row here, since applying, saving and restoring all work from the target and the state number.
const StateInfo k_states[] = {
    {"ZEnable", Target::Render, D3DRS_ZENABLE, false, Values::Bool},
    {"FillMode", Target::Render, D3DRS_FILLMODE, false, Values::Fill},
    {"ShadeMode", Target::Render, D3DRS_SHADEMODE, false, Values::Shade},
    {"ZWriteEnable", Target::Render, D3DRS_ZWRITEENABLE, false, Values::Bool},
    {"AlphaTestEnable", Target::Render, D3DRS_ALPHATESTENABLE, false, Values::Bool},
    {"SrcBlend", Target::Render, D3DRS_SRCBLEND, false, Values::Blend},
    {"DestBlend", Target::Render, D3DRS_DESTBLEND, false, Values::Blend},
    {"CullMode", Target::Render, D3DRS_CULLMODE, false, Values::Cull},
    {"ZFunc", Target::Render, D3DRS_ZFUNC, false, Values::Cmp},
    {"AlphaRef", Target::Render, D3DRS_ALPHAREF, false, Values::Number},
    {"AlphaFunc", Target::Render, D3DRS_ALPHAFUNC, false, Values::Cmp},
    {"DitherEnable", Target::Render, D3DRS_DITHERENABLE, false, Values::Bool},
    {"AlphaBlendEnable", Target::Render, D3DRS_ALPHABLENDENABLE, false, Values::Bool},
    {"FogEnable", Target::Render, D3DRS_FOGENABLE, false, Values::Bool},
    {"SpecularEnable", Target::Render, D3DRS_SPECULARENABLE, false, Values::Bool},
    {"StencilEnable", Target::Render, D3DRS_STENCILENABLE, false, Values::Bool},
    {"StencilFail", Target::Render, D3DRS_STENCILFAIL, false, Values::StencilOp},
    {"StencilZFail", Target::Render, D3DRS_STENCILZFAIL, false, Values::StencilOp},
    {"StencilPass", Target::Render, D3DRS_STENCILPASS, false, Values::StencilOp},
    {"StencilFunc", Target::Render, D3DRS_STENCILFUNC, false, Values::Cmp},
    {"StencilRef", Target::Render, D3DRS_STENCILREF, false, Values::Number},
    {"StencilMask", Target::Render, D3DRS_STENCILMASK, false, Values::Number},
    {"StencilWriteMask", Target::Render, D3DRS_STENCILWRITEMASK, false, Values::Number},
    {"TextureFactor", Target::Render, D3DRS_TEXTUREFACTOR, false, Values::Number},
    {"Lighting", Target::Render, D3DRS_LIGHTING, false, Values::Bool},
    {"ClipPlaneEnable", Target::Render, D3DRS_CLIPPLANEENABLE, false, Values::Number},
    {"ColorWriteEnable", Target::Render, D3DRS_COLORWRITEENABLE, false, Values::Number},
    {"BlendOp", Target::Render, D3DRS_BLENDOP, false, Values::BlendOp},
    {"TwoSidedStencilMode", Target::Render, D3DRS_TWOSIDEDSTENCILMODE, false, Values::Bool},
    {"Ccw_StencilFail", Target::Render, D3DRS_CCW_STENCILFAIL, false, Values::StencilOp},
    {"Ccw_StencilZFail", Target::Render, D3DRS_CCW_STENCILZFAIL, false, Values::StencilOp},
    {"Ccw_StencilPass", Target::Render, D3DRS_CCW_STENCILPASS, false, Values::StencilOp},
    {"Ccw_StencilFunc", Target::Render, D3DRS_CCW_STENCILFUNC, false, Values::Cmp},
    {"ColorOp", Target::Stage, D3DTSS_COLOROP, true, Values::TexOp},
    {"ColorArg0", Target::Stage, D3DTSS_COLORARG0, true, Values::TexArg},
    {"ColorArg1", Target::Stage, D3DTSS_COLORARG1, true, Values::TexArg},
    {"ColorArg2", Target::Stage, D3DTSS_COLORARG2, true, Values::TexArg},
    {"AlphaOp", Target::Stage, D3DTSS_ALPHAOP, true, Values::TexOp},
    {"AlphaArg0", Target::Stage, D3DTSS_ALPHAARG0, true, Values::TexArg},
    {"AlphaArg1", Target::Stage, D3DTSS_ALPHAARG1, true, Values::TexArg},
    {"AlphaArg2", Target::Stage, D3DTSS_ALPHAARG2, true, Values::TexArg},
    {"ResultArg", Target::Stage, D3DTSS_RESULTARG, true, Values::TexArg},
    {"TexCoordIndex", Target::Stage, D3DTSS_TEXCOORDINDEX, true, Values::Number},
    {"TextureTransformFlags", Target::Stage, D3DTSS_TEXTURETRANSFORMFLAGS, true, Values::Number},
    {"AddressU", Target::Sampler, D3DSAMP_ADDRESSU, true, Values::Address},
    {"AddressV", Target::Sampler, D3DSAMP_ADDRESSV, true, Values::Address},
    {"AddressW", Target::Sampler, D3DSAMP_ADDRESSW, true, Values::Address},
    {"MagFilter", Target::Sampler, D3DSAMP_MAGFILTER, true, Values::Filter},
    {"MinFilter", Target::Sampler, D3DSAMP_MINFILTER, true, Values::Filter},
    {"MipFilter", Target::Sampler, D3DSAMP_MIPFILTER, true, Values::Filter},
    {"MaxAnisotropy", Target::Sampler, D3DSAMP_MAXANISOTROPY, true, Values::Number},
    {"Texture", Target::Texture, 0, true, Values::Number},
    {"VertexShaderConstant", Target::VertexConstant, 0, true, Values::Number},
    {"VertexShaderConstant1", Target::VertexConstant, 1, true, Values::Number},
    {"VertexShaderConstant2", Target::VertexConstant, 2, true, Values::Number},
    {"VertexShaderConstant3", Target::VertexConstant, 3, true, Values::Number},
    {"VertexShaderConstant4", Target::VertexConstant, 4, true, Values::Number},
    {"PixelShaderConstant", Target::PixelConstant, 0, true, Values::Number},
    {"PixelShaderConstant1", Target::PixelConstant, 1, true, Values::Number},
    {"PixelShaderConstant4", Target::PixelConstant, 4, true, Values::Number},
    {"VertexShader", Target::VertexShader, 0, false, Values::Number},
    {"PixelShader", Target::PixelShader, 0, false, Values::Number},
};

// One value word, valid only for states whose group equals its own.
struct ValueName {
    Values values;
    const char *name;
    DWORD value;
};

// Values::Number has no entry here, so states of that group accept only numeric literals or
// parameters. States of the other groups accept a numeric literal as well as these words.
const ValueName k_value_names[] = {
    {Values::Bool, "True", 1}, {Values::Bool, "False", 0},
    {Values::TexOp, "Disable", D3DTOP_DISABLE}, {Values::TexOp, "SelectArg1", D3DTOP_SELECTARG1},
    {Values::TexOp, "SelectArg2", D3DTOP_SELECTARG2}, {Values::TexOp, "Modulate", D3DTOP_MODULATE},
    {Values::TexOp, "Modulate2x", D3DTOP_MODULATE2X}, {Values::TexOp, "Modulate4x", D3DTOP_MODULATE4X},
    {Values::TexOp, "Add", D3DTOP_ADD}, {Values::TexOp, "AddSigned", D3DTOP_ADDSIGNED},
    {Values::TexOp, "AddSigned2x", D3DTOP_ADDSIGNED2X}, {Values::TexOp, "Subtract", D3DTOP_SUBTRACT},
    {Values::TexOp, "AddSmooth", D3DTOP_ADDSMOOTH}, {Values::TexOp, "BlendDiffuseAlpha", D3DTOP_BLENDDIFFUSEALPHA},
    {Values::TexOp, "BlendTextureAlpha", D3DTOP_BLENDTEXTUREALPHA},
    {Values::TexOp, "BlendCurrentAlpha", D3DTOP_BLENDCURRENTALPHA}, {Values::TexOp, "BumpEnvMap", D3DTOP_BUMPENVMAP},
    {Values::TexOp, "DotProduct3", D3DTOP_DOTPRODUCT3}, {Values::TexOp, "MultiplyAdd", D3DTOP_MULTIPLYADD},
    {Values::TexOp, "Lerp", D3DTOP_LERP},
    {Values::TexArg, "Diffuse", D3DTA_DIFFUSE}, {Values::TexArg, "Current", D3DTA_CURRENT},
    {Values::TexArg, "Texture", D3DTA_TEXTURE}, {Values::TexArg, "TFactor", D3DTA_TFACTOR},
    {Values::TexArg, "Specular", D3DTA_SPECULAR}, {Values::TexArg, "Temp", D3DTA_TEMP},
    {Values::Blend, "Zero", D3DBLEND_ZERO}, {Values::Blend, "One", D3DBLEND_ONE},
    {Values::Blend, "SrcColor", D3DBLEND_SRCCOLOR}, {Values::Blend, "InvSrcColor", D3DBLEND_INVSRCCOLOR},
    {Values::Blend, "SrcAlpha", D3DBLEND_SRCALPHA}, {Values::Blend, "InvSrcAlpha", D3DBLEND_INVSRCALPHA},
    {Values::Blend, "DestAlpha", D3DBLEND_DESTALPHA}, {Values::Blend, "InvDestAlpha", D3DBLEND_INVDESTALPHA},
    {Values::Blend, "DestColor", D3DBLEND_DESTCOLOR}, {Values::Blend, "InvDestColor", D3DBLEND_INVDESTCOLOR},
    {Values::Blend, "SrcAlphaSat", D3DBLEND_SRCALPHASAT},
    {Values::Cmp, "Never", D3DCMP_NEVER}, {Values::Cmp, "Less", D3DCMP_LESS}, {Values::Cmp, "Equal", D3DCMP_EQUAL},
    {Values::Cmp, "LessEqual", D3DCMP_LESSEQUAL}, {Values::Cmp, "Greater", D3DCMP_GREATER},
    {Values::Cmp, "NotEqual", D3DCMP_NOTEQUAL}, {Values::Cmp, "GreaterEqual", D3DCMP_GREATEREQUAL},
    {Values::Cmp, "Always", D3DCMP_ALWAYS},
    {Values::Cull, "None", D3DCULL_NONE}, {Values::Cull, "Cw", D3DCULL_CW}, {Values::Cull, "Ccw", D3DCULL_CCW},
    {Values::Shade, "Flat", D3DSHADE_FLAT}, {Values::Shade, "Gouraud", D3DSHADE_GOURAUD},
    {Values::StencilOp, "Keep", D3DSTENCILOP_KEEP}, {Values::StencilOp, "Zero", D3DSTENCILOP_ZERO},
    {Values::StencilOp, "Replace", D3DSTENCILOP_REPLACE}, {Values::StencilOp, "IncrSat", D3DSTENCILOP_INCRSAT},
    {Values::StencilOp, "DecrSat", D3DSTENCILOP_DECRSAT}, {Values::StencilOp, "Invert", D3DSTENCILOP_INVERT},
    {Values::StencilOp, "Incr", D3DSTENCILOP_INCR}, {Values::StencilOp, "Decr", D3DSTENCILOP_DECR},
    {Values::Address, "Wrap", D3DTADDRESS_WRAP}, {Values::Address, "Mirror", D3DTADDRESS_MIRROR},
    {Values::Address, "Clamp", D3DTADDRESS_CLAMP}, {Values::Address, "Border", D3DTADDRESS_BORDER},
    {Values::Filter, "None", D3DTEXF_NONE}, {Values::Filter, "Point", D3DTEXF_POINT},
    {Values::Filter, "Linear", D3DTEXF_LINEAR}, {Values::Filter, "Anisotropic", D3DTEXF_ANISOTROPIC},
    {Values::Fill, "Point", D3DFILL_POINT}, {Values::Fill, "Wireframe", D3DFILL_WIREFRAME},
    {Values::Fill, "Solid", D3DFILL_SOLID},
    {Values::BlendOp, "Add", D3DBLENDOP_ADD}, {Values::BlendOp, "Subtract", D3DBLENDOP_SUBTRACT},
    {Values::BlendOp, "RevSubtract", D3DBLENDOP_REVSUBTRACT}, {Values::BlendOp, "Min", D3DBLENDOP_MIN},
    {Values::BlendOp, "Max", D3DBLENDOP_MAX},
};

// Compares whole words without regard to case. Lengths are compared first, so "Modulate" does not
// match "Modulate2x" and the loop can index both strings up to n.
bool same_word(const std::string &a, const char *b) {
    size_t n = strlen(b);
    if (a.size() != n)
        return false;
    // The casts to unsigned char matter: tolower is undefined for negative values other than EOF,
    // which a plain char above 127 could produce.
    for (size_t i = 0; i < n; i++)
        if (tolower((unsigned char)a[i]) != tolower((unsigned char)b[i]))
            return false;
    return true;
}

// ---- Parameters and passes ------------------------------------------------------------

enum class ParamType : uint8_t { Texture, Matrix, Vector, Dword, Bool, Float };

// A declared effect parameter. The parser fills in its type and initial value, the effect's
// setters change the value, and apply reads it when a pass is applied.
struct Param {
    std::string name;
    ParamType type;
    // A matrix uses all sixteen floats row by row, a vector the first four and a scalar only the
    // first.
    float value[16] = {};
    // Kept beside the float because a float cannot hold every 32-bit integer: 16777217 would come
    // back as 16777216, which would corrupt packed colours and masks.
    DWORD integer = 0; // bool, int and DWORD values as set, for state assignments
    // The effect owns one reference to this texture, taken in SetTexture and given back when it is
    // replaced or the effect is destroyed.
    IDirect3DBaseTexture9 *texture = nullptr;
};

// One "state = value;" line of a pass. Which of the value fields counts depends on the target: a
// parameter takes precedence when param is not -1, otherwise value, floats or shader holds the
// literal.
struct Assignment {
    const StateInfo *info = nullptr;
    DWORD index = 0;
    // An index rather than a pointer, because the parameter vector can still grow and move its
    // elements while the text is being parsed.
    int param = -1;              // parameter reference, or -1
    DWORD value = 0;             // literal state value
    std::vector<float> floats;   // literal constant values
    int shader = -1;             // index into the effect's shaders, -1 for NULL
    int line = 0;
};

// Assignments stay in text order and are applied in that order, so a later line for the same state
// overrides an earlier one.
struct Pass {
    std::string name;
    std::vector<Assignment> assignments;
};

// The name may be empty. The address of its characters is what the effect hands out as the
// technique's handle, so techniques must not move or be renamed once the effect exists.
struct Technique {
    std::string name;
    std::vector<Pass> passes;
};

// A shader embedded in the effect. The source text is kept after parsing because it is both an
// input to the token generation and part of the cache key.
struct Shader {
    AsmProgram program;
    std::string text;
    // Only the pointer that matches program.pixel is filled in, and it stays null until
    // create_shaders succeeds for this shader. Both are released through the cache, not directly.
    IDirect3DVertexShader9 *vs = nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
};

// ---- The shared shader cache ------------------------------------------------------------

struct CacheEntry {
    // The cache holds the single reference the device returned on creation. Users share that
    // reference, counted in users, and do not take their own.
    IDirect3DUnknown9 *object;
    int users;
};

// The mutex and the map are function-local statics, so each is built on first use, and C++ makes
// that construction thread-safe. Code that touches cache() has to hold this mutex.
std::mutex &cache_mutex() {
    static std::mutex m;
    return m;
}
// Maps a device and a prefixed shader text to the shader made from it. The device pointer is not
// reference-counted here; each effect using an entry holds its own device reference, and the entry
// goes away with its last user.
std::map<std::pair<IDirect3DDevice9 *, std::string>, CacheEntry> &cache() {
    static std::map<std::pair<IDirect3DDevice9 *, std::string>, CacheEntry> c;
    return c;
}

// Returns the device's shader for this text, creating it on the first request and counting one
// more user on each later one. Each non-null result must be matched by one release_cached_shader
// call. Null means the device refused the shader.
IDirect3DUnknown9 *cached_shader(IDirect3DDevice9 *device, const AsmProgram &program, const std::string &text) {
    // The lock is held during creation as well, so two threads asking for the same new text cannot
    // both create it and overwrite each other's entry.
    std::lock_guard<std::mutex> lock(cache_mutex());
    // The prefix keeps vertex and pixel shaders apart in one map. The text is compared byte for
    // byte, so two sources that differ only in spacing get two entries.
    auto key = std::make_pair(device, (program.pixel ? "p" : "v") + text);
    auto it = cache().find(key);
    if (it != cache().end()) {
        it->second.users++;
        return it->second.object;
    }
    // Tokens are generated only on a cache miss, so effects that share shaders pay for this once
    // per device.
    std::vector<DWORD> tokens = asm_tokens(program, text);
    IDirect3DUnknown9 *object = nullptr;
    if (program.pixel) {
        IDirect3DPixelShader9 *ps = nullptr;
        if (SUCCEEDED(device->CreatePixelShader(tokens.data(), &ps)))
            object = ps;
    } else {
        IDirect3DVertexShader9 *vs = nullptr;
        if (SUCCEEDED(device->CreateVertexShader(tokens.data(), &vs)))
            object = vs;
    }
    // A failed creation is not remembered; the next request for the same text asks the device
    // again.
    if (object)
        cache()[key] = CacheEntry{object, 1};
    return object;
}

// Gives up one use of a shader obtained from cached_shader. Null is accepted, so the effect can
// pass both pointers of each Shader without checking which one is set.
void release_cached_shader(IDirect3DUnknown9 *object) {
    if (!object)
        return;
    std::lock_guard<std::mutex> lock(cache_mutex());
    // The caller has only the object, not its key, so the entry is found by a linear search. This
    // runs when an effect is destroyed, not while drawing.
    for (auto it = cache().begin(); it != cache().end(); ++it)
        if (it->second.object == object) {
            // The device object is released only when the last user leaves. With two effects
            // sharing a shader, the first release takes users from 2 to 1 and leaves the object
            // alive for the other.
            if (--it->second.users == 0) {
                object->Release();
                cache().erase(it);
            }
            return;
        }
}

// ---- The text parser -----------------------------------------------------------------------

class EffectParser {
  public:
    // The text ends at its first NUL or at length, whichever comes first, so a length that
    // includes the terminator works. The parser copies the text and does not need the caller's
    // buffer afterwards.
    EffectParser(const char *text, size_t length) : s(text, strnlen(text, length)) {}

    // Parses the whole text. On success the public vectors hold the result, ready to be moved out;
    // on failure errors holds the messages and the vectors may be partly filled.
    bool run();
    std::string errors;
    std::vector<Param> params;
    std::vector<Technique> techniques;
    std::vector<Shader> shaders;

  private:
    // The position at only moves forward, except where parse_param rereads a number, and line
    // counts the newlines passed. Code that advances past text which may contain newlines must
    // update line as well, or later messages give wrong positions.
    std::string s;
    size_t at = 0;
    int line = 1;
    bool failed = false;

    // The format positions in the attribute are 2 and 3 because the implicit this pointer counts
    // as argument 1.
    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void skip_space();
    bool peek(char c);
    bool expect(char c);
    std::string word();
    bool parse_param(const std::string &type);
    bool parse_technique();
    bool parse_pass(Technique *technique);
    bool parse_assignment(Pass *pass, const std::string &state);
    bool parse_shader(Assignment *a, bool pixel);
    bool parse_floats(std::vector<float> *out);
    bool parse_number(DWORD *out);
    int find_param(const std::string &name) const;
};

// Appends a message tagged with the current line and marks the parse as failed. It does not stop
// parsing by itself, so callers return false right after it.
void EffectParser::error(const char *format, ...) {
    va_list args;
    va_start(args, format);
    asm_append_error(&errors, line, format, args);
    va_end(args);
    failed = true;
}

// Skips white space and both comment styles, counting newlines. It loops because a comment can be
// followed by more space or another comment, and it returns only when neither remains.
void EffectParser::skip_space() {
    for (;;) {
        while (at < s.size() && isspace((unsigned char)s[at])) {
            if (s[at] == '\n')
                line++;
            at++;
        }
        if (s.compare(at, 2, "//") == 0) {
            while (at < s.size() && s[at] != '\n')
                at++;
            continue;
        }
        // A block comment that is not closed runs to the end of the text. Its newlines are counted
        // separately because at jumps over it in one step.
        if (s.compare(at, 2, "/*") == 0) {
            size_t end = s.find("*/", at + 2);
            end = end == std::string::npos ? s.size() : end + 2;
            for (size_t i = at; i < end; i++)
                line += s[i] == '\n';
            at = end;
            continue;
        }
        return;
    }
}

// Tests the next significant character without consuming it. Leading space and comments are
// consumed, though, so after a call at is on a significant character or at the end of the text.
bool EffectParser::peek(char c) {
    skip_space();
    return at < s.size() && s[at] == c;
}

// Consumes the given character or reports what stood there instead. Since it reports its own
// failure, callers only return false.
bool EffectParser::expect(char c) {
    if (peek(c)) {
        at++;
        return true;
    }
    if (at >= s.size())
        error("'%c' expected, end of text found", c);
    else
        error("'%c' expected, '%c' found", c, s[at]);
    return false;
}

// Reads letters, digits and underscores after skipping space. An empty result means that the next
// character is punctuation or the text has ended, and in both cases at points there, which the
// callers use to choose a message.
std::string EffectParser::word() {
    skip_space();
    size_t start = at;
    while (at < s.size() && (isalnum((unsigned char)s[at]) || s[at] == '_'))
        at++;
    return s.substr(start, at - start);
}

// Parameter names are compared exactly, unlike keywords and state names, which ignore case.
int EffectParser::find_param(const std::string &name) const {
    for (size_t i = 0; i < params.size(); i++)
        if (params[i].name == name)
            return (int)i;
    return -1;
}

// The top level of an effect is a sequence of techniques and parameter declarations. Any word
// other than "technique" is taken as a parameter type, and the first error ends the parse.
bool EffectParser::run() {
    for (;;) {
        skip_space();
        if (at >= s.size())
            break;
        std::string w = word();
        if (w.empty()) {
            error("unexpected character '%c'", s[at]);
            return false;
        }
        if (same_word(w, "technique")) {
            if (!parse_technique())
                return false;
        } else if (!parse_param(w)) {
            return false;
        }
    }
    return !failed;
}

// Parses the rest of a declaration after its type word: a name, an optional initial value and a
// semicolon. The parameter is added only at the end, so it can be referenced only by text that
// follows its declaration.
bool EffectParser::parse_param(const std::string &type) {
    Param p;
    if (same_word(type, "texture"))
        p.type = ParamType::Texture;
    else if (same_word(type, "matrix") || same_word(type, "float4x4"))
        p.type = ParamType::Matrix;
    else if (same_word(type, "vector") || same_word(type, "float4"))
        p.type = ParamType::Vector;
    else if (same_word(type, "dword") || same_word(type, "int"))
        p.type = ParamType::Dword;
    else if (same_word(type, "bool"))
        p.type = ParamType::Bool;
    else if (same_word(type, "float"))
        p.type = ParamType::Float;
    else {
        error("unknown type or keyword '%s'", type.c_str());
        return false;
    }
    p.name = word();
    if (p.name.empty() || isdigit((unsigned char)p.name[0])) {
        error("parameter name expected");
        return false;
    }
    // Names have to be unique because assignments and the effect's setters find a parameter by
    // name alone.
    if (find_param(p.name) >= 0) {
        error("parameter '%s' declared twice", p.name.c_str());
        return false;
    }
    // A matrix without an initial value starts as the identity: steps of five hit elements 0, 5,
    // 10 and 15, the diagonal of the 4x4 array.
    if (p.type == ParamType::Matrix)
        for (int i = 0; i < 4; i++)
            p.value[i * 5] = 1.0f;
    if (peek('=')) {
        at++;
        if (p.type == ParamType::Texture) {
            error("a texture parameter cannot have an initial value");
            return false;
        }
        if (peek('{')) {
            std::vector<float> floats;
            if (!parse_floats(&floats))
                return false;
            // The list must fill the parameter exactly: 16 floats for a matrix, 4 for a vector, 1
            // for the scalar types.
            size_t n = p.type == ParamType::Matrix ? 16 : p.type == ParamType::Vector ? 4 : 1;
            if (floats.size() != n) {
                error("%d values expected for '%s'", (int)n, p.name.c_str());
                return false;
            }
            memcpy(p.value, floats.data(), n * sizeof(float));
        } else {
            skip_space();
            std::string v = word();
            if (same_word(v, "true") || same_word(v, "false")) {
                p.value[0] = same_word(v, "true") ? 1.0f : 0.0f;
                p.integer = same_word(v, "true") ? 1 : 0;
            } else {
                // Not a boolean word, so step back and read the text again as a number. This is
                // needed because word stops at signs and points: for "0.5" it returns just "0".
                // Subtracting the word's length is exact, as the space before it had already been
                // skipped.
                at -= v.size();
                std::vector<float> one;
                size_t start = at;
                // The number runs up to a semicolon or white space, so signs, points and exponents
                // are included.
                while (at < s.size() && s[at] != ';' && !isspace((unsigned char)s[at]))
                    at++;
                std::string number = s.substr(start, at - start);
                char *end = nullptr;
                double d = strtod(number.c_str(), &end);
                // One trailing f or F is accepted, as in "1.5f"; other characters left over after
                // the number are an error.
                if (number.empty() || (*end && !((*end == 'f' || *end == 'F') && !end[1]))) {
                    error("invalid initial value '%s'", number.c_str());
                    return false;
                }
                // Both forms are stored, so that the value can later be used as a shader constant
                // or as an integer state: "0.5" gives 0.5 in value and 0 in integer.
                p.value[0] = (float)d;
                p.integer = dword_of(d);
            }
        }
    }
    if (!expect(';'))
        return false;
    params.push_back(p);
    return true;
}

// Parses an optional name and a block of passes. The technique is built in a local and appended
// only when complete.
bool EffectParser::parse_technique() {
    Technique t;
    if (!peek('{'))
        t.name = word();
    if (!expect('{'))
        return false;
    for (;;) {
        if (peek('}')) {
            at++;
            break;
        }
        std::string w = word();
        if (!same_word(w, "pass")) {
            if (at >= s.size())
                error("'}' expected, end of text found");
            else
                error("'pass' expected, '%s' found", w.empty() ? std::string(1, s[at]).c_str() : w.c_str());
            return false;
        }
        if (!parse_pass(&t))
            return false;
    }
    // Unnamed techniques may occur more than once, since a handle from the effect still tells them
    // apart by address. Two equal names are refused because a lookup by name could reach only the
    // first.
    for (const Technique &other : techniques)
        if (!t.name.empty() && other.name == t.name) {
            error("technique '%s' declared twice", t.name.c_str());
            return false;
        }
    techniques.push_back(std::move(t));
    return true;
}

// Parses an optional name and a block of assignments, and adds the pass to the technique once its
// closing brace is read.
bool EffectParser::parse_pass(Technique *technique) {
    Pass p;
    if (!peek('{'))
        p.name = word();
    if (!expect('{'))
        return false;
    for (;;) {
        if (peek('}')) {
            at++;
            break;
        }
        std::string state = word();
        if (state.empty()) {
            if (at >= s.size())
                error("'}' expected, end of text found");
            else
                error("state name expected, '%c' found", s[at]);
            return false;
        }
        if (!parse_assignment(&p, state))
            return false;
    }
    technique->passes.push_back(std::move(p));
    return true;
}

// Reads an unsigned 32-bit integer for an index or a state value. It returns false without a
// message, leaving the caller to report which state was concerned.
bool EffectParser::parse_number(DWORD *out) {
    skip_space();
    size_t start = at;
    // Letters, points and minus signs are collected too, so a malformed token such as "12abc" or
    // "1.5" is taken whole and rejected instead of being accepted up to its first odd character.
    while (at < s.size() && (isalnum((unsigned char)s[at]) || s[at] == '.' || s[at] == '-'))
        at++;
    std::string n = s.substr(start, at - start);
    if (n.empty())
        return false;
    // Hexadecimal with 0x, else decimal (a leading zero does not mean octal).
    bool hex = n.size() > 2 && n[0] == '0' && (n[1] == 'x' || n[1] == 'X');
    char *end = nullptr;
    unsigned long v = strtoul(n.c_str(), &end, hex ? 16 : 10);
    // The minus sign is checked explicitly because strtoul accepts it and wraps the value around.
    // The upper bound matters where unsigned long has 64 bits.
    if (*end || n[0] == '-' || v > 0xFFFFFFFFul)
        return false;
    *out = (DWORD)v;
    return true;
}

// Reads a braced, comma-separated list of at least one number; an empty list or a comma before the
// closing brace is an error. The caller checks how many values came back.
bool EffectParser::parse_floats(std::vector<float> *out) {
    if (!expect('{'))
        return false;
    for (;;) {
        skip_space();
        size_t start = at;
        while (at < s.size() && s[at] != ',' && s[at] != '}' && !isspace((unsigned char)s[at]))
            at++;
        std::string number = s.substr(start, at - start);
        char *end = nullptr;
        double d = strtod(number.c_str(), &end);
        // The second test catches text where strtod converted nothing, so a lone "f" is not
        // mistaken for a number with a suffix.
        if (number.empty() || end == number.c_str() || (*end && !((*end == 'f' || *end == 'F') && !end[1]))) {
            error("invalid number '%s'", number.c_str());
            return false;
        }
        out->push_back((float)d);
        if (peek(',')) {
            at++;
            continue;
        }
        return expect('}');
    }
}

// Parses the value of a shader state: NULL, or an asm block optionally preceded by an empty decl
// block. A shader is appended to the effect's list and the assignment keeps its index; NULL keeps
// -1, which unbinds the shader when applied.
bool EffectParser::parse_shader(Assignment *a, bool pixel) {
    std::string w = word();
    if (same_word(w, "null")) {
        a->shader = -1;
        return true;
    }
    if (same_word(w, "decl")) {
        // The vertex declaration block of the older effect syntax: inputs come
        // from the dcl instructions instead, so it must be empty.
        if (!expect('{'))
            return false;
        if (!peek('}')) {
            error("only an empty decl block is supported");
            return false;
        }
        at++;
        w = word();
    }
    if (!same_word(w, "asm")) {
        error("'asm' or NULL expected for a shader");
        return false;
    }
    if (!expect('{'))
        return false;
    // The shader body ends at the first closing brace, even one inside a comment, because the
    // assembler text is not examined here.
    size_t close = s.find('}', at);
    if (close == std::string::npos) {
        error("'}' expected, end of text found");
        return false;
    }
    Shader shader;
    shader.text = s.substr(at, close - at);
    std::string messages;
    // The current line is passed along so that the assembler's messages are numbered by the effect
    // text and not from the start of the block.
    if (!asm_parse(shader.text.data(), shader.text.size(), line, &shader.program, &messages)) {
        errors += messages;
        failed = true;
        return false;
    }
    // An asm block states its own kind, which has to agree with the state it is assigned to, since
    // apply later picks vs or ps by the state.
    if (shader.program.pixel != pixel) {
        error(pixel ? "PixelShader needs a ps program" : "VertexShader needs a vs program");
        return false;
    }
    // The body's newlines are counted only now, because the assembler had to be given the line at
    // which the body starts.
    for (size_t i = at; i < close; i++)
        line += s[i] == '\n';
    at = close + 1;
    a->shader = (int)shaders.size();
    shaders.push_back(std::move(shader));
    return true;
}

// Parses one assignment after its state name: optional index, equals sign, value and semicolon.
// The accepted value forms depend on the target, and everything that can be checked without a
// device is checked here, so apply can rely on valid indices and types.
bool EffectParser::parse_assignment(Pass *pass, const std::string &state) {
    Assignment a;
    a.line = line;
    for (const StateInfo &info : k_states)
        if (same_word(state, info.name))
            a.info = &info;
    if (!a.info) {
        error("unknown state '%s'", state.c_str());
        return false;
    }
    if (peek('[')) {
        at++;
        // A failed expect has already reported an error, while the other two conditions report
        // nothing, so the message is added only when none exists.
        if (!a.info->indexed || !parse_number(&a.index) || !expect(']')) {
            if (!failed)
                error("invalid index for state '%s'", state.c_str());
            return false;
        }
    }
    if (a.index >= index_limit(a.info->target)) {
        error("index %u out of range for state '%s'", (unsigned)a.index, state.c_str());
        return false;
    }
    if (!expect('='))
        return false;
    // The branches below cover, in order, shader blocks, a parameter in angle brackets, a literal
    // list of constants, the Texture state's NULL, and finally a number or a value word.
    Target target = a.info->target;
    if (target == Target::VertexShader || target == Target::PixelShader) {
        if (!parse_shader(&a, target == Target::PixelShader))
            return false;
    } else if (peek('<')) {
        at++;
        std::string name = word();
        if (!expect('>'))
            return false;
        // The parameter must already have been declared above the technique, because names are
        // resolved while parsing.
        a.param = find_param(name);
        if (a.param < 0) {
            error("unknown parameter '%s'", name.c_str());
            return false;
        }
        ParamType type = params[a.param].type;
        bool constant = target == Target::VertexConstant || target == Target::PixelConstant;
        // Texture states and texture parameters go only with each other. Matrices and vectors fit
        // only shader constants, as the other states hold a single DWORD; scalar parameters fit
        // both.
        if ((target == Target::Texture) != (type == ParamType::Texture) ||
            (!constant && type == ParamType::Matrix) || (!constant && type == ParamType::Vector)) {
            error("parameter '%s' has the wrong type for state '%s'", name.c_str(), state.c_str());
            return false;
        }
    } else if (peek('{')) {
        if (target != Target::VertexConstant && target != Target::PixelConstant) {
            error("a list of values is only valid for shader constants");
            return false;
        }
        if (!parse_floats(&a.floats))
            return false;
        // A nonzero count demands exactly that many registers of four floats, so
        // VertexShaderConstant2 needs 8 values. With a count of 0, a non-empty list of whole
        // registers is accepted.
        DWORD count = a.info->state;
        if (a.floats.size() % 4 || a.floats.empty() || (count && a.floats.size() != count * 4)) {
            error("%u values expected for state '%s'", (unsigned)(count ? count * 4 : 4), state.c_str());
            return false;
        }
    } else if (target == Target::Texture || target == Target::VertexConstant || target == Target::PixelConstant) {
        std::string w = word();
        // For a texture slot, NULL leaves param at -1, which apply turns into unbinding the slot.
        // Literal constants always need braces, so nothing else is valid here.
        if (!(target == Target::Texture && same_word(w, "null"))) {
            error("a parameter is expected for state '%s'", state.c_str());
            return false;
        }
    } else {
        skip_space();
        // Only a leading digit selects the numeric form, so a negative number ends up in the word
        // branch and is refused there.
        if (at < s.size() && isdigit((unsigned char)s[at])) {
            if (!parse_number(&a.value)) {
                error("invalid value for state '%s'", state.c_str());
                return false;
            }
        } else {
            std::string w = word();
            if (w.empty()) {
                error("value expected for state '%s'", state.c_str());
                return false;
            }
            bool found = false;
            for (const ValueName &v : k_value_names)
                if (v.values == a.info->values && same_word(w, v.name)) {
                    a.value = v.value;
                    found = true;
                }
            if (!found) {
                error("invalid value '%s' for state '%s'", w.c_str(), state.c_str());
                return false;
            }
        }
    }
    if (!expect(';'))
        return false;
    pass->assignments.push_back(std::move(a));
    return true;
}

// ---- The effect ------------------------------------------------------------------------------

// What a technique's passes assign, worked out once when the effect is made:
// Begin saves exactly these states and End puts them back, each kind in
// ascending order.
struct SavePlan {
    // Sorted lists without duplicates. The pairs hold the stage or sampler index first and the
    // state number second.
    std::vector<DWORD> render;
    std::vector<std::pair<DWORD, DWORD>> stage, sampler;
    std::vector<DWORD> textures, vs_regs, ps_regs;
    bool vertex_shader = false, pixel_shader = false;
};

// The values Begin saved, in the order of the plan they were saved by. The
// vectors keep their storage from one Begin to the next, so saving allocates
// nothing once an effect has been used.
struct SavedState {
    // Null when nothing is saved. Pointing at the plan used by Begin, not at the current
    // technique's, makes End restore the right states even if SetTechnique was called in between.
    const SavePlan *plan = nullptr;
    std::vector<DWORD> render, stage, sampler;
    // Each non-null texture or shader pointer here carries a reference from the device's getter,
    // which restore gives back.
    std::vector<IDirect3DBaseTexture9 *> textures;
    std::vector<std::array<float, 4>> vs_constants, ps_constants;
    IDirect3DVertexShader9 *vs = nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
};

// The effect object: it takes over the parser's results, owns the device reference, shader uses
// and parameter textures, and runs the sequence Begin, BeginPass, optional CommitChanges, EndPass,
// End. Calls out of that sequence return D3DERR_INVALIDCALL without touching the device.
class Effect : public ID3DXEffect9 {
  public:
    // Moves the vectors out of the parser, so the parser's own lists must not be used afterwards.
    // Shaders are not created here because a constructor has no result to report a refusal with;
    // create_shaders has to follow.
    Effect(IDirect3DDevice9 *device, EffectParser &parsed)
        : dev(device), params(std::move(parsed.params)), techniques(std::move(parsed.techniques)),
          shaders(std::move(parsed.shaders)) {
        dev->AddRef();
        // The first technique is current until SetTechnique is called. With no techniques it stays
        // -1, and Begin fails.
        current = techniques.empty() ? -1 : 0;
        plans.reserve(techniques.size());
        for (const Technique &t : techniques)
            plans.push_back(plan_for(t));
    }

    // Gets a device shader for each parsed one and stops at the first refusal. The pointers not
    // reached stay null, so releasing the effect afterwards gives back exactly the uses that were
    // taken.
    bool create_shaders() {
        for (Shader &s : shaders) {
            IDirect3DUnknown9 *object = cached_shader(dev, s.program, s.text);
            if (!object)
                return false;
            if (s.program.pixel)
                s.ps = static_cast<IDirect3DPixelShader9 *>(object);
            else
                s.vs = static_cast<IDirect3DVertexShader9 *>(object);
        }
        return true;
    }

    DWORD AddRef() override { return ++refs; }
    // The object deletes itself when the count reaches zero. The destructor is private, so this is
    // the only way to destroy it.
    DWORD Release() override {
        DWORD left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    // The handle returned is the address of the technique's own name, valid as long as the effect
    // lives.
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override {
        int t = technique_index(name);
        return t < 0 ? nullptr : techniques[t].name.c_str();
    }
    D3DXHANDLE GetCurrentTechnique() override { return current < 0 ? nullptr : techniques[current].name.c_str(); }

    // An unknown or null handle leaves the current technique as it was.
    HRESULT SetTechnique(D3DXHANDLE technique) override {
        int t = technique_index(technique);
        if (t < 0)
            return D3DERR_INVALIDCALL;
        current = t;
        return D3D_OK;
    }

    HRESULT ValidateTechnique(D3DXHANDLE technique) override {
        int t = technique_index(technique);
        if (t < 0)
            return D3DERR_INVALIDCALL;
        return valid(techniques[t]) ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // Searches in text order, starting after the given technique, so passing each result back in
    // walks through the valid techniques. Finding none is still a success, with *next left null;
    // only a null next or an unknown handle is an error.
    HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE *next) override {
        if (!next)
            return D3DERR_INVALIDCALL;
        *next = nullptr;
        int start = 0;
        if (technique) {
            int t = technique_index(technique);
            if (t < 0)
                return D3DERR_INVALIDCALL;
            start = t + 1;
        }
        for (size_t i = start; i < techniques.size(); i++)
            if (valid(techniques[i])) {
                *next = techniques[i].name.c_str();
                return D3D_OK;
            }
        return D3D_OK;
    }

    HRESULT OnLostDevice() override { return D3D_OK; }
    HRESULT OnResetDevice() override { return D3D_OK; }

    // Opens the current technique and, unless the flag forbids it, records the states its passes
    // will change. No state is set until BeginPass. A second Begin before End is refused, as it
    // would overwrite the saved values.
    HRESULT Begin(UINT *passes, DWORD flags) override {
        if (current < 0 || begun)
            return D3DERR_INVALIDCALL;
        begun = true;
        // Remembered because End and the destructor receive no flags and must know whether there
        // is something to restore.
        saving = !(flags & D3DXFX_DONOTSAVESTATE);
        if (saving)
            save(plans[current]);
        if (passes)
            *passes = (UINT)techniques[current].passes.size();
        return D3D_OK;
    }

    // Applies all of the pass's assignments in text order. States set by an earlier pass are not
    // reset in between; the saved values come back only at End.
    HRESULT BeginPass(UINT pass) override {
        if (!begun || in_pass || pass >= techniques[current].passes.size())
            return D3DERR_INVALIDCALL;
        in_pass = true;
        open_pass = (int)pass;
        for (const Assignment &a : techniques[current].passes[pass].assignments)
            apply(a);
        return D3D_OK;
    }

    // A parameter set while a pass is open reaches the device only through this call. Assignments
    // with literal values and shaders cannot have changed since BeginPass and are skipped.
    HRESULT CommitChanges() override {
        if (!in_pass)
            return D3DERR_INVALIDCALL;
        for (const Assignment &a : techniques[current].passes[open_pass].assignments)
            if (a.param >= 0)
                apply(a);
        return D3D_OK;
    }

    // Only closes the pass; the device keeps its states until End.
    HRESULT EndPass() override {
        if (!in_pass)
            return D3DERR_INVALIDCALL;
        in_pass = false;
        return D3D_OK;
    }

    // Closes the technique and puts the saved states back. A pass still open is closed as well.
    HRESULT End() override {
        if (!begun)
            return D3DERR_INVALIDCALL;
        in_pass = false;
        begun = false;
        if (saving)
            restore();
        return D3D_OK;
    }

    // Parameters have no members here, so a lookup under a parent finds nothing. The result is the
    // address of the parameter's stored name, which the setters accept just like the name's text.
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override {
        if (parent)
            return nullptr;
        Param *p = param(name);
        return p ? p->name.c_str() : nullptr;
    }

    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *m) override {
        Param *p = param(name);
        if (!p || !m || p->type != ParamType::Matrix)
            return D3DERR_INVALIDCALL;
        // Stored in the caller's row order; the transposition for shader registers happens in
        // apply.
        memcpy(p->value, m->m, sizeof p->value);
        return D3D_OK;
    }

    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        Param *p = param(name);
        if (!p || !v || p->type != ParamType::Vector)
            return D3DERR_INVALIDCALL;
        float values[4] = {v->x, v->y, v->z, v->w};
        memcpy(p->value, values, sizeof values);
        return D3D_OK;
    }

    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *texture) override {
        Param *p = param(name);
        if (!p || p->type != ParamType::Texture)
            return D3DERR_INVALIDCALL;
        // The new texture is referenced before the old one is released, so setting the same
        // texture again cannot drop its last reference in between. Null clears the parameter.
        if (texture)
            texture->AddRef();
        if (p->texture)
            p->texture->Release();
        p->texture = texture;
        return D3D_OK;
    }

    // Any nonzero value is stored as 1. Like SetInt, this is refused for a float parameter, while
    // SetFloat is accepted by all three scalar types.
    HRESULT SetBool(D3DXHANDLE name, BOOL value) override {
        return set_scalar(name, value ? 1.0f : 0.0f, value ? 1 : 0, true);
    }
    HRESULT SetInt(D3DXHANDLE name, INT value) override { return set_scalar(name, (float)value, (DWORD)value, true); }
    // The truncated integer is stored too, so a DWORD parameter set to 2.9f gives a state the
    // value 2.
    HRESULT SetFloat(D3DXHANDLE name, float value) override {
        return set_scalar(name, value, dword_of(value), false);
    }

  private:
    std::atomic<DWORD> refs{1};
    IDirect3DDevice9 *dev;
    std::vector<Param> params;
    std::vector<Technique> techniques;
    std::vector<Shader> shaders;
    int current = -1;
    bool begun = false, in_pass = false, saving = false;
    int open_pass = 0;
    // Built once in the constructor and not changed afterwards, which saved.plan relies on as it
    // points into this vector.
    std::vector<SavePlan> plans; // one per technique
    SavedState saved;
    // The handle last used in a slot and the index of the parameter it led to.
    struct Lookup {
        const char *name = nullptr;
        size_t index = 0;
    };
    static constexpr size_t kLookups = 16;
    Lookup lookups[kLookups];

    // An effect destroyed between Begin and End still restores the device's states. The shaders
    // are released before the device reference, since the cache entries are tied to this device.
    ~Effect() override {
        if (begun && saving)
            restore();
        for (Param &p : params)
            if (p.texture)
                p.texture->Release();
        for (Shader &s : shaders) {
            release_cached_shader(s.vs);
            release_cached_shader(s.ps);
        }
        dev->Release();
    }

    // Accepts a handle from this effect or plain name text. Addresses are compared first, because
    // unnamed techniques all have the same text and only their address tells them apart.
    int technique_index(D3DXHANDLE handle) const {
        if (!handle)
            return -1;
        for (size_t i = 0; i < techniques.size(); i++)
            if (handle == techniques[i].name.c_str())
                return (int)i;
        for (size_t i = 0; i < techniques.size(); i++)
            if (techniques[i].name == handle)
                return (int)i;
        return -1;
    }

    // Names are looked up on every parameter set, several times per draw:
    // the parameter last found under each handle is tried first, by its name.
    Param *param(D3DXHANDLE name) {
        if (!name)
            return nullptr;
        // The low three address bits vary little between strings, so they are dropped: address
        // 0x1238 gives 583, slot 7. Names that share a slot just replace each other's hint, which
        // costs a search but not a wrong result.
        Lookup &hint = lookups[(reinterpret_cast<uintptr_t>(name) >> 3) % kLookups];
        // The same address is not enough, since the caller may have put different text in its
        // buffer since the last call; comparing the name's characters confirms the hint.
        if (hint.name == name && hint.index < params.size() && params[hint.index].name == name)
            return &params[hint.index];
        for (size_t i = 0; i < params.size(); i++)
            if (params[i].name.c_str() == name || params[i].name == name) {
                hint = {name, i};
                return &params[i];
            }
        return nullptr;
    }

    // Shared by the scalar setters. It updates the float and the integer form together, so the two
    // do not drift apart, and changes nothing when the type does not fit.
    HRESULT set_scalar(D3DXHANDLE name, float value, DWORD integer, bool integral) {
        Param *p = param(name);
        if (!p || p->type == ParamType::Texture || p->type == ParamType::Matrix || p->type == ParamType::Vector ||
            (integral && p->type == ParamType::Float))
            return D3DERR_INVALIDCALL;
        p->value[0] = value;
        p->integer = integer;
        return D3D_OK;
    }

    // A device that processes vertices in software runs every vertex shader
    // model up to 3.0, whatever its hardware caps report.
    bool software_vertex_processing() const { return dev->GetSoftwareVertexProcessing() != FALSE; }

    // Can this device run every pass: shader versions (vertex shaders in
    // software when the device processes vertices so), stages, texture ops,
    // two-sided stencil.
    bool valid(const Technique &t) const {
        D3DCAPS9 caps;
        memset(&caps, 0, sizeof caps);
        if (FAILED(dev->GetDeviceCaps(&caps)))
            return false;
        for (const Pass &p : t.passes) {
            bool pixel_shader = false;
            // The pixel shader is looked for before the states are checked because it may be
            // assigned after them in the text. A pixel shader takes the place of the
            // fixed-function stages, so their limits then do not apply to this pass.
            for (const Assignment &a : p.assignments)
                if (a.info->target == Target::PixelShader && a.shader >= 0)
                    pixel_shader = true;
            for (const Assignment &a : p.assignments) {
                switch (a.info->target) {
                case Target::VertexShader:
                case Target::PixelShader:
                    if (a.shader >= 0) {
                        const AsmProgram &prog = shaders[a.shader].program;
                        DWORD have = prog.pixel ? caps.PixelShaderVersion : caps.VertexShaderVersion;
                        if (!prog.pixel && software_vertex_processing())
                            have = D3DVS_VERSION(3, 0);
                        // The version is packed as major in the high byte and minor in the low
                        // byte, like the low word of the caps. A 2.0 program needs 0x0200, so a
                        // device reporting 1.4, 0x0104, fails the comparison.
                        DWORD need = (DWORD)(prog.major << 8 | prog.minor);
                        if ((have & 0xFFFF) < need)
                            return false;
                    }
                    break;
                case Target::Stage: {
                    if (pixel_shader)
                        break;
                    const bool op = a.info->state == D3DTSS_COLOROP || a.info->state == D3DTSS_ALPHAOP;
                    // Disabling the stage after the device's last one ends the
                    // cascade, and the states of a stage no operation enables
                    // are never read: neither needs the stage to exist.
                    if (a.index >= caps.MaxTextureBlendStages && (!op || (a.param < 0 && a.value == D3DTOP_DISABLE)))
                        break;
                    if (a.index >= caps.MaxTextureBlendStages)
                        return false;
                    // Each operation has the capability bit one below its number: Modulate is 4
                    // and tests 1 << 3. The range check keeps the shift within 32 bits. An
                    // operation given by a parameter is not tested, as its value can change after
                    // validation.
                    if (op && a.param < 0 && a.value >= 1 && a.value <= 32 &&
                        !(caps.TextureOpCaps & (1u << (a.value - 1))))
                        return false;
                    break;
                }
                case Target::Texture:
                    if (!pixel_shader && a.index >= caps.MaxSimultaneousTextures)
                        return false;
                    break;
                case Target::Render:
                    // Only a literal that switches the mode on needs the capability; switching it
                    // off passes on every device.
                    if (a.info->state == D3DRS_TWOSIDEDSTENCILMODE && a.param < 0 && a.value &&
                        !(caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED))
                        return false;
                    break;
                default:
                    break;
                }
            }
        }
        return true;
    }

    // Gives the DWORD for a state fed by a parameter. A float parameter is converted numerically,
    // not by its bit pattern, so 1.0 becomes 1.
    static DWORD scalar_state(const Param &p) {
        return p.type == ParamType::Float ? dword_of(p.value[0]) : p.integer;
    }

    static DWORD constant_limit(bool pixel) {
        return index_limit(pixel ? Target::PixelConstant : Target::VertexConstant);
    }

    // Writes registers but cuts the range at the limit: four registers starting at 254 become two
    // with a limit of 256. The plan clips in the same way, so what is written is also what was
    // saved.
    void set_constants(bool pixel, DWORD start, const float *data, DWORD count) {
        DWORD limit = constant_limit(pixel);
        if (start >= limit)
            return;
        if (start + count > limit)
            count = limit - start;
        if (pixel)
            dev->SetPixelShaderConstantF(start, data, count);
        else
            dev->SetVertexShaderConstantF(start, data, count);
    }

    // Sends one assignment to the device, with the value taken from the parameter as it is now or
    // from the literal. BeginPass uses it for each assignment and CommitChanges for those with a
    // parameter.
    void apply(const Assignment &a) {
        const Param *p = a.param >= 0 ? &params[a.param] : nullptr;
        switch (a.info->target) {
        case Target::Render:
            dev->SetRenderState(a.info->state, p ? scalar_state(*p) : a.value);
            break;
        case Target::Stage:
            dev->SetTextureStageState(a.index, a.info->state, p ? scalar_state(*p) : a.value);
            break;
        case Target::Sampler:
            dev->SetSamplerState(a.index, a.info->state, p ? scalar_state(*p) : a.value);
            break;
        case Target::Texture:
            dev->SetTexture(a.index, p ? p->texture : nullptr);
            break;
        case Target::VertexConstant:
        case Target::PixelConstant: {
            bool pixel = a.info->target == Target::PixelConstant;
            // Zeroed so that a scalar parameter fills its register as (x, 0, 0, 0).
            float data[16] = {};
            const float *values = a.floats.data();
            if (p) {
                values = data;
                // For a matrix with its translation in elements 12 to 14, those values land in
                // data[3], data[7] and data[11], the w components of the first three registers.
                if (p->type == ParamType::Matrix) {
                    // Register r+k holds column k: m4x4 then gives p x M for the
                    // engine's row vectors.
                    for (int k = 0; k < 4; k++)
                        for (int i = 0; i < 4; i++)
                            data[k * 4 + i] = p->value[i * 4 + k];
                } else if (p->type == ParamType::Vector) {
                    memcpy(data, p->value, 4 * sizeof(float));
                } else {
                    data[0] = p->value[0];
                }
            }
            set_constants(pixel, a.index, values, constant_count(a, params));
            break;
        }
        case Target::VertexShader:
            dev->SetVertexShader(a.shader >= 0 ? shaders[a.shader].vs : nullptr);
            break;
        case Target::PixelShader:
            dev->SetPixelShader(a.shader >= 0 ? shaders[a.shader].ps : nullptr);
            break;
        }
    }

    // The number of registers an assignment writes. apply and plan_for both use it, so saving and
    // setting agree on the range.
    static DWORD constant_count(const Assignment &a, const std::vector<Param> &params) {
        if (a.param < 0)
            return (DWORD)a.floats.size() / 4;
        DWORD count = params[a.param].type == ParamType::Matrix ? 4 : 1;
        // The count in the state's name can only shorten the write: a matrix given to
        // VertexShaderConstant3 sends three registers, but a vector given to VertexShaderConstant4
        // still sends one.
        return a.info->state ? std::min<DWORD>(count, a.info->state) : count;
    }

    // Collects the states of all passes in sets, which removes duplicates and sorts them, then
    // copies them to vectors that Begin and End can walk quickly. It needs params to be in place
    // already, because a parameter's type decides how many registers are written.
    SavePlan plan_for(const Technique &t) const {
        std::set<DWORD> render;
        std::set<std::pair<DWORD, DWORD>> stage, sampler;
        std::set<DWORD> textures;
        std::set<DWORD> vs_regs, ps_regs;
        SavePlan plan;
        for (const Pass &p : t.passes)
            for (const Assignment &a : p.assignments) {
                switch (a.info->target) {
                case Target::Render: render.insert(a.info->state); break;
                case Target::Stage: stage.insert({a.index, a.info->state}); break;
                case Target::Sampler: sampler.insert({a.index, a.info->state}); break;
                case Target::Texture: textures.insert(a.index); break;
                case Target::VertexConstant:
                case Target::PixelConstant: {
                    bool pixel = a.info->target == Target::PixelConstant;
                    DWORD n = constant_count(a, params);
                    // Registers are listed one by one, so overlapping ranges from different
                    // assignments are saved only once.
                    for (DWORD r = a.index; r < a.index + n && r < constant_limit(pixel); r++)
                        (pixel ? ps_regs : vs_regs).insert(r);
                    break;
                }
                case Target::VertexShader: plan.vertex_shader = true; break;
                case Target::PixelShader: plan.pixel_shader = true; break;
                }
            }
        plan.render.assign(render.begin(), render.end());
        plan.stage.assign(stage.begin(), stage.end());
        plan.sampler.assign(sampler.begin(), sampler.end());
        plan.textures.assign(textures.begin(), textures.end());
        plan.vs_regs.assign(vs_regs.begin(), vs_regs.end());
        plan.ps_regs.assign(ps_regs.begin(), ps_regs.end());
        return plan;
    }

    // Reads the current value of each state in the plan, in plan order, so that index i in a saved
    // vector belongs to index i in the plan. Each slot is cleared first, so a getter that fails
    // leaves zero or null and not a value from an earlier Begin.
    void save(const SavePlan &plan) {
        saved.plan = &plan;
        saved.render.resize(plan.render.size());
        for (size_t i = 0; i < plan.render.size(); i++) {
            saved.render[i] = 0;
            dev->GetRenderState((D3DRENDERSTATETYPE)plan.render[i], &saved.render[i]);
        }
        saved.stage.resize(plan.stage.size());
        for (size_t i = 0; i < plan.stage.size(); i++) {
            saved.stage[i] = 0;
            dev->GetTextureStageState(plan.stage[i].first, (D3DTEXTURESTAGESTATETYPE)plan.stage[i].second,
                                      &saved.stage[i]);
        }
        saved.sampler.resize(plan.sampler.size());
        for (size_t i = 0; i < plan.sampler.size(); i++) {
            saved.sampler[i] = 0;
            dev->GetSamplerState(plan.sampler[i].first, (D3DSAMPLERSTATETYPE)plan.sampler[i].second,
                                 &saved.sampler[i]);
        }
        saved.textures.resize(plan.textures.size());
        for (size_t i = 0; i < plan.textures.size(); i++) {
            saved.textures[i] = nullptr;
            // The device adds a reference to the texture it returns, so the texture survives until
            // restore even if the application releases it meanwhile.
            dev->GetTexture(plan.textures[i], &saved.textures[i]);
        }
        saved.vs_constants.resize(plan.vs_regs.size());
        for (size_t i = 0; i < plan.vs_regs.size(); i++) {
            saved.vs_constants[i] = {};
            // One register per call, because the registers in the plan need not be adjacent.
            dev->GetVertexShaderConstantF(plan.vs_regs[i], saved.vs_constants[i].data(), 1);
        }
        saved.ps_constants.resize(plan.ps_regs.size());
        for (size_t i = 0; i < plan.ps_regs.size(); i++) {
            saved.ps_constants[i] = {};
            dev->GetPixelShaderConstantF(plan.ps_regs[i], saved.ps_constants[i].data(), 1);
        }
        saved.vs = nullptr;
        saved.ps = nullptr;
        if (plan.vertex_shader)
            dev->GetVertexShader(&saved.vs);
        if (plan.pixel_shader)
            dev->GetPixelShader(&saved.ps);
    }

    // Writes the saved values back by the plan they were read with, and releases the references
    // that save obtained. Clearing the plan first makes a second call do nothing.
    void restore() {
        const SavePlan *plan = saved.plan;
        if (!plan)
            return;
        saved.plan = nullptr;
        for (size_t i = 0; i < plan->render.size(); i++)
            dev->SetRenderState((D3DRENDERSTATETYPE)plan->render[i], saved.render[i]);
        for (size_t i = 0; i < plan->stage.size(); i++)
            dev->SetTextureStageState(plan->stage[i].first, (D3DTEXTURESTAGESTATETYPE)plan->stage[i].second,
                                      saved.stage[i]);
        for (size_t i = 0; i < plan->sampler.size(); i++)
            dev->SetSamplerState(plan->sampler[i].first, (D3DSAMPLERSTATETYPE)plan->sampler[i].second,
                                 saved.sampler[i]);
        for (size_t i = 0; i < plan->textures.size(); i++) {
            IDirect3DBaseTexture9 *t = saved.textures[i];
            saved.textures[i] = nullptr;
            // Set on the device before our reference is released, so the texture cannot be
            // destroyed before the device holds it again.
            dev->SetTexture(plan->textures[i], t);
            if (t)
                t->Release();
        }
        for (size_t i = 0; i < plan->vs_regs.size(); i++)
            dev->SetVertexShaderConstantF(plan->vs_regs[i], saved.vs_constants[i].data(), 1);
        for (size_t i = 0; i < plan->ps_regs.size(); i++)
            dev->SetPixelShaderConstantF(plan->ps_regs[i], saved.ps_constants[i].data(), 1);
        // The flag decides, not the pointer: a null shader is a valid saved state and has to be
        // set again, to unbind the effect's own shader.
        if (plan->vertex_shader) {
            IDirect3DVertexShader9 *vs = saved.vs;
            saved.vs = nullptr;
            dev->SetVertexShader(vs);
            if (vs)
                vs->Release();
        }
        if (plan->pixel_shader) {
            IDirect3DPixelShader9 *ps = saved.ps;
            saved.ps = nullptr;
            dev->SetPixelShader(ps);
            if (ps)
                ps->Release();
        }
    }
};

} // namespace

// Checks the arguments, parses the text, then creates the effect and its shaders. Both outputs are
// cleared first, so after a failure *effect is null. On success the caller owns the one reference
// the effect starts with.
HRESULT d3dx9_create_effect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                            ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect9 **effect,
                            ID3DXBuffer **errors) {
    (void)flags;
    if (effect)
        *effect = nullptr;
    if (errors)
        *errors = nullptr;
    if (!device || !text || !effect)
        return D3DERR_INVALIDCALL;
    if (defines || include || pool) {
        if (errors)
            *errors = d3dx9_create_text_buffer("memory(1): error: defines, includes and pools are not supported\n");
        return D3DERR_INVALIDCALL;
    }
    EffectParser parser(static_cast<const char *>(text), length);
    // A text error is reported before anything is created on the device.
    if (!parser.run()) {
        if (errors)
            *errors = d3dx9_create_text_buffer(parser.errors);
        return D3DERR_INVALIDCALL;
    }
    // Done before the first shader is created, since create_shaders hands the generated tokens to
    // the device.
    asm_install_translator();
    Effect *e = new Effect(device, parser);
    if (!e->create_shaders()) {
        // Dropping the only reference destroys the effect, which also gives back the shaders
        // created before the refused one and the device reference.
        e->Release();
        if (errors)
            *errors = d3dx9_create_text_buffer("memory(1): error: the device refused a shader\n");
        return D3DERR_INVALIDCALL;
    }
    *effect = e;
    return D3D_OK;
}

// Checks effect text without a device: shader blocks are parsed too, but no shader is created and
// the result is discarded. *errors is overwritten, with an empty string on success, but stays
// untouched when text is null.
bool d3dx9_parse_effect_text(const void *text, UINT length, std::string *errors) {
    if (!text)
        return false;
    EffectParser parser(static_cast<const char *>(text), length);
    bool parsed = parser.run();
    if (errors)
        *errors = parser.errors;
    return parsed;
}

HRESULT D3DXCreateEffect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                         ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect **effect, ID3DXBuffer **errors) {
    // A local of the wider interface type is needed because a pointer to ID3DXEffect* cannot stand
    // in for a pointer to ID3DXEffect9*. A null effect is passed on as null, so that the call
    // below rejects it.
    ID3DXEffect9 *full = nullptr;
    HRESULT hr = d3dx9_create_effect(device, text, length, defines, include, flags, pool, effect ? &full : nullptr,
                                     errors);
    // On failure full is still null, so the caller's pointer is cleared as well.
    if (effect)
        *effect = full;
    return hr;
}

// Counts distinct shaders over all devices, not their users: two effects sharing one shader add
// one entry.
size_t d3dx9_effect_shader_cache_size() {
    std::lock_guard<std::mutex> lock(cache_mutex());
    return cache().size();
}
