// The renderer's unit of 3D geometry: a vertex buffer (plus one per animation
// frame when tweened), a 32-bit index buffer, draw batches and an optional
// effect with its compiler context. Objects of a hardware-vertex-processing
// device live in the default pool and keep system copies of their vertices and
// indices, so that they rebuild themselves after a device reset.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "platform/d3dx9.h"
#include "render/renderer_state.h"

struct EffectCompiler;

// Bits of RenderObject::flags.
enum : uint32_t {
    ROBJ_POSITION = 0x1,  // set in the built-in objects' words; nothing reads it
    ROBJ_COLOUR = 0x2,
    ROBJ_UV0 = 0x4,
    ROBJ_NORMAL = 0x8,
    ROBJ_UV1 = 0x40,
    ROBJ_UV_FROM_VERTICES = 0x80,
    ROBJ_TRANSFORMED = 0x100,
    ROBJ_LIGHTMAP_UV = 0x200,
    ROBJ_UV2 = 0x400,
    ROBJ_ENVIRONMENT = 0x800,
    ROBJ_SHADOW_VOLUME = 0x1000,
    ROBJ_KEEP_SOURCE = 0x2000,
    ROBJ_OWN_EFFECT = 0x4000,
    ROBJ_BLENDED = 0x8000,
    ROBJ_NEVER_TRANSPARENT = 0x20000,
    ROBJ_UV3 = 0x40000,
    ROBJ_FRAMES = 0x80000,
    ROBJ_STATIC = 0x200000,
};

// Vertex-format kinds (RenderObject::kind), derived from the flags by
// robj_kind_from_flags; a blended kind adds ROBJ_KIND_BLENDED to its base.
enum : int32_t {
    ROBJ_KIND_PLAIN = 0,              // position, colour, one pair (0, 1 and 3 share a layout)
    ROBJ_KIND_TEXTURED = 1,
    ROBJ_KIND_COLOURED = 2,           // position and colour only
    ROBJ_KIND_COLOURED_TEXTURED = 3,
    ROBJ_KIND_TWO_TEXTURES = 4,       // two pairs
    ROBJ_KIND_LIT = 5,                // position, normal, one pair
    ROBJ_KIND_LIGHTMAPPED = 6,        // as 4, the lightmap coordinates in the second pair
    ROBJ_KIND_LIGHTMAP_BUMP = 7,      // three pairs
    ROBJ_KIND_PARALLAX = 9,           // normal, colour, four sets
};

enum : int32_t {
    ROBJ_KIND_BLENDED = 32,
    ROBJ_NAME_SLOTS = 8,
    ROBJ_BOUND_TEXTURES = 6,
    ROBJ_BLEND_BYTES = 20,  // four weights and four byte indices after the position
};

// One range of an object's index buffer with its textures.
struct DrawBatch {
    int32_t first_index;
    int32_t end_index;     // one past the last index
    int32_t first_vertex;
    int32_t end_vertex;    // one past the highest vertex; negative = the whole object
    int16_t texture;
    int16_t texture2;
    int16_t lightmap;
    int16_t vectors;
    int16_t layer;         // 0 opaque, 1 alpha-blended, 2 additive
    int16_t tag;
};

struct RenderObject {
    uint32_t flags = 0;
    int32_t vertex_capacity = 0;
    int32_t index_capacity = 0;
    RenderObject *companion = nullptr;
    int32_t stride = 0;
    uint8_t has_batches = 0;
    int32_t vertex_count = 0;
    int32_t index_count = 0;
    int32_t kind = 0;
    List<DrawBatch> batches;
    float position[3] = {0, 0, 0};
    float view_dir[3] = {0, 0, 0};
    int32_t shadow_light = -1;
    float shadow_length = 0;
    int32_t *source_vertex = nullptr;  // new[]; one entry per vertex
    int32_t *source_face = nullptr;    // new[]; -(k + 1) = face k's normal negated
    EffectCompiler *compiler = nullptr;
    RendererState *renderer = nullptr;
    char *texture_names[ROBJ_NAME_SLOTS] = {};
    int32_t lights[3] = {0, 0, 0};
    int32_t locked_frame = -1;
    float tween_factor = 0;
    int32_t effect_shared = 0;
    int32_t dynamic = 0;
    ID3DXEffect *effect = nullptr;
    int32_t bound_texture_count = 0;
    IDirect3DBaseTexture9 *bound_textures[ROBJ_BOUND_TEXTURES] = {};
    uint8_t *locked_vertices = nullptr;
    uint32_t *locked_indices = nullptr;
    uint8_t *vertex_copy = nullptr;    // copy mode only
    uint32_t *index_copy = nullptr;    // copy mode only
    IDirect3DVertexBuffer9 **frame_buffers = nullptr;
    int32_t frame_count = 0;
    IDirect3DVertexBuffer9 *vertex_buffer = nullptr;
    IDirect3DIndexBuffer9 *index_buffer = nullptr;
    IDirect3DDevice9 *device = nullptr;
    // Its node in render_object_list, null while unlisted: adding and removing
    // find the object's place without walking the list.
    ListNode<RenderObject *> *listed = nullptr;
};

