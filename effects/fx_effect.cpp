// Effect creation.
#include "effects/fx_effect.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "effects/fx_script.h"
#include "effects/fx_tables.h"

namespace {

std::atomic<const FxEffectLayer *> installed_layer{nullptr};

// The message immediately followed by the effect text, in one block; the
// effect text is freed.
char *failure_text(const char *message, char *effect_text) {
    size_t message_length = strlen(message);
    size_t text_length = strlen(effect_text);
    char *out = static_cast<char *>(malloc(message_length + text_length + 1));
    if (!out) abort();
    memcpy(out, message, message_length);
    memcpy(out + message_length, effect_text, text_length + 1);
    free(effect_text);
    return out;
}

// A compile that cannot give the effect the script describes: a render-state
// section that did not parse (it and every later one are dropped), no
// technique the device runs, or a capacity failure. The message ends with a
// line feed so that the effect text starts on its own line.
const char *compile_failure(const EffectCompiler *ctx, uint8_t states_parsed, char *buffer,
                            size_t size) {
    if (!states_parsed)
        snprintf(buffer, size, "%s\n", ctx->rs_error[0] ? ctx->rs_error : "Error: RS");
    else if (ctx->technique < 0)
        snprintf(buffer, size, "Error: no technique of the script runs on this device\n");
    else if (ctx->limit_failed)
        snprintf(buffer, size, "%s\n", ctx->limit_error);
    else
        return nullptr;
    return buffer;
}

}  // namespace

void fx_set_effect_layer(const FxEffectLayer *layer) { installed_layer.store(layer); }

const FxEffectLayer *fx_effect_layer() { return installed_layer.load(); }

int32_t fx_capability_word(bool multitexture, bool dot3, bool ps14, bool ps20) {
    return (multitexture ? FX_CAPS_MULTITEXTURE : 0) | (dot3 ? FX_CAPS_DOT3 : 0) |
           (ps14 ? FX_CAPS_PS14 : 0) | (ps20 ? FX_CAPS_PS20 : 0);
}

char *fx_create_effect(FxEffectTarget *target, const char *script, int32_t caps) {
    if (target->compiler) {
        // Compiled once: a later call only confirms the effect the object holds.
        if (target->effect) target->flags |= FX_OBJECT_HAS_EFFECT;
        return nullptr;
    }
    EffectCompiler *ctx = new (std::nothrow) EffectCompiler;
    if (!ctx) return fx_heap_copy("ERROR");
    fx_context_new(ctx);
    target->compiler = ctx;
    fx_context_reset(ctx);
    uint8_t states_parsed = fx_compile_script(ctx, script, caps);
    char *text = fx_effect_text(ctx);
    target->effect = nullptr;

    char message[FX_RS_ERROR_SIZE + 2];
    const char *failure = compile_failure(ctx, states_parsed, message, sizeof message);
    const FxEffectLayer *layer = fx_effect_layer();
    if (!failure && !layer) failure = "Error: no effect layer\n";
    if (failure) return failure_text(failure, text);
    void *effect = nullptr;
    char *errors = nullptr;
    if (!layer->create_effect(target->device, text, strlen(text), &effect, &errors)) {
        char *out = failure_text(errors ? errors : "", text);
        free(errors);
        return out;
    }
    free(errors);
    free(text);
    if (!effect) return fx_heap_copy("ERROR");
    target->effect = effect;
    layer->select_technique(effect, "T0");
    target->flags |= FX_OBJECT_HAS_EFFECT;
    return nullptr;
}
