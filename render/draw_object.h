// The renderer's single entry for drawing 3D geometry: one RenderObject per
// call, drawn through its own effect, a built-in effect or the fixed-function
// pipeline, batch by batch and layer by layer, plus the option and slot-table
// lookups the drawing code uses.
//
// Callers set the transforms, render states, options and stage textures, store
// the object in `current_object` (and optionally another object in
// `force_object_effects`) and call r3d_draw_object.
#pragma once
#include <cstdint>

#include "render/render_object.h"
#include "render/texture_manager.h"

// Draws the state's current object. Returns 0 without a current object, the
// failing code when a built-in effect cannot be made, otherwise the result of
// the last device call.
HRESULT r3d_draw_object(RendererState *state);

// The option's value, or R3D_ABSENT when it does not exist: a lookup by name
// in the option list (the draw itself reads its options through
// r3d_cached_option).
int32_t named_record_int(const char *name, RendererState *state);
// Slot n of a texture manager's table; null without a table, for an empty
// slot, or for n outside 0..2047.
TextureSlot *table_int_at(TextureManager *manager, int32_t n);
// The texture of slot n; null when table_int_at finds no slot.
IDirect3DTexture9 *table_record_field_at(TextureManager *manager, int32_t n);
// The same lookup as table_int_at; the fixed-function path asks it whether a
// default slot has a texture to bind.
TextureSlot *table_int_at_b(TextureManager *manager, int32_t n);
