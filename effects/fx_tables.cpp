// The compiler's shared tables and the small operations over them.
#include "effects/fx_tables.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_format.h"

// ---- Output lines ----

ListNode<FxLine> *list_fx_line_append(List<FxLine> *list, const char line[FX_LINE_SIZE]) {
    // Reads all FX_LINE_SIZE bytes of line whatever the text's length, so the caller must pass a
    // full-size buffer; a short string literal would be read past its end.
    FxLine copy;
    memcpy(copy.text, line, FX_LINE_SIZE);
    // Forces a terminator, so a buffer filled to its last byte still becomes a proper string in
    // the list.
    copy.text[FX_LINE_SIZE - 1] = 0;
    return list_append(list, copy);
}

// Formats into a full-size local buffer, which is what list_fx_line_append needs, and appends
// exactly one line whatever the outcome: the whole text, its first 511 characters, or an empty
// line.
void fx_line_appendf(EffectCompiler *ctx, List<FxLine> *list, const char *format, ...) {
    char line[FX_LINE_SIZE];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // A negative result means the formatting failed and the buffer can't be relied on, so an empty
    // line is appended instead.
    if (length < 0) line[0] = 0;
    // vsnprintf returns the length the whole text would have had. With 512 bytes, 511 still fits
    // beside the terminator, while 512 or more means the text was cut.
    if (length >= FX_LINE_SIZE)
        fx_note_limit(ctx, "Error: line longer than %d characters", FX_LINE_SIZE - 1);
    // Counts the lines written while a macro is being expanded. Lines that go straight to
    // list_fx_line_append are not counted.
    if (ctx && ctx->macro_depth > 0) ctx->macro_lines++;
    list_fx_line_append(list, line);
}

void list_fx_line_clear(List<FxLine> *list) { list_clear(list); }

// ---- Vertex defines ----

int32_t fx_define_register_count(int32_t type) { return type == FX_DEFINE_MATRIX ? 4 : 1; }

// A matrix spans four registers, but its name, type and value are stored at the first one only.
// With 256 registers, a matrix at 252 just fits (252 + 4 = 256); at 253 it is refused, though a
// vector would still fit there.
bool fx_define_append(EffectCompiler *ctx, char *name, int32_t type) {
    int32_t reg = ctx->vs_const_next;
    if (reg < 0 || reg + fx_define_register_count(type) > FX_MAX_REGISTERS) {
        // The message uses name, so it has to be recorded before the name is freed.
        fx_note_limit(ctx, "Error: DEFINES: '%s' does not fit the %d constant registers", name,
                      FX_MAX_REGISTERS);
        free(name);
        return false;
    }
    // If vs_const_next was set back, the slot may still own texts of an earlier define; they are
    // released here. Freeing null does nothing.
    free(ctx->vs_define_names[reg]);
    free(ctx->vs_const_values[reg]);
    ctx->vs_define_names[reg] = name;
    ctx->vs_define_types[reg] = type;
    // The value starts out null, so a define that never gets one doesn't show the text of the
    // slot's former owner. fx_define_set_value fills it in later.
    ctx->vs_const_values[reg] = nullptr;
    ctx->vs_const_next = reg + fx_define_register_count(type);
    return true;
}

// The last of the first count names equal to name, or -1.
static int32_t find_last_name(char *const *names, int32_t count, const char *name) {
    // The scan runs to the end instead of stopping at the first match, so a later define hides an
    // earlier one of the same name. Null entries are skipped, such as those a matrix leaves behind
    // its first register.
    int32_t found = -1;
    for (int32_t i = 0; i < count; i++)
        if (names[i] && strcmp(names[i], name) == 0) found = i;
    return found;
}

// Stores value (owned) in the slot the last search found; without a slot the
// value is dropped. Returns the found index.
static int32_t store_found_value(EffectCompiler *ctx, bool found, char **values, char *value) {
    // found_index is trusted only when the caller's search has just succeeded; otherwise it still
    // belongs to some older search.
    if (!found) {
        free(value);
        // The index returned here is a leftover from an earlier search, so the return value alone
        // doesn't tell a caller whether the value was stored.
        return ctx->found_index;
    }
    free(values[ctx->found_index]);
    values[ctx->found_index] = value;
    return ctx->found_index;
}

