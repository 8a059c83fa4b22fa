// Register aliases and the head of a pass's vertex program. Scripts name
// vertex inputs (iPos, iNorm, ...), vertex outputs (oPos, oDiffuse, ...) and
// pixel inputs (Diffuse, Tex0, ...) by fixed aliases; the two alias tables map
// them to the registers of the chosen shader model.
#pragma once
#include <cstdint>

#include "effects/fx_context.h"

// Fills both alias tables for the chosen model (model2 must be set first).
void fx_register_aliases(EffectCompiler *ctx);
// Appends one output alias row. A row equal to one already present adds
// nothing; a full table records a capacity failure. False when not added.
bool fx_output_alias_append(EffectCompiler *ctx, const char *alias, const char *reg);
bool fx_input_alias_append(EffectCompiler *ctx, const char *alias, const char *reg);

// Appends the constant bindings, the "VertexShader =" block head, the version
// line and the input declarations of the vertex format; under model 2 it
// rebuilds the input aliases for the format.
void fx_vertex_prologue(EffectCompiler *ctx, int32_t format);

// The last output alias row called name, or null.
const AliasEntry *fx_find_symbol(const EffectCompiler *ctx, const char *name);
// The last input alias row called name, or null.
const AliasEntry *fx_find_input_alias(const EffectCompiler *ctx, const char *name);