extern List<RenderObject *> render_object_list;

// The state's two texture managers and four built-in objects, made by
// r3d_globals_init and deleted (with the lightmap atlases) by
// r3d_globals_destroy; deleting twice is harmless.
void r3d_state_resources_create(RendererState *state);
void r3d_state_resources_destroy(RendererState *state);
// After a new device: the built-in objects' flags and buffers of 20,000
// vertices and indices.
void r3d_builtin_objects_create(RendererState *state);

RenderObject *robj_init(RenderObject *object);
void robj_set_renderer(RenderObject *object, RendererState *renderer);
void robj_share_effect(RenderObject *object, const RenderObject *source);
void robj_set_name(RenderObject *object, int32_t n, const char *text);
void robj_free_names(RenderObject *object);

// The kind of a set of flags, and the layout of a kind (0 for kinds that do
// not exist).
int32_t robj_kind_from_flags(uint32_t flags);
int32_t r3d_vertex_kind_stride(int32_t kind);
DWORD r3d_vertex_kind_fvf(int32_t kind);

void robj_create_buffers(RenderObject *object, int32_t vertex_count, int32_t index_count, int32_t frame_count);
bool r3d_create_vertex_buffer(int32_t vertex_count, IDirect3DDevice9 *device, IDirect3DVertexBuffer9 **out,
                              bool blended, int32_t base_kind, bool default_pool, bool dynamic);

// Locks return false (and leave nothing locked) when the buffer is missing or
// the lock fails.
bool robj_lock_vertices(RenderObject *object);
void robj_unlock_vertices(RenderObject *object);
bool robj_lock_frame(RenderObject *object, int32_t n);
void robj_unlock_frame(RenderObject *object);
bool robj_lock_indices(RenderObject *object);
void robj_unlock_indices(RenderObject *object);

void robj_set_vertex_uv(RenderObject *object, int32_t i, float u, float v);
// The same as robj_set_vertex_uv, for callers holding float coordinates.
void robj_set_vertex_uv_float(RenderObject *object, int32_t i, float u, float v);
void robj_set_vertex_uv1(RenderObject *object, int32_t i, float u, float v);
void robj_set_vertex_uv2(RenderObject *object, int32_t i, float u, float v);
void robj_set_vertex_uv3(RenderObject *object, int32_t i, float u);
void robj_set_vertex_normal(RenderObject *object, int32_t i, float x, float y, float z);
void robj_set_vertex_colour(RenderObject *object, int32_t i, float r, float g, float b, float a);
void robj_set_vertex_colour_rgb(RenderObject *object, int32_t i, float r, float g, float b);

void robj_release(RenderObject *object);

void robj_list_add(RenderObject *object);
void robj_list_remove(RenderObject *object);
void robj_lose_all_effects(IDirect3DDevice9 *device);
void robj_reset_all_effects(IDirect3DDevice9 *device);
void robj_release_all_buffers(IDirect3DDevice9 *device);
void robj_recreate_all_buffers(IDirect3DDevice9 *device);

ListNode<RenderObject *> *list_render_object_append(List<RenderObject *> *list, RenderObject *object);
ListNode<RenderObject *> *list_render_object_remove_current(List<RenderObject *> *list);
void list_render_object_remove_first(List<RenderObject *> *list);
void list_render_object_remove_last(List<RenderObject *> *list);
ListNode<DrawBatch> *list_draw_batch_append(List<DrawBatch> *list, const DrawBatch &batch);