// found_index and found_size are shared with fx_find_pixel_constant, so read them before the next
// search of either kind. The search covers the whole table and not just the registers below
// vs_const_next.
const char *fx_find_define(EffectCompiler *ctx, const char *name) {
    int32_t i = find_last_name(ctx->vs_define_names, FX_MAX_REGISTERS, name);
    if (i < 0) return nullptr;
    ctx->found_index = i;
    ctx->found_size = fx_define_register_count(ctx->vs_define_types[i]);
    return ctx->vs_define_names[i];
}

int32_t fx_define_set_value(EffectCompiler *ctx, const char *name, char *value) {
    // The search is an argument of the call, so it has finished and set found_index before
    // store_found_value reads that field.
    return store_found_value(ctx, fx_find_define(ctx, name) != nullptr, ctx->vs_const_values, value);
}

// ---- Pixel constants ----

bool fx_pixel_constant_append(EffectCompiler *ctx, char *name) {
    if (ctx->ps_const_count < 0 || ctx->ps_const_count >= FX_MAX_PIXEL_CONSTANTS) {
        fx_note_limit(ctx, "Error: DEFINES: more than %d pixel constants ('%s')",
                      FX_MAX_PIXEL_CONSTANTS, name);
        free(name);
        return false;
    }
    // Takes the current count as the index and then raises it, so constants are numbered from 0 in
    // the order they are appended.
    int32_t index = ctx->ps_const_count++;
    free(ctx->ps_const_names[index]);
    free(ctx->ps_const_values[index]);
    ctx->ps_const_names[index] = name;
    ctx->ps_const_values[index] = nullptr;
    return true;
}

const char *fx_find_pixel_constant(EffectCompiler *ctx, const char *name) {
    // Entries at or above the count are not searched, and the clamp keeps the scan inside the
    // array even if the count is too large.
    int32_t count = ctx->ps_const_count < FX_MAX_PIXEL_CONSTANTS ? ctx->ps_const_count : FX_MAX_PIXEL_CONSTANTS;
    int32_t i = find_last_name(ctx->ps_const_names, count, name);
    if (i < 0) return nullptr;
    ctx->found_index = i;
    ctx->found_size = 1;
    return ctx->ps_const_names[i];
}

int32_t fx_pixel_constant_set_value(EffectCompiler *ctx, const char *name, char *value) {
    return store_found_value(ctx, fx_find_pixel_constant(ctx, name) != nullptr, ctx->ps_const_values, value);
}

void fx_pixel_constants_clear(EffectCompiler *ctx) {
    for (int32_t i = 0; i < ctx->ps_const_count && i < FX_MAX_PIXEL_CONSTANTS; i++) {
        free(ctx->ps_const_names[i]);
        free(ctx->ps_const_values[i]);
        // The pointers must be nulled: fx_pixel_constant_append frees whatever its slot holds, and
        // a stale pointer would be freed twice.
        ctx->ps_const_names[i] = nullptr;
        ctx->ps_const_values[i] = nullptr;
    }
    ctx->ps_const_count = 0;
}

// ---- Textures ----

bool fx_texture_append(EffectCompiler *ctx, char *name) {
    if (ctx->texture_count < 0 || ctx->texture_count >= FX_MAX_TEXTURES) {
        fx_note_limit(ctx, "Error: DEFINES: more than %d textures ('%s')", FX_MAX_TEXTURES, name);
        free(name);
        return false;
    }
    int32_t index = ctx->texture_count++;
    free(ctx->texture_names[index]);
    ctx->texture_names[index] = name;
    return true;
}

// ---- Value texts ----

char *fx_heap_copy(const char *text) {
    // The extra byte is for the terminator. The copy comes from malloc, which is why the tables
    // release their texts with free.
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (!copy) abort();
    memcpy(copy, text, n);
    return copy;
}

