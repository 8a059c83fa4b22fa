// Register alias tables and vertex-program heads.
#include "effects/fx_vertex_inputs.h"

#include <cstring>
#include <initializer_list>

#include "effects/fx_script.h"
#include "effects/fx_tables.h"

namespace {

// Maps the fixed names used by effect scripts to shader registers and writes the opening lines of
// a vertex program into ctx->lines. fx_register_aliases fills the two tables in ctx from static
// rows; under model 2 it leaves the vertex inputs to fx_vertex_prologue, which numbers them by
// vertex format. A model 2 lookup of iPos or iNorm therefore works only after the prologue has
// run. Both tables share one append and one search helper, so duplicates and capacity follow the
// same rules.
const AliasEntry output_rows[] = {
    {"oPos", "oPos"},     {"oDiffuse", "oD0"},  {"oSpecular", "oD1"}, {"oTexture0", "oT0"},
    {"oTexture1", "oT1"}, {"oTexture2", "oT2"}, {"oTexture3", "oT3"}, {"oTexture4", "oT4"},
    {"Diffuse", "v0"},    {"Specular", "v1"},   {"Tex0", "t0"},       {"Tex1", "t1"},
    {"Tex2", "t2"},       {"Tex3", "t3"},       {"Tex4", "t4"},
};

// The fixed vertex inputs of vs.1.1. iPos2 and iWeights share v1: the second
// position exists only with MORPH and the weights only with BLEND.
const AliasEntry model1_input_rows[] = {
    {"iPos", "v0"},      {"iPos2", "v1"},     {"iWeights", "v1"},  {"iWIndices", "v2"},
    {"iNorm", "v3"},     {"iNorm2", "v4"},    {"iDiffuse", "v5"},  {"iSpecular", "v6"},
    {"iTexture0", "v7"}, {"iTexture1", "v8"}, {"iTexture2", "v9"},
};

// Indexed by register number. Alias rows keep the pointer, not a copy, so register names must
// outlive the table, as these literals do.
const char *const vertex_registers[] = {"v0", "v1", "v2", "v3", "v4", "v5", "v6", "v7", "v8", "v9"};

bool alias_append(EffectCompiler *ctx, AliasEntry *table, int32_t *count, const char *alias,
                  const char *reg, const char *table_name) {
    // Only an equal pair counts as a duplicate; the same alias with another register is appended
    // and then hides the older row. Testing this before the capacity keeps a repeated row from
    // being reported as a failure when the table is full.
    for (int32_t i = 0; i < *count; i++)
        if (strcmp(table[i].alias, alias) == 0 && strcmp(table[i].reg, reg) == 0) return false;
    if (*count >= FX_MAX_ALIASES) {
        fx_note_limit(ctx, "Error: %s alias table full ('%s')", table_name, alias);
        return false;
    }
    table[*count] = AliasEntry{alias, reg};
    (*count)++;
    return true;
}

const AliasEntry *find_alias(const AliasEntry *table, int32_t count, const char *name) {
    const AliasEntry *found = nullptr;
    // The scan runs on after a match so that the last row wins.
    for (int32_t i = 0; i < count && i < FX_MAX_ALIASES; i++)
        if (strcmp(table[i].alias, name) == 0) found = &table[i];
    return found;
}

void bind_constants(EffectCompiler *ctx) {
    // The float constant registers of each model: 256 for vs.2.x, 96 for vs.1.1.
    int32_t limit = ctx->model2 ? 256 : 96;
    for (int32_t i = 0; i < limit && i < FX_MAX_REGISTERS; i++) {
        const char *name = ctx->vs_define_names[i];
        if (!name) continue;
        // The count becomes part of the state's name: a define World at register 4 that spans 4
        // registers and has no literal value gives "VertexShaderConstant4[4] = <World>;".
        int32_t n = fx_define_register_count(ctx->vs_define_types[i]);
        if (ctx->vs_const_values[i])
            fx_line_appendf(ctx, &ctx->lines, "VertexShaderConstant%d[%d] = { %s };", n, i,
                            ctx->vs_const_values[i]);
        else
            fx_line_appendf(ctx, &ctx->lines, "VertexShaderConstant%d[%d] = <%s>;", n, i, name);
    }
}

void declare(EffectCompiler *ctx, const char *line) { fx_line_appendf(ctx, &ctx->lines, "%s", line); }

void declare_model1_inputs(EffectCompiler *ctx, int32_t format) {
    // The registers here must agree with model1_input_rows. Morph returns early because its second
    // position already occupies v1, which the blend weights would need.
    if (format & FX_FORMAT_MORPH) {
        for (const char *line : {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v3",
                                 "dcl_normal1 v4", "dcl_texcoord v7"})
            declare(ctx, line);
        return;
    }
    if (format & FX_FORMAT_XYZ) declare(ctx, "dcl_position v0");
    if (format & FX_FORMAT_BLEND) {
        declare(ctx, "dcl_blendweight v1");
        declare(ctx, "dcl_blendindices v2");
    }
    if (format & FX_FORMAT_NORMAL) declare(ctx, "dcl_normal v3");
    if (format & FX_FORMAT_DIFFUSE) declare(ctx, "dcl_color0 v5");
    if (format & FX_FORMAT_SPECULAR) declare(ctx, "dcl_color1 v6");
    if (format & FX_FORMAT_TEX0) declare(ctx, "dcl_texcoord0 v7");
    if (format & FX_FORMAT_TEX1) declare(ctx, "dcl_texcoord1 v8");
    if (format & FX_FORMAT_TEX2) declare(ctx, "dcl_texcoord2 v9");
}

// vs.2.x numbers the inputs densely from v0. A format with both NORMAL and
// DIFFUSE gives the colour a register of its own after the normal (the two
// would otherwise share one), and the texture coordinates follow it.
void declare_model2_inputs(EffectCompiler *ctx, int32_t format) {
    // Drops every input row, so that iPos2 from an earlier morph format cannot still resolve to v1
    // once v1 holds something else.
    ctx->input_alias_count = 0;
    auto alias = [ctx](const char *name, int32_t reg) {
        fx_input_alias_append(ctx, name, vertex_registers[reg]);
    };
    if (format & FX_FORMAT_MORPH) {
        for (const char *line : {"dcl_position0 v0", "dcl_position1 v1", "dcl_normal0 v2",
                                 "dcl_normal1 v3", "dcl_texcoord v4"})
            declare(ctx, line);
        alias("iPos", 0);
        alias("iPos2", 1);
        alias("iNorm", 2);
        alias("iNorm2", 3);
        alias("iTexture0", 4);
        return;
    }
    alias("iPos", 0);
    if (format & FX_FORMAT_XYZ) declare(ctx, "dcl_position v0");
    bool blend = (format & FX_FORMAT_BLEND) != 0;
    // With BLEND, NORMAL and DIFFUSE the normal is v3, the colour v4 and the first texture
    // coordinate v5. With NORMAL alone, normal and color are both 1 and tex is 2; tex stays 2 even
    // when neither bit is set.
    int32_t normal = blend ? 3 : 1;
    bool both = (format & FX_FORMAT_NORMAL) && (format & FX_FORMAT_DIFFUSE);
    int32_t color = both ? normal + 1 : normal;
    int32_t tex = color + 1;
    if (blend) {
        declare(ctx, "dcl_blendweight v1");
        declare(ctx, "dcl_blendindices v2");
        alias("iWeights", 1);
        alias("iWIndices", 2);
    }
    if (format & FX_FORMAT_NORMAL) fx_line_appendf(ctx, &ctx->lines, "dcl_normal v%d", normal);
    if (format & FX_FORMAT_DIFFUSE) fx_line_appendf(ctx, &ctx->lines, "dcl_color0 v%d", color);
    if (format & FX_FORMAT_TEX0) fx_line_appendf(ctx, &ctx->lines, "dcl_texcoord0 v%d", tex);
    if (format & FX_FORMAT_TEX1) fx_line_appendf(ctx, &ctx->lines, "dcl_texcoord1 v%d", tex + 1);
    if (format & FX_FORMAT_TEX2) fx_line_appendf(ctx, &ctx->lines, "dcl_texcoord2 v%d", tex + 2);
    // These names are added whether or not the format declares the input, so without both bits
    // iNorm and iDiffuse name the same register.
    alias("iNorm", normal);
    alias("iDiffuse", color);
    alias("iTexture0", tex);
    alias("iTexture1", tex + 1);
    alias("iTexture2", tex + 2);
}

}  // namespace

