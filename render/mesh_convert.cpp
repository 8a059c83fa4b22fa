/*
 * Turns meshes into vertex and index buffers, with or without draw batches. r3d_mesh_to_object
 * first refuses meshes it cannot represent, then writes the vertices, either one per smoothing
 * group that uses them or shared by all faces. It gathers the faces under packed texture keys and
 * finally writes each key's faces as contiguous index ranges, one batch per range. robj_from_mesh
 * fills an existing object directly, without batches, and robj_upload_morph_frame replaces
 * positions and normals from one stored frame. The vertex writers need the object's vertices to be
 * locked and do nothing otherwise.
 */
#include "render/mesh_convert.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "geometry/mesh.h"

namespace {

constexpr uint32_t TEXTURE2_BITS[] = {ROBJ_UV1, ROBJ_ENVIRONMENT, ROBJ_TEXTURE2_IN_BATCH};

// Objects of this layout take the short path in write_converted_vertex: colour, position and first
// uv only. Their atlas coordinates follow in write_face_coordinates.
bool kind7_layout(uint32_t flags) { return (flags & ROBJ_UV2) && !(flags & ROBJ_UV3); }

int32_t texture2_repeats(uint32_t flags) {
    int32_t n = 0;
    for (uint32_t bit : TEXTURE2_BITS)
        n += (flags & bit) ? 1 : 0;
    return n;
}

// The block of a lightmap block number: from the caller's table or the
// renderer's list; numbers outside the list select block 0.
const LightmapBlock *lightmap_block(RendererState *r, LightmapBlock *const *blocks, int32_t number) {
    // Without a renderer the count is 0, so every number selects entry 0 of the caller's table. A
    // table must therefore hold at least one entry, and as many as the renderer has blocks when
    // one is given.
    int32_t count = r ? r->lightmap_blocks.count : 0;
    if (number < 0 || number >= count)
        number = 0;
    if (blocks)
        return blocks[number];
    if (!r || count == 0)
        return nullptr;
    ListNode<LightmapBlock> *node = list_lightmap_block_at(&r->lightmap_blocks, number);
    return node ? &node->value : nullptr;
}

int32_t block_slot(const LightmapBlock *b) { return b ? b->slot : 0; }

// The unpacked parts of a batch key, kept as plain integers so that faces_convertible can check
// their ranges before face_key packs them.
struct KeyFields {
    int32_t texture, middle, vectors, layer;
};

// Parts the flags do not use stay 0, so faces differing only in an unused texture still share a
// key and a batch.
KeyFields face_key_fields(RendererState *r, LightmapBlock *const *blocks, const MeshFace &f, uint32_t flags) {
    KeyFields k{f.texture, 0, 0, f.mode};
    if (flags & ROBJ_LIGHTMAP_UV)
        k.middle += block_slot(lightmap_block(r, blocks, f.lightmap_block));
    k.middle += texture2_repeats(flags) * f.texture2;
    if (flags & ROBJ_UV2)
        k.vectors = block_slot(lightmap_block(r, blocks, f.direction_block));
    return k;
}

// Packs from the low end: 2 bits of layer, then 10 bits each of vectors, middle and texture.
// Texture 5, middle 3, vectors 2 and layer 1 give 20971520 + 12288 + 8 + 1 = 20983817. The parts
// are added, so one that is too large would carry into its neighbour; faces_convertible has to
// pass first.
uint32_t face_key(const KeyFields &k) {
    uint32_t a = (uint32_t)k.texture << 10;
    a += (uint32_t)k.middle;
    a <<= 10;
    a += (uint32_t)k.vectors;
    return a * 4 + (uint32_t)k.layer;
}

bool field_fits(int32_t v) { return v >= 0 && v <= BATCH_KEY_FIELD_MAX; }

// Faces the batch keys cannot hold, or whose group has no list, would be
// drawn with the wrong textures or overrun the group lists: refuse the mesh.
bool faces_convertible(RendererState *r, const Mesh *m, uint32_t flags, LightmapBlock *const *blocks) {
    bool split = !(flags & ROBJ_SHARED_VERTICES);
    bool needs_blocks = flags & (ROBJ_LIGHTMAP_UV | ROBJ_UV2);
    // Looking up block 0 is enough, because lightmap_block sends every number outside the list
    // there.
    if (needs_blocks && !lightmap_block(r, blocks, 0)) {
        log_message("render", "mesh conversion: the mesh uses lightmaps but there is no lightmap block");
        return false;
    }
    for (int32_t i = 0; i < m->face_count; i++) {
        const MeshFace &f = m->faces[i];
        // Vertex numbers index the mesh vertices and the remap tables without further checks later
        // on.
        for (int32_t c = 0; c < 3; c++)
            if (f.v[c] < 0 || f.v[c] >= m->vertex_count) {
                log_message("render", "mesh conversion: face %d names vertex %d of %d", i, f.v[c], m->vertex_count);
                return false;
            }
        // Only split mode uses the group, as an index into the remap tables and the face lists of
        // a BatchGroup; shared mode puts all faces in list 0.
        if (split && (f.group < 0 || f.group >= BATCH_GROUP_LISTS)) {
            log_message("render", "mesh conversion: face %d has smoothing group %d, outside 0..%d", i, f.group,
                        BATCH_GROUP_LISTS - 1);
            return false;
        }
        KeyFields k = face_key_fields(r, blocks, f, flags);
        if (!field_fits(k.texture) || !field_fits(k.middle) || !field_fits(k.vectors) || k.layer > 3) {
            log_message("render",
                        "mesh conversion: face %d does not fit a batch key (texture %d, lightmap/texture2 %d, "
                        "vectors %d: 0..%d; layer %d: 0..3)",
                        i, k.texture, k.middle, k.vectors, BATCH_KEY_FIELD_MAX, k.layer);
            return false;
        }
    }
    return true;
}

// One object vertex from mesh vertex j, in the attribute order of the builder.
void write_converted_vertex(RenderObject *o, int32_t n, const MeshVertex &v, int32_t j, bool split) {
    // Reads the layout from the object's flags, so these must be set before any vertex is written.
    // Split mode carries the mesh's colours over, while shared mode writes white.
    uint32_t w = o->flags;
    bool transformed = w & ROBJ_TRANSFORMED;
    if (kind7_layout(w)) {
        if (split)
            robj_set_vertex_colour(o, n, v.colour[0], v.colour[1], v.colour[2], 1.0f);
        else
            robj_set_vertex_colour(o, n, 1.0f, 1.0f, 1.0f, 1.0f);
        robj_write_vertex_position(o, n, v.pos.x, v.pos.y, v.pos.z);
        robj_set_vertex_uv(o, n, v.uv[0], v.uv[1]);
        return;
    }
    if (w & ROBJ_COLOUR) {
        if (split)
            robj_set_vertex_colour(o, n, v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        else
            robj_set_vertex_colour(o, n, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (w & ROBJ_NORMAL) {
        const Vec3 &nr = transformed ? v.tnormal : v.normal;
        robj_set_vertex_normal(o, n, nr.x, nr.y, nr.z);
    }
    const Vec3 &p = transformed ? v.tpos : v.pos;
    robj_write_vertex_position(o, n, p.x, p.y, p.z);
    // Records which mesh vertex this object vertex came from, since in split mode one mesh vertex
    // can have several copies.
    if ((w & ROBJ_KEEP_SOURCE) && o->source_vertex)
        o->source_vertex[n] = j;
    if (w & ROBJ_UV0)
        robj_set_vertex_uv(o, n, v.uv[0], v.uv[1]);
    if (w & ROBJ_UV1)
        robj_set_vertex_uv1(o, n, v.uv2[0], v.uv2[1]);
    if (w & ROBJ_BLENDED)
        robj_write_vertex_blend(o, n, v.weights, v.bones);
}

// Uses the mark field of the mesh's vertices as scratch space, even though the mesh is passed as
// const. Old marks are cleared first, or vertices of the previous group would be counted again.
// Two conversions of one mesh must not run at the same time.
void mark_group(const Mesh *m, int32_t g) {
    for (int32_t i = 0; i < m->vertex_count; i++)
        m->vertices[i].mark = 0;
    for (int32_t k = 0; k < m->face_count; k++)
        if (m->faces[k].group == g)
            for (int32_t c = 0; c < 3; c++)
                m->vertices[m->faces[k].v[c]].mark = 1;
}

int32_t count_marked(const Mesh *m) {
    int32_t n = 0;
    for (int32_t i = 0; i < m->vertex_count; i++)
        n += m->vertices[i].mark ? 1 : 0;
    return n;
}

// The result is at least 0, so the caller always has one group or more. Unused numbers below the
// largest count too: groups 0 and 3 alone make 4 tables.
int32_t largest_group(const Mesh *m) {
    int32_t g = 0;
    for (int32_t k = 0; k < m->face_count; k++)
        if (m->faces[k].group > g)
            g = m->faces[k].group;
    return g;
}

// Split mode: one object vertex per (group, mesh vertex used by the group).
// Returns remap[g][j], the object vertex of mesh vertex j in group g.
std::vector<std::vector<int32_t>> write_split_vertices(RenderObject *o, const Mesh *m, int32_t groups) {
    // The buffers need their final size when created, so a first pass counts and a second writes.
    // Both use the same marking, which makes the count match exactly: a vertex used by groups 0
    // and 2 counts twice.
    int32_t total = 0;
    for (int32_t g = 0; g < groups; g++) {
        mark_group(m, g);
        total += count_marked(m);
    }
    if (o->flags & ROBJ_KEEP_SOURCE)
        o->source_vertex = new int32_t[(size_t)(total > 0 ? total : 1)]();
    robj_create_buffers(o, total, 3 * m->face_count, 0);
    robj_lock_vertices(o);
    std::vector<std::vector<int32_t>> remap((size_t)groups);
    int32_t n = 0;
    for (int32_t g = 0; g < groups; g++) {
        // -1 stands for a vertex the group does not use. Faces look up only their own group's
        // table, where all three of their corners have been numbered.
        remap[g].assign((size_t)m->vertex_count, -1);
        mark_group(m, g);
        for (int32_t j = 0; j < m->vertex_count; j++) {
            if (!m->vertices[j].mark)
                continue;
            write_converted_vertex(o, n, m->vertices[j], j, true);
            remap[g][j] = n++;
        }
    }
    return remap;
}

// Object vertices keep the mesh's numbering here, so no remap table is needed and face indices are
// used as they are.
void write_shared_vertices(RenderObject *o, const Mesh *m) {
    if (o->flags & ROBJ_KEEP_SOURCE)
        o->source_vertex = new int32_t[(size_t)(m->vertex_count > 0 ? m->vertex_count : 1)]();
    robj_create_buffers(o, m->vertex_count, 3 * m->face_count, 0);
    robj_lock_vertices(o);
    for (int32_t i = 0; i < m->vertex_count; i++)
        write_converted_vertex(o, i, m->vertices[i], i, false);
}

void atlas_coordinates(const RendererState *r, const LightmapBlock *b, float p, float q, float *u, float *v) {
    // 0.0078125 is 1/128, the atlas edge, so a is one cell and c one grid unit in texture
    // coordinates. With 16-pixel cells, cell_x 1, sub_x 1, width 4 and p 0.5, u is 0.125 + 0.03125
    // + 0.0625 = 0.21875, which is pixel 28 of 128.
    float a = (float)r->lightmap_cell_size * 0.0078125f;
    float c = a * 0.25f;
    *u = (float)b->cell_x * a + (float)b->sub_x * c + p * (float)b->width * c;
    *v = (float)b->cell_y * a + (float)b->sub_y * c + q * (float)b->width * c;
}

// The atlas coordinates of a face's three vertices in `block`, written by
// `set` (nothing when the block does not exist).
void write_atlas_pairs(RenderObject *o, const RendererState *r, const LightmapBlock *block, const Mesh *m,
                       const MeshFace &f, const int32_t ov[3], void (*set)(RenderObject *, int32_t, float, float)) {
    if (!block)
        return;
    // The mesh vertex's second uv pair gives the position inside the block, and ov gives the
    // object vertex to write it to.
    for (int32_t c = 0; c < 3; c++) {
        float u, v;
        const MeshVertex &mv = m->vertices[f.v[c]];
        atlas_coordinates(r, block, mv.uv2[0], mv.uv2[1], &u, &v);
        set(o, ov[c], u, v);
    }
}

// Atlas coordinates and handedness of a face's three object vertices.
void write_face_coordinates(RenderObject *o, RendererState *r, LightmapBlock *const *blocks, const Mesh *m,
                            const MeshFace &f, const int32_t ov[3]) {
    uint32_t w = o->flags;
    if (w & ROBJ_LIGHTMAP_UV)
        write_atlas_pairs(o, r, lightmap_block(r, blocks, f.lightmap_block), m, f, ov, robj_set_vertex_uv1);
    if (w & ROBJ_UV2)
        write_atlas_pairs(o, r, lightmap_block(r, blocks, f.direction_block), m, f, ov, robj_set_vertex_uv2);
    if (w & ROBJ_UV3) {
        // Twice the signed area of the face in uv space; its sign tells whether the mapping is
        // mirrored. Corners (0,0), (1,0), (0,1) give 1 and so +1; swapping the last two gives -1,
        // as does a face with no uv area.
        float h = (f.uv[5] - f.uv[1]) * (f.uv[2] - f.uv[0]) - (f.uv[3] - f.uv[1]) * (f.uv[4] - f.uv[0]);
        for (int32_t c = 0; c < 3; c++)
            robj_set_vertex_uv3(o, ov[c], h > 0.0f ? 1.0f : -1.0f);
    }
}

// The list is made at first use with room for every face of the mesh, so appending needs no bounds
// check as long as each face is added once. batch_group_map_free releases it.
void add_face_to_group(BatchGroup *g, int32_t list, int32_t face, int32_t face_count) {
    if (!g->faces[list])
        g->faces[list] = new int32_t[(size_t)face_count];
    g->faces[list][g->counts[list]++] = face;
}

// Reverses face_key: 20983817 gives layer 1, vectors 2, middle 3 and texture 5. The flags decide
// which batch fields receive the shared parts; the others stay 0.
DrawBatch batch_of_key(uint32_t key, uint32_t flags, int32_t tag) {
    DrawBatch b{};
    b.layer = (int16_t)(key & 3);
    if (flags & ROBJ_UV2)
        b.vectors = (int16_t)((key >> 2) & 0x3FF);
    if (flags & ROBJ_LIGHTMAP_UV)
        b.lightmap = (int16_t)((key >> 12) & 0x3FF);
    if (texture2_repeats(flags) > 0)
        b.texture2 = (int16_t)((key >> 12) & 0x3FF);
    b.texture = (int16_t)((key >> 22) & 0x3FF);
    b.tag = (int16_t)tag;
    return b;
}

// Writes one face list as one contiguous index range and appends its batch.
void write_batch(RenderObject *o, const Mesh *m, const std::vector<std::vector<int32_t>> &remap, bool split,
                 const BatchGroup &g, int32_t list, int32_t *t) {
    // In split mode the batch is tagged with its list number, which is the smoothing group of its
    // faces.
    DrawBatch b = batch_of_key(g.key, o->flags, split ? list : 0);
    // t counts the triangles written so far over all batches, so each range starts where the last
    // one ended. With 4 triangles before it, a batch of 2 covers indices 12 up to but not
    // including 18.
    b.first_index = 3 * *t;
    int32_t lowest = 1000000, highest = -1;
    for (int32_t i = 0; i < g.counts[list]; i++) {
        const MeshFace &f = m->faces[g.faces[list][i]];
        for (int32_t c = 0; c < 3; c++) {
            int32_t ov = split ? remap[f.group][f.v[c]] : f.v[c];
            o->locked_indices[3 * *t + c] = (uint32_t)ov;
            lowest = ov < lowest ? ov : lowest;
            highest = ov > highest ? ov : highest;
        }
        ++*t;
    }
    b.end_index = 3 * *t;
    // The vertex range is widened by one on each side and kept within the object: vertices 5 to 9
    // give 4 and 10.
    b.first_vertex = lowest - 1 > 0 ? lowest - 1 : 0;
    b.end_vertex = highest + 1 < o->vertex_count ? highest + 1 : o->vertex_count;
    list_draw_batch_append(&o->batches, b);
}

// The group is cleared before it is copied into the list, because add_face_to_group takes a null
// list pointer to mean not yet allocated.
BatchGroup *insert_group(List<BatchGroup> *map, uint32_t key, bool at_end) {
    BatchGroup g;
    batch_group_clear(&g);
    g.key = key;
    ListNode<BatchGroup> *node = at_end ? list_append(map, g) : list_prepend(map, g);
    return &node->value;
}

}  // namespace

void batch_group_clear(BatchGroup *group) {
    group->key = 0;
    for (int32_t i = 0; i < BATCH_GROUP_LISTS; i++) {
        group->faces[i] = nullptr;
        group->counts[i] = 0;
    }
}

BatchGroup *list_batch_group_append(List<BatchGroup> *map, uint32_t key) { return insert_group(map, key, true); }

BatchGroup *list_batch_group_find_or_add(List<BatchGroup> *map, uint32_t key) {
    if (!map->first)
        return list_batch_group_append(map, key);
    // Starts from where the previous search stopped, as neighbouring faces often share a key, and
    // walks back or forward depending on how the keys compare.
    ListNode<BatchGroup> *node = map->cursor ? map->cursor : map->first;
    if (node->value.key > key) {
        while (node->value.key != key && node->prev)
            node = node->prev;
    } else {
        while (node->value.key != key && node->next)
            node = node->next;
    }
    map->cursor = node;
    if (node->value.key == key)
        return &node->value;
    // The directed walk can pass over a key that lies on the other side of the
    // start (groups are kept in arrival order, not sorted); one group per key
    // keeps each texture set in one batch.
    for (ListNode<BatchGroup> *n = map->first; n; n = n->next)
        if (n->value.key == key) {
            map->cursor = n;
            return &n->value;
        }
    // A new key goes to the end if the walk stopped at the last group, otherwise to the front.
    // With groups 10 and 20, key 25 is appended; key 5, searched from 20, walks back to 10 and is
    // put in front.
    return insert_group(map, key, node->next == nullptr);
}

// The face arrays are released before the list is cleared, as the nodes hold the pointers to them.
void batch_group_map_free(List<BatchGroup> *map) {
    for (ListNode<BatchGroup> *n = map->first; n; n = n->next)
        for (int32_t *&faces : n->value.faces) {
            delete[] faces;
            faces = nullptr;
        }
    list_clear(map);
}

void robj_write_vertex_position(RenderObject *o, int32_t i, float x, float y, float z) {
    if (!o->locked_vertices || i < 0 || i >= o->vertex_capacity)
        return;
    // The position occupies the first 12 bytes of every vertex, whatever else the layout holds.
    const float p[3] = {x, y, z};
    uint8_t *at = o->locked_vertices + (size_t)i * o->stride;
    memcpy(at, p, sizeof p);
    // The copy mirrors the base vertices only; writes made while a morph frame is locked leave it
    // alone.
    if (o->vertex_copy && o->locked_frame < 0)
        memcpy(o->vertex_copy + (size_t)i * o->stride, p, sizeof p);
}

void robj_write_vertex_blend(RenderObject *o, int32_t i, const float weights[4], const uint8_t bones[4]) {
    if (!o->locked_vertices || i < 0 || i >= o->vertex_capacity || !(o->kind & ROBJ_KIND_BLENDED))
        return;
    // Blend data follows the position directly: four float weights at bytes 12 to 27, then four
    // bone numbers at 28 to 31. Objects whose kind lacks the blended bit have no room for it and
    // are skipped above.
    uint8_t *at = o->locked_vertices + (size_t)i * o->stride + 12;
    memcpy(at, weights, 16);
    memcpy(at + 16, bones, 4);
    if (o->vertex_copy && o->locked_frame < 0)
        memcpy(o->vertex_copy + (size_t)i * o->stride + 12, at, ROBJ_BLEND_BYTES);
}

RenderObject *r3d_mesh_to_object(RendererState *r, const Mesh *m, uint32_t flags, LightmapBlock *const *blocks) {
    if (!m || m->face_count <= 0)
        return nullptr;
    // Checked before anything is allocated, so a refusal leaves nothing to free.
    if (!faces_convertible(r, m, flags, blocks))
        return nullptr;
    RenderObject *o = robj_init(new RenderObject());
    robj_set_renderer(o, r);
    bool split = !(flags & ROBJ_SHARED_VERTICES);
    // Must be set before the vertices are written, since the buffer layout and the vertex writers
    // go by it. The shared-vertices bit only steers this conversion and is not kept on the object.
    o->flags = flags & ~(uint32_t)ROBJ_SHARED_VERTICES;
    int32_t groups = split ? largest_group(m) + 1 : 1;
    std::vector<std::vector<int32_t>> remap;
    if (split)
        remap = write_split_vertices(o, m, groups);
    else
        write_shared_vertices(o, m);

    List<BatchGroup> map;
    for (int32_t k = 0; k < m->face_count; k++) {
        const MeshFace &f = m->faces[k];
        int32_t ov[3];
        for (int32_t c = 0; c < 3; c++)
            ov[c] = split ? remap[f.group][f.v[c]] : f.v[c];
        // Needs the vertices still locked, so this loop has to finish before they are unlocked
        // below.
        write_face_coordinates(o, r, blocks, m, f, ov);
        BatchGroup *g = list_batch_group_find_or_add(&map, face_key(face_key_fields(r, blocks, f, o->flags)));
        add_face_to_group(g, split ? f.group : 0, k, m->face_count);
    }
    robj_unlock_vertices(o);

    if (robj_lock_indices(o)) {
        int32_t t = 0;
        // Going key by key and then group by group makes every batch one unbroken index range with
        // a single texture set. Empty lists are skipped, since write_batch takes its vertex range
        // from the faces.
        for (ListNode<BatchGroup> *n = map.first; n; n = n->next)
            for (int32_t list = 0; list < groups; list++)
                if (n->value.counts[list] > 0)
                    write_batch(o, m, remap, split, n->value, list, &t);
        robj_unlock_indices(o);
    }
    batch_group_map_free(&map);
    o->has_batches = 1;
    return o;
}

// Refills an object the caller already has. Vertices keep the mesh's order and nothing is checked
// here, so the mesh must exist and its faces must name vertices below vertex_count.
void robj_from_mesh(RenderObject *o, uint32_t flags, const Mesh *m) {
    o->has_batches = 0;
    o->flags = flags;
    // The extra frame is requested only when the object has normals as well.
    bool frames = (flags & ROBJ_FRAMES) && (flags & ROBJ_NORMAL);
    robj_create_buffers(o, m->vertex_count, 3 * m->face_count, frames ? 1 : 0);
    robj_lock_vertices(o);
    robj_lock_indices(o);
    bool transformed = flags & ROBJ_TRANSFORMED;
    for (int32_t i = 0; i < m->vertex_count; i++) {
        const MeshVertex &v = m->vertices[i];
        const Vec3 &p = transformed ? v.tpos : v.pos;
        robj_write_vertex_position(o, i, p.x, p.y, p.z);
        if (flags & ROBJ_UV_FROM_VERTICES) {
            robj_set_vertex_uv(o, i, v.uv[0], v.uv[1]);
            if (flags & ROBJ_UV1)
                robj_set_vertex_uv1(o, i, v.uv2[0], v.uv2[1]);
        }
        if (flags & ROBJ_NORMAL) {
            const Vec3 &n = transformed ? v.tnormal : v.normal;
            robj_set_vertex_normal(o, i, n.x, n.y, n.z);
        }
        if (flags & ROBJ_COLOUR)
            robj_set_vertex_colour(o, i, v.colour[0], v.colour[1], v.colour[2], v.colour[3]);
        if (flags & ROBJ_BLENDED)
            robj_write_vertex_blend(o, i, v.weights, v.bones);
    }
    // Uvs come either from the vertices, written above, or from the face corners, written below.
    // In the second case a vertex used by several faces ends up with the uv of the last one.
    bool face_uv = (flags & ROBJ_UV0) && !(flags & ROBJ_UV_FROM_VERTICES);
    for (int32_t k = 0; k < m->face_count; k++) {
        const MeshFace &f = m->faces[k];
        for (int32_t c = 0; c < 3; c++) {
            if (o->locked_indices)
                o->locked_indices[3 * k + c] = (uint32_t)f.v[c];
            if (face_uv)
                robj_set_vertex_uv(o, f.v[c], f.uv[2 * c], f.uv[2 * c + 1]);
        }
    }
    robj_unlock_vertices(o);
    robj_unlock_indices(o);
}

// Target 0 is the object's base vertices and target n its frame n - 1, so target 3 writes frame 2.
// The source frame is chosen separately, and a missing one leaves the object untouched.
void robj_upload_morph_frame(RenderObject *o, int32_t target, const Mesh *m, int32_t frame) {
    if (frame < 0 || frame >= m->frame_count || frame >= MESH_MAX_FRAMES || !m->frames[frame])
        return;
    bool locked = target == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, target - 1);
    if (!locked)
        return;
    const float *data = m->frames[frame];
    // Mesh and object may differ in size; the smaller count bounds both the reads and the writes.
    int32_t n = m->vertex_count < o->vertex_capacity ? m->vertex_count : o->vertex_capacity;
    for (int32_t i = 0; i < n; i++) {
        // Each vertex's record in the frame starts with the position, followed by the normal.
        const float *d = data + (size_t)i * MESH_FRAME_FLOATS;
        robj_write_vertex_position(o, i, d[0], d[1], d[2]);
        if (o->flags & ROBJ_NORMAL)
            robj_set_vertex_normal(o, i, d[3], d[4], d[5]);
    }
    if (target == 0)
        robj_unlock_vertices(o);
    else
        robj_unlock_frame(o);
}