// The second f in each "%3.8ff" is a literal suffix: 0.5 becomes "0.50000000f". Eight decimals are
// printed, so very small values lose digits.
char *fx_vertex_value_text(const float v[4]) {
    return fx_heap_copy(text_format("%3.8ff,%3.8ff,%3.8ff,%3.8ff", static_cast<double>(v[0]),
                                    static_cast<double>(v[1]), static_cast<double>(v[2]),
                                    static_cast<double>(v[3])).c_str());
}

// Same layout without the suffix: 0.5 becomes "0.50000000".
char *fx_pixel_value_text(const float v[4]) {
    return fx_heap_copy(text_format("%3.8f,%3.8f,%3.8f,%3.8f", static_cast<double>(v[0]),
                                    static_cast<double>(v[1]), static_cast<double>(v[2]),
                                    static_cast<double>(v[3])).c_str());
}


// Appends a vector define and stores its value on the define just appended
// (the lookup finds the last define of a name, which is this one).
static void append_constant_vector(EffectCompiler *ctx, const char *name, const float v[4]) {
    // The name is copied because fx_define_append takes ownership and frees it on failure.
    // Returning early matters: storing the value anyway would overwrite that of an older define
    // with the same name.
    if (!fx_define_append(ctx, fx_heap_copy(name), FX_DEFINE_VECTOR)) return;
    fx_define_set_value(ctx, name, fx_vertex_value_text(v));
}

void fx_append_builtin_constants(EffectCompiler *ctx) {
    const float pi = static_cast<float>(M_PI);
    // sine() shifts, scales by 1/(2 pi), takes the fraction and scales back. For the cosine of 0:
    // 0 + 3 pi/2, times 1/(2 pi), is 0.75; 0.75 * 2 pi - pi is pi/2, whose sine is 1.
    const float trigo_mod[4] = {pi, static_cast<float>(1.0 / (2.0 * M_PI)),
                                static_cast<float>(2.0 * M_PI), static_cast<float>(1.5 * M_PI)};
    // Supplies the comparison bounds and folding terms of sine(), the half-period shift of
    // tangent() and the 1 used by arc().
    const float trigo_cst[4] = {0.0f, static_cast<float>(M_PI / 2.0), 1.0f, pi};
    // The first three are 1/3!, 1/5! and 1/7!, stored positive; sine() applies the alternating
    // signs itself.
    const float trigo_cst2[4] = {1.0f / 6.0f, 1.0f / 120.0f, 1.0f / 5040.0f, 0.5f};
    const float trigo_cst3[4] = {1.0f / 3.0f, 2.0f / 15.0f, 17.0f / 315.0f, 0.1f};
    // Unlike the sine factors, these arctangent coefficients carry their signs, so arc() adds them
    // without negating.
    const float trigo_cst4[4] = {-1.0f / 3.0f, 0.2f, -1.0f / 7.0f, 0.25f};
    append_constant_vector(ctx, "trigo_mod", trigo_mod);
    append_constant_vector(ctx, "trigo_cst", trigo_cst);
    append_constant_vector(ctx, "trigo_cst2", trigo_cst2);
    append_constant_vector(ctx, "trigo_cst3", trigo_cst3);
    append_constant_vector(ctx, "trigo_cst4", trigo_cst4);
}

void fx_append_model2_pixel_constants(EffectCompiler *ctx) {
    // sc1 and sc2 are the two constant operands that sine_instruction() hands to sincos, looked up
    // by these names.
    static const char *const rows[3][2] = {
        {"sc1", "-1.5500992e-006f, -2.1701389e-005f,  0.0026041667f, 0.00026041668f"},
        {"sc2", "-0.020833334f, -0.12500000f, 1.0f, 0.50000000f"},
        {"zerocinq", "0.5f,0.5f,0.5f,0.0f"},
    };
    for (const auto &row : rows) {
        // One full table ends the whole loop, since the remaining rows wouldn't fit either. The
        // rows are static text, so the table gets heap copies it may free.
        if (!fx_pixel_constant_append(ctx, fx_heap_copy(row[0]))) return;
        fx_pixel_constant_set_value(ctx, row[0], fx_heap_copy(row[1]));
    }
}

