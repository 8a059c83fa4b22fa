// Section statements: a code section's body (one statement per line) becomes
// shader instructions statement by statement; macro calls are expanded in
// place; pixel programs get their header.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Compiles one code section into the list.
void fx_compile_section(EffectCompiler *ctx, const char *body, List<FxLine> *list);
// Compiles one statement ("dest=expression", or a bare word such as "phase").
void fx_compile_line(EffectCompiler *ctx, const char *statement, List<FxLine> *list);
// Expands a macro call with its argument text; returns the operand holding
// the macro's value.
const char *fx_expand_macro(const FxMacro *macro, EffectCompiler *ctx, const char *arguments,
                            List<FxLine> *list);
// Appends the "phase" marker of a ps.1.4 program unless the program has it.
void fx_mark_phase(EffectCompiler *ctx, List<FxLine> *list);
// Appends the head of a pixel program and prepares the context for it.
// `presence` holds one bit per vertex section present in the pass
// ([DIFFUSE] 0x10, [SPECULAR] 0x20, [MAPPING0] to [MAPPING4] 0x40 to 0x400).
void fx_pixel_prologue(EffectCompiler *ctx, int32_t presence);
