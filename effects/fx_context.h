// The effect compiler's context: one record per render object that every stage
// of the compiler (script reading, render states, lowering, register aliases,
// code generation) reads and writes. It is made empty once, reset before the
// compile, and released by the owner of the render object, which then deletes
// the record itself.
#pragma once
#include <cstdint>

#include "base/list.h"

struct RenderObject;

enum {
    FX_IFELSE_REGISTER = 11,      // mask of the lowered conditionals, never a temporary
    FX_LINE_SIZE = 512,           // one line of effect text, terminator included
    FX_MAX_REGISTERS = 256,       // vertex-shader constant registers
    FX_MAX_PIXEL_CONSTANTS = 256,
    FX_MAX_TEXTURES = 16,
    FX_MAX_ALIASES = 16,          // rows of each alias table
    FX_MAX_TECHNIQUES = 4,
    FX_MAX_PASSES = 4,
    FX_PASS_STATE_RECORDS = FX_MAX_TECHNIQUES * FX_MAX_PASSES,
    FX_RS_STATE_COUNT = 63,       // state slots of a pass: one per NAME keyword
    FX_RS_TEXTURE_SLOTS = 16,     // texture bindings of a pass
    FX_RS_ERROR_SIZE = 4096,
    FX_MACRO_NAME_SIZE = 1024,
    FX_MACRO_PARAMS_SIZE = 1024,
    FX_MACRO_BODY_SIZE = 2176,
    FX_MACRO_MAX_PARAMS = 16,
    FX_MACRO_MAX_DEPTH = 16,      // nested macro calls (a macro calling itself stops here)
    // What the macro expansions of one compile may make: their lines, each
    // expansion counting as one more. A macro that calls another twice doubles
    // the expansions at every depth.
    FX_MACRO_MAX_LINES = 4096,
    FX_OPERAND_TEXT_SIZE = 128,
    FX_OPERAND_KEY_SIZE = 512,
    FX_BRANCH_KEY_SIZE = 512,
    FX_SCRATCH_SLOT_SIZE = 64,    // a fixed-size scratch text (63 characters)
    FX_LIMIT_ERROR_SIZE = 256,
};

// Render-state value code that means "not set".
constexpr int32_t FX_RS_UNDEFINED = 500;

// One line of the effect text being produced.
struct FxLine {
    char text[FX_LINE_SIZE];
};

// One row of an alias table: the name a script uses and the register written in
// its place. Both texts are constants of the program, never owned by the table.
struct AliasEntry {
    const char *alias;
    const char *reg;
};

// What a name resolved to in the current pass.
struct FxOperandEntry {
    int32_t kind;                       // 1 constant, 2 named temporary, 3 input, 4 output
    char text[FX_OPERAND_TEXT_SIZE];    // register text without swizzle: "c12", "r3", "v0"
    uint8_t flag;                       // 1 for kinds 2, 3 and 4
};

// One node of an operand cache: the resolution and the source name it belongs to.
struct FxOperandItem {
    FxOperandEntry entry;
    char key[FX_OPERAND_KEY_SIZE];
};

// The render states of one pass. A state value is FX_RS_UNDEFINED when unset, a
// VALUE keyword code (500 to 569), or a raw byte 0 to 255 given in hexadecimal.
// A texture binding points at a name held in the context's texture table.
struct PassRenderStates {
    int32_t states[FX_RS_STATE_COUNT];
    const char *textures[FX_RS_TEXTURE_SLOTS];
};

// A macro of the script: its name, its parameter text and its body, whose
// statements are separated by line feeds.
struct FxMacro {
    char name[FX_MACRO_NAME_SIZE];
    char params[FX_MACRO_PARAMS_SIZE];
    char body[FX_MACRO_BODY_SIZE];
};

// Scratch texts live in chunks that are handed out in turn while one statement
// is compiled and reused from the start for the next one.
struct FxScratchChunk;

struct EffectCompiler {
    int32_t found_index;          // register or pixel-constant index of the last lookup
    int32_t found_size;           // registers spanned by the define last found
    int32_t temp_base;            // temporaries held by named temporaries
    int32_t temp_next;            // next expression temporary
    List<FxLine> lines;           // the effect text, one line per node
    uint8_t in_macro;             // a macro call is being expanded

    char *ps_const_names[FX_MAX_PIXEL_CONSTANTS];
    char *ps_const_values[FX_MAX_PIXEL_CONSTANTS];
    char *vs_const_values[FX_MAX_REGISTERS];   // by register
    char *vs_define_names[FX_MAX_REGISTERS];   // by first register
    int32_t vs_define_types[FX_MAX_REGISTERS]; // 1 MATRIX, 2 VECTOR or constant, 3 DWORD
    int32_t vs_const_next;                     // next free constant register

    char *texture_names[FX_MAX_TEXTURES];      // index = sampler number
    int32_t texture_count;

    AliasEntry input_aliases[FX_MAX_ALIASES];
    int32_t input_alias_count;
    AliasEntry output_aliases[FX_MAX_ALIASES];
    int32_t output_alias_count;

    List<FxOperandItem> operand_cache;         // names resolved in the current pass
    List<FxOperandItem> macro_operand_cache;   // names first met inside a macro body

    PassRenderStates pass_states[FX_PASS_STATE_RECORDS];  // index 4 * technique + pass
    List<FxLine> *current_lines;  // the list the section being compiled writes to
    int32_t technique;            // technique chosen for compilation
    char rs_error[FX_RS_ERROR_SIZE];   // text of the last render-state error

    List<FxMacro> macros;
    int32_t phase_done;           // the pixel program has passed its "phase" line
    uint8_t pixel_program;        // the [SHADER] section is being compiled
    int32_t ps_const_count;
    int32_t macro_temp_base;      // temp_next saved when a macro expansion starts
    uint8_t dst_is_read;          // the statement's destination is read or is an output
    uint8_t model2;               // shader model 2 (vs.2.x and ps.2.x)

    // Working state that belongs to one compile, kept here so that two contexts
    // never share it.
    PassRenderStates rs_block;              // the [RENDER_STATE] section being parsed
    char rs_parse_error[FX_RS_ERROR_SIZE];  // the render-state parser's last error
    FxScratchChunk *scratch_chunks;         // scratch texts of the current statement
    FxScratchChunk *scratch_current;
    int32_t scratch_index;                  // scratch texts handed out since the restart

    // Code generation state of the statement and program being compiled.
    uint32_t reserved_registers;  // temporaries never handed out (ps.1.4 sampling registers)
    const char *a0_index;         // index operand a0.x holds in this statement (scratch), or null
    int32_t macro_depth;          // macro expansions in progress (a macro may call another)
    int32_t macro_lines;          // what the macro expansions of this compile made (FX_MACRO_MAX_LINES)

    // The first capacity failure of the compile (a table, a text or a line that
    // was full); the compile goes on with what fits.
    uint8_t limit_failed;
    char limit_error[FX_LIMIT_ERROR_SIZE];
};

// Makes an uninitialised record an empty context and returns it.
EffectCompiler *fx_context_new(EffectCompiler *ctx);
// Prepares a context for a compile.
void fx_context_reset(EffectCompiler *ctx);
// Frees every text and node the context holds; the record itself stays.
void fx_context_release(EffectCompiler *ctx);

// Records a capacity failure; only the first message of a compile is kept.
void fx_note_limit(EffectCompiler *ctx, const char *format, ...)
    __attribute__((format(printf, 2, 3)));