// ---- Temporaries ----

int32_t fx_temp_register_limit(const EffectCompiler *ctx) {
    return ctx->pixel_program && !ctx->model2 ? 6 : 12;
}

// Hands out the counter's register, skipping the conditional mask r11 and the
// reserved registers; a number past the shader model's register file is
// recorded as a capacity failure.
static int32_t take_register(EffectCompiler *ctx, int32_t *counter) {
    // A negative counter would make the shift below undefined, so counting restarts at r0.
    if (*counter < 0) *counter = 0;
    // The test against 32 comes before the shift, which would be undefined for a 32-bit mask
    // beyond bit 31. With reserved bits 0 and 1 set, a counter at 0 moves on to r2.
    while (*counter == FX_IFELSE_REGISTER ||
           (*counter < 32 && (ctx->reserved_registers >> *counter) & 1u))
        (*counter)++;
    int32_t reg = (*counter)++;
    int32_t limit = fx_temp_register_limit(ctx);
    // With a limit of 6, r5 is the last register that passes. A number past the limit is still
    // returned, so the caller carries on and the recorded failure is what reports it.
    if (reg >= limit)
        fx_note_limit(ctx, "Error: the program needs more than %d temporary registers", limit);
    return reg;
}

// Advances temp_next without looking at temp_base, and fx_next_named_register does the reverse;
// keeping the two ranges apart is up to the code that sets the counters.
int32_t fx_next_temp_register(EffectCompiler *ctx) { return take_register(ctx, &ctx->temp_next); }

int32_t fx_next_named_register(EffectCompiler *ctx) { return take_register(ctx, &ctx->temp_base); }

void fx_operand_cache_clear(EffectCompiler *ctx) {
    list_clear(&ctx->operand_cache);
    // Named registers start again at r0, while temp_next is left as it is.
    ctx->temp_base = 0;
}

// ---- Scratch texts ----

struct FxScratchChunk {
    // Chunks are linked in the order they were created.
    FxScratchChunk *next;
    size_t size;
    // Offset of the first free byte in data; it only grows until the next restart.
    size_t used;
    // A separate allocation owned by the chunk, released in fx_scratch_free.
    char *data;
};

// Room for 1024 slots of 64 bytes, 65536 bytes in all.
static const size_t FX_SCRATCH_CHUNK_SIZE = 1024 * FX_SCRATCH_SLOT_SIZE;

// Rewinds the chunks without releasing them, so later statements reuse the memory. Texts handed
// out before this call will be overwritten and must not be kept.
void fx_scratch_restart(EffectCompiler *ctx) {
    for (FxScratchChunk *chunk = ctx->scratch_chunks; chunk; chunk = chunk->next) chunk->used = 0;
    ctx->scratch_current = ctx->scratch_chunks;
    ctx->scratch_index = 0;
}

// Cuts n bytes off the first chunk, from the current one onward, that has room, and adds a chunk
// when none does. Passed-over chunks aren't tried again until a restart. A request of 100000 bytes
// gets a chunk of exactly that size. The bytes aren't aligned, so they suit text only.
char *fx_scratch_alloc(EffectCompiler *ctx, size_t n) {
    // Even an empty request needs one byte, because a terminator is written below.
    if (n == 0) n = 1;
    FxScratchChunk *chunk = ctx->scratch_current;
    while (chunk && chunk->size - chunk->used < n) chunk = chunk->next;
    if (!chunk) {
        // Chunks are only added, never moved, so earlier texts stay where they are.
        size_t size = n > FX_SCRATCH_CHUNK_SIZE ? n : FX_SCRATCH_CHUNK_SIZE;
        chunk = static_cast<FxScratchChunk *>(malloc(sizeof(FxScratchChunk)));
        char *data = static_cast<char *>(malloc(size));
        if (!chunk || !data) abort();
        *chunk = FxScratchChunk{nullptr, size, 0, data};
        // Walks to the end of the list by pointer to link, so the first chunk of an empty list
        // needs no special case.
        FxScratchChunk **tail = &ctx->scratch_chunks;
        while (*tail) tail = &(*tail)->next;
        *tail = chunk;
    }
    ctx->scratch_current = chunk;
    char *text = chunk->data + chunk->used;
    chunk->used += n;
    // Only the first byte is cleared; after a restart the rest may still hold old characters.
    text[0] = 0;
    ctx->scratch_index++;
    return text;
}

