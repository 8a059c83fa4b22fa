// Effect creation.
#include "effects/fx_effect.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "effects/fx_script.h"

namespace {

std::atomic<const FxEffectLayer *> installed_layer{nullptr};

char *heap_text(const char *text) {
    size_t n = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(n));
    if (!copy) abort();
    memcpy(copy, text, n);
    return copy;
}

// The message immediately followed by the effect text, in one block.
char *failure_text(const char *message, size_t message_length, const char *effect_text) {
    size_t text_length = strlen(effect_text);
    char *out = static_cast<char *>(malloc(message_length + text_length + 1));
    if (!out) abort();
    memcpy(out, message, message_length);
    memcpy(out + message_length, effect_text, text_length + 1);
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
    return (multitexture ? 0x800 : 0) | (dot3 ? 0x1000 : 0) | (ps14 ? 0x2000 : 0) |
           (ps20 ? 0x40000 : 0);
}

char *fx_create_effect(FxEffectTarget *target, const char *script, int32_t caps) {
    if (target->compiler) {
        // Compiled once: a later call only confirms the effect the object holds.
        if (target->effect) target->flags |= FX_OBJECT_HAS_EFFECT;
        return nullptr;
    }
    EffectCompiler *ctx = new (std::nothrow) EffectCompiler;
    if (!ctx) return heap_text("ERROR");
    fx_context_new(ctx);
    target->compiler = ctx;
    fx_context_reset(ctx);
    uint8_t states_parsed = fx_compile_script(ctx, script, caps);
    char *text = fx_effect_text(ctx);
    target->effect = nullptr;

    char message[FX_RS_ERROR_SIZE + 2];
    if (const char *failure = compile_failure(ctx, states_parsed, message, sizeof message)) {
        char *out = failure_text(failure, strlen(failure), text);
        free(text);
        return out;
    }
    const FxEffectLayer *layer = fx_effect_layer();
    if (!layer) {
        const char *none = "Error: no effect layer\n";
        char *out = failure_text(none, strlen(none), text);
        free(text);
        return out;
    }
    void *effect = nullptr;
    char *errors = nullptr;
    if (!layer->create_effect(target->device, text, strlen(text), &effect, &errors)) {
        char *out = failure_text(errors ? errors : "", errors ? strlen(errors) : 0, text);
        free(errors);
        free(text);
        return out;
    }
    free(errors);
    free(text);
    if (!effect) return heap_text("ERROR");
    target->effect = effect;
    layer->select_technique(effect, "T0");
    target->flags |= FX_OBJECT_HAS_EFFECT;
    return nullptr;
}
