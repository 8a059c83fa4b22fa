// The effect-script front end: reads a script section by section into the
// compiler context (defines, constants, textures, macros, render states) and
// into the per-compile working state below (techniques, passes, section
// bodies, vertex format), then writes the effect text: the declarations, and
// technique "T0" made from the first script technique that the device's
// capabilities allow, one pass per pass of it.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// The code sections of a pass, in the order their programs are compiled.
enum FxSectionKind : int32_t {
    FX_SECTION_POSITION = 0,
    FX_SECTION_DIFFUSE,
    FX_SECTION_SPECULAR,
    FX_SECTION_MAPPING0,
    FX_SECTION_MAPPING1,
    FX_SECTION_MAPPING2,
    FX_SECTION_MAPPING3,
    FX_SECTION_MAPPING4,
    FX_SECTION_SHADER,
    FX_SECTION_COUNT,
    FX_VERTEX_SECTION_COUNT = FX_SECTION_SHADER,
};

// Requirement bits of [TECHNIQUE] words.
enum : int32_t {
    FX_REQUIRE_DOT3 = 1,
    FX_REQUIRE_MULTITEXTURE = 2,
    FX_REQUIRE_SHADERS = 4,
    FX_REQUIRE_MODEL2X = 8,
};

// Capability bits of the word handed to fx_compile_script.
enum : int32_t {
    FX_CAPS_MULTITEXTURE = 0x800,
    FX_CAPS_DOT3 = 0x1000,
    FX_CAPS_PS14 = 0x2000,
    FX_CAPS_PS20 = 0x40000,
};

// Vertex-format bits of [VERTEXFORMAT] words.
enum : int32_t {
    FX_FORMAT_XYZ = 0x4,
    FX_FORMAT_NORMAL = 0x8,
    FX_FORMAT_DIFFUSE = 0x10,
    FX_FORMAT_SPECULAR = 0x20,
    FX_FORMAT_TEX0 = 0x40,
    FX_FORMAT_TEX1 = 0x80,
    FX_FORMAT_TEX2 = 0x100,
    FX_FORMAT_BLEND = 0x8000,
    FX_FORMAT_MORPH = 0x20000,
};

// Working state of one compile's reading stage.
struct FxFrontEnd {
    int32_t technique_count;     // [TECHNIQUE] headers kept (at most 4)
    int32_t pass_index;          // set by [PASSn]
    int32_t requirements[FX_MAX_TECHNIQUES];
    int32_t pass_counts[FX_MAX_TECHNIQUES];
    int32_t vertex_format;       // bits of the last closed [VERTEXFORMAT] section
    char *bodies[FX_SECTION_COUNT][FX_MAX_TECHNIQUES][FX_MAX_PASSES];  // lowered, or null
    uint8_t rs_success;          // cleared for good by the first render-state error
    uint8_t technique_dropped;   // a technique beyond the fourth is being skipped
};

// Compiles a script for the capability word into the context's lines and
// returns 1 when every [RENDER_STATE] section parsed cleanly. The context
// must be freshly reset; its `technique` is -1 afterwards when no technique
// qualified.
uint8_t fx_compile_script(EffectCompiler *ctx, const char *script, int32_t caps);

// The effect text joined from the context's lines: each line followed by a
// line feed and indented by two blanks per open brace (heap text, the caller
// frees it).
char *fx_effect_text(const EffectCompiler *ctx);

// The reading stage: fills the context and the working state from the script.
void fx_read_script(EffectCompiler *ctx, const char *script, FxFrontEnd *fe);
// Frees the section bodies of the working state.
void fx_front_end_free(FxFrontEnd *fe);

// Appends the built-in constant vectors, then the declarations that precede
// the technique: "TEXTURE %s;" per texture, "MATRIX %s;", "VECTOR %s;" or
// "DWORD %s;" per parameter (defines without a value).
void fx_write_declarations(EffectCompiler *ctx);
// The first technique whose requirements the capability word covers, or -1.
int32_t fx_choose_technique(const FxFrontEnd *fe, int32_t caps);
// Records the chosen technique in the context (technique, model2, the model-2
// pixel constants) and fills the register alias tables.
void fx_record_technique(EffectCompiler *ctx, const FxFrontEnd *fe, int32_t technique);
// Gives every later pass of the technique the vertex sections it lacks from
// the pass before it ([SHADER] bodies are not carried forward).
void fx_inherit_sections(FxFrontEnd *fe, int32_t technique);
// The section-presence word of a pass: [POSITION] 0x4, [DIFFUSE] 0x10,
// [SPECULAR] 0x20, [MAPPING0] to [MAPPING4] 0x40 to 0x400.
int32_t fx_section_presence(const FxFrontEnd *fe, int32_t technique, int32_t pass);

// Reads up to four comma-separated numbers with "%f"; a missing or
// unreadable number is 0.
void fx_parse_vec4(const char *text, float out[4]);