char *fx_scratch_slot(EffectCompiler *ctx) { return fx_scratch_alloc(ctx, FX_SCRATCH_SLOT_SIZE); }

// Copies exactly n characters, so text needs no terminator and may be part of a longer one. It may
// also be a scratch text itself, since allocating neither moves nor overlaps those already handed
// out.
char *fx_scratch_copy(EffectCompiler *ctx, const char *text, size_t n) {
    char *copy = fx_scratch_alloc(ctx, n + 1);
    memcpy(copy, text, n);
    copy[n] = 0;
    return copy;
}

char *fx_scratch_printf(EffectCompiler *ctx, const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The text is built outside the scratch memory first, which gives its length before allocating
    // and lets the arguments be scratch texts.
    std::string text = text_format_v(format, args);
    va_end(args);
    return fx_scratch_copy(ctx, text.data(), text.size());
}

void fx_scratch_free(EffectCompiler *ctx) {
    FxScratchChunk *chunk = ctx->scratch_chunks;
    while (chunk) {
        // The link must be read before the chunk that holds it is freed.
        FxScratchChunk *next = chunk->next;
        free(chunk->data);
        free(chunk);
        chunk = next;
    }
    // With the pointers cleared, the context can allocate again and a second call finds nothing to
    // free.
    ctx->scratch_chunks = nullptr;
    ctx->scratch_current = nullptr;
    ctx->scratch_index = 0;
}

// ---- Render-state tables ----

const FxRsRow fx_rs_value_table[] = {
    {"UNDEFINED", 500, ""},
    {"MODULATE", 501, "Modulate"},
    {"BUMPENVMAPPING", 567, "BumpEnvMap"},
    {"ADD", 502, "Add"},
    {"DOT3", 503, "DotProduct3"},
    {"DIFFUSE", 511, "Diffuse"},
    {"SPECULAR", 512, "Specular"},
    {"TEXTURE", 510, "Texture"},
    {"CURRENT", 513, "Current"},
    {"DISABLE", 504, "Disable"},
    {"TRUE", 508, "True"},
    {"FALSE", 509, "False"},
    {"ZERO", 517, "Zero"},
    {"ONE", 518, "One"},
    {"INVSRCALPHA", 520, "InvSrcAlpha"},
    {"SRCALPHA", 519, "SrcAlpha"},
    {"INVDSTALPHA", 524, "InvDestAlpha"},
    {"DSTALPHA", 523, "DestAlpha"},
    {"INVSRCCOLOR", 522, "InvSrcColor"},
    {"SRCCOLOR", 521, "SrcColor"},
    {"INVDSTCOLOR", 526, "invDestColor"},
    {"DSTCOLOR", 525, "DestColor"},
    {"NONE", 514, "None"},
    {"CW", 515, "Cw"},
    {"CCW", 516, "Ccw"},
    {"ADDSIGNED", 505, "AddSigned"},
    {"MODULATE2X", 506, "Modulate2x"},
    {"SUBTRACT", 507, "Subtract"},
    {"TEXCOO0", 527, "0"},
    {"TEXCOO1", 528, "1"},
    {"TEXCOO2", 529, "2"},
    {"STENCIL", 530, ""},
    {"RENDER", 531, ""},
    {"BOTH", 532, ""},
    {"STENCIL_NOZTEST", 533, ""},
    {"ZBUFFER", 534, ""},
    {"INCREMENT", 535, ""},
    {"DECREMENT", 536, ""},
    {"SET_ONE", 537, ""},
    {"EQUAL_ZERO", 538, ""},
    {"EQUAL_ONE", 539, ""},
    {"ALWAYS", 540, "Always"},
    {"NOT_ONE", 541, ""},
    {"NOT_ZERO", 542, ""},
    {"LEQUAL_ONE", 543, ""},
    {"GEQUAL_ONE", 544, ""},
    {"SMOOTH", 547, "Gouraud"},
    {"FLAT", 548, "Flat"},
    {"OFFSET_0", 549, "0"},
    {"OFFSET_1", 550, "1"},
    {"OFFSET_2", 551, "2"},
    {"OFFSET_3", 552, "3"},
    {"OFFSET_4", 553, "4"},
    {"OFFSET_5", 554, "5"},
    {"OFFSET_6", 555, "6"},
    {"OFFSET_7", 556, "7"},
    {"NEVER", 557, "Never"},
    {"LESS", 558, "Less"},
    {"EQUAL", 559, "Equal"},
    {"LEQUAL", 560, "LessEqual"},
    {"GREATER", 561, "Greater"},
    {"NOTEQUAL", 562, "NotEqual"},
    {"GEQUAL", 563, "GreaterEqual"},
    {"SELECTARG1", 564, "SelectArg1"},
    {"SELECTARG2", 565, "SelectArg2"},
    {"CLAMP", 568, "Clamp"},
    {"REPEAT", 569, "Wrap"},
    {"LINEAR", 566, "Linear"},
    {nullptr, 0, nullptr},
};

