// Turning meshes into render objects: the batched builder of scene and world
// geometry (lightmap atlas coordinates, per-smoothing-group vertices, faces
// sorted into draw batches by texture, lightmap page and layer), the plain 1:1
// builder of characters and placeholders, and the per-frame morph upload.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "render/lightmap_atlas.h"
#include "render/render_object.h"
#include "render/renderer_state.h"

struct Mesh;

enum : uint32_t {
    ROBJ_TEXTURE2_IN_BATCH = 0x10000,  // the face's second texture number goes into the batch
    ROBJ_SHARED_VERTICES = 0x800000,   // one object vertex per mesh vertex (conversion only)
};

enum : int32_t {
    BATCH_GROUP_LISTS = 8,       // smoothing groups 0..7 of the split mode
    BATCH_KEY_FIELD_MAX = 1023,  // texture numbers and lightmap slots are 10-bit key fields
};

// The faces of one batch key, one list per smoothing group. Lists are
// allocated (new[], room for every face of the mesh) on first use.
struct BatchGroup {
    uint32_t key;
    int32_t *faces[BATCH_GROUP_LISTS];
    int32_t counts[BATCH_GROUP_LISTS];
};

// The group of `key`, created in its place when missing. The map's cursor is
// the group found last, from which the next search starts.
BatchGroup *list_batch_group_find_or_add(List<BatchGroup> *map, uint32_t key);
BatchGroup *list_batch_group_append(List<BatchGroup> *map, uint32_t key);
void batch_group_clear(BatchGroup *group);
// Frees every group's face lists and the groups.
void batch_group_map_free(List<BatchGroup> *map);

// A new batched object of the mesh, unlocked and listed, or null when the mesh
// has no faces or its faces cannot be batched (a face naming a missing vertex,
// a smoothing group outside 0..7 in split mode, a texture number, lightmap slot
// or layer too large for its key field, lightmaps without any block; the reason
// is printed). `blocks` (may be null) maps lightmap block numbers to blocks
// instead of the renderer's block list.
RenderObject *r3d_mesh_to_object(RendererState *renderer, const Mesh *mesh, uint32_t flags,
                                 LightmapBlock *const *blocks);

// Fills a constructed object with one vertex per mesh vertex and one triangle
// per face, without batches.
void robj_from_mesh(RenderObject *object, uint32_t flags, const Mesh *mesh);

// Writes morph frame `frame` of the mesh into the main vertex buffer (target 0)
// or frame buffer target - 1 of an object made by robj_from_mesh. A frame the
// mesh does not have writes nothing.
void robj_upload_morph_frame(RenderObject *object, int32_t target, const Mesh *mesh, int32_t frame);

// Vertex writes into the locked buffer of an object (position at the start of
// the vertex, blend data after it); the shadow-volume builder shares them.
void robj_write_vertex_position(RenderObject *object, int32_t i, float x, float y, float z);
void robj_write_vertex_blend(RenderObject *object, int32_t i, const float weights[4], const uint8_t bones[4]);
