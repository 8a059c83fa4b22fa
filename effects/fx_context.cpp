// Making, resetting and releasing the effect compiler's context.
#include "effects/fx_context.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "effects/fx_tables.h"

// Overwrites the record without freeing anything, so it is meant for a fresh one; a context in use
// would lose its texts and nodes.
EffectCompiler *fx_context_new(EffectCompiler *ctx) {
    // The record is plain data apart from its list headers, which list_init
    // puts into their empty state below.
    memset(static_cast<void *>(ctx), 0, sizeof *ctx);
    list_init(&ctx->lines);
    list_init(&ctx->operand_cache);
    list_init(&ctx->macro_operand_cache);
    list_init(&ctx->macros);
    // Zero is a valid raw state value and unset is FX_RS_UNDEFINED, so zeroed blocks still need
    // this reset.
    for (PassRenderStates &states : ctx->pass_states) fx_rs_block_reset(&states);
    fx_rs_block_reset(&ctx->rs_block);
    return ctx;
}

// Macros, their operand cache, texture names and constant texts survive this call;
// fx_context_release is what frees those.
void fx_context_reset(EffectCompiler *ctx) {
    list_fx_line_clear(&ctx->lines);
    list_clear(&ctx->operand_cache);
    ctx->temp_base = 0;
    ctx->vs_const_next = 0;
    ctx->input_alias_count = 0;
    ctx->output_alias_count = 0;
    for (PassRenderStates &states : ctx->pass_states) fx_rs_block_reset(&states);
    fx_rs_block_reset(&ctx->rs_block);
    ctx->macro_lines = 0;
    // Clearing the flag lets fx_note_limit store a message again.
    ctx->limit_failed = 0;
    ctx->limit_error[0] = 0;
}

void fx_context_release(EffectCompiler *ctx) {
    for (char *&name : ctx->texture_names) {
        // free accepts null, so unused slots need no test, and nulling each slot keeps a later
        // release from freeing it twice.
        free(name);
        name = nullptr;
    }
    ctx->texture_count = 0;
    for (int32_t i = 0; i < FX_MAX_REGISTERS; i++) {
        free(ctx->vs_const_values[i]);
        free(ctx->vs_define_names[i]);
        ctx->vs_const_values[i] = nullptr;
        ctx->vs_define_names[i] = nullptr;
    }
    ctx->vs_const_next = 0;
    fx_pixel_constants_clear(ctx);
    // Texture bindings of the render states point at the names freed above.
    for (PassRenderStates &states : ctx->pass_states) fx_rs_block_reset(&states);
    fx_rs_block_reset(&ctx->rs_block);
    list_clear(&ctx->macros);
    list_clear(&ctx->macro_operand_cache);
    list_clear(&ctx->operand_cache);
    list_fx_line_clear(&ctx->lines);
    fx_scratch_free(ctx);
}

void fx_note_limit(EffectCompiler *ctx, const char *format, ...) {
    // Once the flag is set, later failures leave the first message alone. A message too long for
    // limit_error is cut.
    if (!ctx || ctx->limit_failed) return;
    ctx->limit_failed = 1;
    va_list args;
    va_start(args, format);
    vsnprintf(ctx->limit_error, sizeof ctx->limit_error, format, args);
    va_end(args);
}