// Per-stage states take four slots in a row, so the slot is the group's base plus the stage:
// COLORARG1[2] is 16 + 2 = 18. ZBUFFER and STENCIL are also value keywords with unrelated numbers,
// so a lookup must use the table that fits the keyword's role.
const FxRsRow fx_rs_name_table[] = {
    {"ALPHAOP[0]", 0, "AlphaOp[0]"},
    {"ALPHAOP[1]", 1, "AlphaOp[1]"},
    {"ALPHAOP[2]", 2, "AlphaOp[2]"},
    {"ALPHAOP[3]", 3, "AlphaOp[3]"},
    {"ALPHAARG1[0]", 4, "AlphaArg1[0]"},
    {"ALPHAARG1[1]", 5, "AlphaArg1[1]"},
    {"ALPHAARG1[2]", 6, "AlphaArg1[2]"},
    {"ALPHAARG1[3]", 7, "AlphaArg1[3]"},
    {"ALPHAARG2[0]", 8, "AlphaArg2[0]"},
    {"ALPHAARG2[1]", 9, "AlphaArg2[1]"},
    {"ALPHAARG2[2]", 10, "AlphaArg2[2]"},
    {"ALPHAARG2[3]", 11, "AlphaArg2[3]"},
    {"COLOROP[0]", 12, "ColorOp[0]"},
    {"COLOROP[1]", 13, "ColorOp[1]"},
    {"COLOROP[2]", 14, "ColorOp[2]"},
    {"COLOROP[3]", 15, "ColorOp[3]"},
    {"COLORARG1[0]", 16, "ColorArg1[0]"},
    {"COLORARG1[1]", 17, "ColorArg1[1]"},
    {"COLORARG1[2]", 18, "ColorArg1[2]"},
    {"COLORARG1[3]", 19, "ColorArg1[3]"},
    {"COLORARG2[0]", 20, "ColorArg2[0]"},
    {"COLORARG2[1]", 21, "ColorArg2[1]"},
    {"COLORARG2[2]", 22, "ColorArg2[2]"},
    {"COLORARG2[3]", 23, "ColorArg2[3]"},
    {"TEXTURECOORDINATE[0]", 24, "TexCoordIndex[0]"},
    {"TEXTURECOORDINATE[1]", 25, "TexCoordIndex[1]"},
    {"TEXTURECOORDINATE[2]", 26, "TexCoordIndex[2]"},
    {"TEXTURECOORDINATE[3]", 27, "TexCoordIndex[3]"},
    {"MIP[0]", 28, "MipFilter[0]"},
    {"MIP[1]", 29, "MipFilter[1]"},
    {"MIP[2]", 30, "MipFilter[2]"},
    {"MIP[3]", 31, "MipFilter[3]"},
    {"MAG[0]", 32, "MagFilter[0]"},
    {"MAG[1]", 33, "MagFilter[1]"},
    {"MAG[2]", 34, "MagFilter[2]"},
    {"MAG[3]", 35, "MagFilter[3]"},
    {"MIN[0]", 36, "MinFilter[0]"},
    {"MIN[1]", 37, "MinFilter[1]"},
    {"MIN[2]", 38, "MinFilter[2]"},
    {"MIN[3]", 39, "MinFilter[3]"},
    {"ADDRESSU[0]", 40, "AddressU[0]"},
    {"ADDRESSU[1]", 41, "AddressU[1]"},
    {"ADDRESSU[2]", 42, "AddressU[2]"},
    {"ADDRESSU[3]", 43, "AddressU[3]"},
    {"ADDRESSV[0]", 44, "AddressV[0]"},
    {"ADDRESSV[1]", 45, "AddressV[1]"},
    {"ADDRESSV[2]", 46, "AddressV[2]"},
    {"ADDRESSV[3]", 47, "AddressV[3]"},
    {"BLEND", 48, "AlphaBlendEnable"},
    {"SRCBLEND", 49, "SrcBlend"},
    {"DSTBLEND", 50, "DestBlend"},
    {"ZBUFFER", 51, "ZEnable"},
    {"ZBUFFERWRITE", 52, "ZWriteEnable"},
    {"ZBIAS", 53, "Zbias"},
    {"SHADEMODE", 54, "ShadeMode"},
    {"ZFUNC", 55, "ZFunc"},
    {"ALPHATEST", 56, "AlphaTestEnable"},
    {"ALPHAREF", 57, "AlphaRef"},
    {"ALPHAFUNC", 58, "AlphaFunc"},
    {"DITHER", 59, "DitherEnable"},
    {"CULL", 60, "CullMode"},
    {"RENDERTARGET", 61, nullptr},
    {"STENCIL", 62, nullptr},
    {nullptr, 0, nullptr},
};

