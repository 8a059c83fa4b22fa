// Effect creation: compiles a render object's effect script for the device's
// capabilities, has the effect layer build the effect from the text, selects
// technique "T0" and attaches the effect to the object.
//
// The effect layer is reached through FxEffectLayer, a table of three
// functions that the D3DX layer installs (and tests replace by fakes).
#pragma once
#include <cstddef>
#include <cstdint>

#include "effects/fx_context.h"

// Flag of a render object that carries an effect of its own.
constexpr uint32_t FX_OBJECT_HAS_EFFECT = 0x4000;

struct FxEffectLayer {
    // Builds an effect on the device from the effect text (length without
    // the terminator). True with *effect set (which may still be null) on
    // success; false on failure, with *errors a malloc'ed zero-terminated
    // message text or null.
    bool (*create_effect)(void *device, const char *text, size_t length, void **effect,
                          char **errors);
    // Looks the technique up by name and selects it (none selects no
    // technique); false when the effect has no such technique.
    bool (*select_technique)(void *effect, const char *name);
    // The capability word of the current device (fx_capability_word).
    int32_t (*capabilities)();
};

// Installs the layer (null removes it). Effect creation without a layer fails.
void fx_set_effect_layer(const FxEffectLayer *layer);
const FxEffectLayer *fx_effect_layer();

// The capability word: 0x800 more than one texture, 0x1000 DOT3, 0x2000
// pixel shader 1.4, 0x40000 pixel shader 2.0.
int32_t fx_capability_word(bool multitexture, bool dot3, bool ps14, bool ps20);

// The fields of a render object that effect creation reads and writes.
struct FxEffectTarget {
    EffectCompiler *compiler;  // the object's context; null before its first creation
    void *effect;              // the object's effect, or null
    uint32_t flags;            // the object's flags (FX_OBJECT_HAS_EFFECT)
    void *device;
};

// Effect creation on the fields of an object. Returns null when the object
// carries its effect afterwards, else a malloc'ed failure text: the layer's
// messages (or the compiler's) immediately followed by the whole effect
// text, or "ERROR" when the layer succeeded without an effect.
char *fx_create_effect(FxEffectTarget *target, const char *script, int32_t caps);

// fx_create_effect for a render object (any record with the fields
// compiler, effect, flags and device), with the device's capability word.
template <typename Object>
char *fx_create_object_effect(Object *object, const char *script) {
    const FxEffectLayer *layer = fx_effect_layer();
    FxEffectTarget target{object->compiler, object->effect, object->flags, object->device};
    char *failure = fx_create_effect(&target, script, layer ? layer->capabilities() : 0);
    object->compiler = target.compiler;
    object->effect = static_cast<decltype(object->effect)>(target.effect);
    object->flags = static_cast<decltype(object->flags)>(target.flags);
    return failure;
}
