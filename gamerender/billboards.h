// The small effect drawers the whole-scene draws call after the scene: glow
// sprites (the wisp, its trail, the attack-mode glow), the rain layers, the
// fireball models, the marker model on flagged world objects and the glow
// disc mesh placed in the sky; and the two billboard effects the particle
// meshes are drawn with.
#pragma once
#include <cstdint>

struct RenderObject;
struct CharacterInstance;

enum : int32_t {
    GLOW_DISC_VERTICES = 33,
    GLOW_DISC_INDICES = 96,
    TRAIL_RINGS = 15,
};

// The particle meshes' billboard effects (made by the reduced scene draw's
// set-up at level start, null until then): the full-size one and the one the
// white motes use at night.
extern RenderObject *particle_billboard_effect;
extern RenderObject *particle_billboard_effect_half;
// The sky's glow disc: a white centre and 32 transparent rim vertices on the
// unit circle; made at each level start and released at its end, null between.
extern RenderObject *glow_disc_object;

// `scale` is always the width in pixels of the target being drawn.
void draw_billboards(float x, float y, float z, float scale);
void draw_trail_segments(const CharacterInstance *character, float scale);
void draw_billboards_effect(float x, float y, float z, float r, float b, float scale);
void draw_rain_layer(float depth, float width, float height);
void draw_fireballs();
void draw_object_markers();
void draw_build_glow_disc();
// Level end: releases the glow disc; the next level start makes it again.
void draw_release_glow_disc();
// Level end: releases the two billboard effects so that the next level makes
// them again.
void draw_release_particle_effects();