// Undefined is a marker of its own rather than zero, so a state that was never set can be told
// from one that was.
void fx_rs_block_reset(PassRenderStates *block) {
    for (int32_t &state : block->states) state = FX_RS_UNDEFINED;
    for (const char *&texture : block->textures) texture = nullptr;
}

// Compares whole keywords, case included, from the top. The loop stops only at the row with a null
// keyword, so each table must keep that row last.
static const FxRsRow *find_row(const FxRsRow *table, const char *keyword) {
    for (const FxRsRow *row = table; row->keyword; row++)
        if (strcmp(row->keyword, keyword) == 0) return row;
    return nullptr;
}

// A known keyword without an effect text, such as INCREMENT, gives an empty string; null means the
// keyword is not in the table.
const char *fx_rs_value_name(const char *keyword) {
    const FxRsRow *row = find_row(fx_rs_value_table, keyword);
    return row ? row->effect : nullptr;
}

// RENDERTARGET and STENCIL give null just like an unknown keyword; fx_rs_state_slot tells them
// apart with 61 and 62 against -1.
const char *fx_rs_state_name(const char *keyword) {
    const FxRsRow *row = find_row(fx_rs_name_table, keyword);
    return row ? row->effect : nullptr;
}

int32_t fx_rs_state_slot(const char *keyword) {
    const FxRsRow *row = find_row(fx_rs_name_table, keyword);
    return row ? row->value : -1;
}

// 'C' gives 67 - 65 + 10 = 12. Lowercase letters give 0, so a caller can't tell them, or any other
// invalid character, from '0'.
int32_t fx_hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}
