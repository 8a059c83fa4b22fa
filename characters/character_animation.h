// Keeps a character's render objects in step with its chosen keyframes: the
// two morph streams of the model, smoothed-model and weapon objects are
// rewritten only when the animation counter advanced or the chosen frames
// changed, and only for a slot whose frame changed; the blend weight goes into
// the objects' tween_factor, and the shadow volumes are refreshed on the CPU
// when shadows need them.
#pragma once
#include <cstdint>

struct CharacterInstance;

// The displayed weight of slot B: 1 - phase when slot B leads, else phase.
float char_blend_weight(const CharacterInstance *c);
// Full refresh (level load, hero selection): streams, weights, the weapon
// centre and the shadow volumes. Nothing for a model-less character.
void char_update_animation(CharacterInstance *c);
// Once per frame after the updates: camera matrices, then every counted live
// character that is visible and was updated.
void char_animation_pass();
// The per-frame refresh of a visible character; the shadow volumes are
// refilled only with update_shadows set and when the character casts shadows.
void char_animate_visible(CharacterInstance *c, int32_t update_shadows);
// Whether the character's shadows are drawn this frame.
bool char_shadows_needed(const CharacterInstance *c);
// After a device reset the frame buffers come back empty: every live
// character uploads both slots again at its next refresh.
void char_forget_uploads();
