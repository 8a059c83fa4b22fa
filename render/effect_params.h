// Named parameters of a render object's effect: textures bound through stage 0
// (the object keeps a reference to each until its draw), lightmaps, vectors,
// matrices given or read back from the device, and the draw-hook table through
// which the scene engine binds the textures of each own-effect batch.
#pragma once
#include <cstdint>

#include "render/render_object.h"

enum : int32_t { DRAW_HOOK_ENTRIES = 128 };

typedef void (*DrawHookEntry)(RenderObject *object, int32_t entry, int32_t texture);
typedef void (*DrawHookFinal)(RenderObject *object, int32_t texture, int32_t texture2, int32_t tag);

struct DrawHookTable {
    DrawHookEntry hook_a;  // (object, entry, texture)
    DrawHookEntry hook_b;  // (object, entry, texture2)
    DrawHookEntry hook_c;  // (object, entry, texture)
    DrawHookEntry hook_d;  // (object, entry, texture2)
    DrawHookFinal final_hook;
    int32_t entries[DRAW_HOOK_ENTRIES];
    int32_t entry_count;
};

// No per-entry hooks, no entries, the owner's binder as the final hook.
void draw_hook_table_init(DrawHookTable *table, DrawHookFinal binder);

void robj_bind_texture(RenderObject *object, const char *name, int32_t n);
void robj_bind_lightmap(RenderObject *object, const char *name, int32_t n);
void robj_effect_set_vector_splat(RenderObject *object, const char *name, float v);
void robj_effect_set_vector3(RenderObject *object, const char *name, float x, float y, float z);
void robj_effect_set_world(RenderObject *object, const char *name);
void robj_effect_set_viewproj(RenderObject *object, const char *name);
void robj_effect_set_matrix(RenderObject *object, const char *name, const float matrix[16]);
void robj_effect_set_indexed_matrix(RenderObject *object, const char *base_name, int32_t index,
                                    const float matrix[16]);
void robj_run_draw_hooks(RenderObject *object, const DrawHookTable *table, int32_t texture, int32_t texture2,
                         int32_t tag);
// Releases the texture references taken by the binds (after a draw).
void robj_release_bound_textures(RenderObject *object);