bool fx_output_alias_append(EffectCompiler *ctx, const char *alias, const char *reg) {
    return alias_append(ctx, ctx->output_aliases, &ctx->output_alias_count, alias, reg, "output");
}

bool fx_input_alias_append(EffectCompiler *ctx, const char *alias, const char *reg) {
    return alias_append(ctx, ctx->input_aliases, &ctx->input_alias_count, alias, reg, "input");
}

void fx_register_aliases(EffectCompiler *ctx) {
    for (const AliasEntry &row : output_rows) fx_output_alias_append(ctx, row.alias, row.reg);
    // Model 2 registers depend on the format, which is not known here.
    if (!ctx->model2)
        for (const AliasEntry &row : model1_input_rows)
            fx_input_alias_append(ctx, row.alias, row.reg);
    fx_input_alias_append(ctx, "Address", "a0.x");
}

void fx_vertex_prologue(EffectCompiler *ctx, int32_t format) {
    declare(ctx, "");
    bind_constants(ctx);
    // The asm brace stays open for the instructions that follow. The constant bindings are pass
    // states, so they come before this block, and the version line must precede the dcl lines.
    for (const char *line : {"", "VertexShader =", "decl", "{", "}", "asm", "{"}) declare(ctx, line);
    declare(ctx, ctx->model2 ? "vs.2.x" : "vs.1.1");
    if (ctx->model2)
        declare_model2_inputs(ctx, format);
    else
        declare_model1_inputs(ctx, format);
}

const AliasEntry *fx_find_symbol(const EffectCompiler *ctx, const char *name) {
    return find_alias(ctx->output_aliases, ctx->output_alias_count, name);
}

// The row lies in ctx's own table, and a later model 2 prologue overwrites it, so do not keep the
// pointer across passes.
const AliasEntry *fx_find_input_alias(const EffectCompiler *ctx, const char *name) {
    return find_alias(ctx->input_aliases, ctx->input_alias_count, name);
}
