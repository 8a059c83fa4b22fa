// Lighting geometry with the blocks of the load-time lightmap computation.
#include "tools/writers/lighting_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_lightmap_compute.h"

namespace {

// The first object laid out starts at this block, so a scene where every object is skipped returns
// 8.
constexpr int32_t BASE_BLOCKS = 8;
constexpr int32_t STORED_LIGHTMAP_SIZE = 16;  // the size the loader's refit starts from

// The main object as the reader makes it: vertices, faces, normals.
Mesh *object_mesh(const SceneWriterObject &o) {
    // The caller owns the returned mesh and must release it with mesh_destroy.
    Mesh *m = mesh_new();
    mesh_alloc(m, int32_t(o.vertices.size()), int32_t(o.faces.size()));
    for (size_t i = 0; i < o.vertices.size(); i++) {
        MeshVertex &v = m->vertices[i];
        v.pos = o.vertices[i].pos;
        memcpy(v.uv, o.vertices[i].uv, sizeof v.uv);
    }
    for (size_t i = 0; i < o.faces.size(); i++) {
        MeshFace &f = m->faces[i];
        memcpy(f.v, o.faces[i].v, sizeof f.v);
        f.texture = int16_t(o.faces[i].texture);
        f.mode = o.faces[i].mode;
        f.group = o.faces[i].group;
    }
    m->position = o.position;
    m->angles = o.angles;
    m->kind = o.kind;
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    return m;
}

bool has_skeleton(const SceneFileDescription &d, int32_t slot) {
    return std::any_of(d.skeletons.begin(), d.skeletons.end(),
                       [slot](const SceneWriterSkeleton &s) { return s.slot == slot; });
}

}  // namespace

int32_t scene_writer_computed_lighting(SceneFileDescription *d, int32_t resolution_mode) {
    d->header.lightmap_kind = 0;
    d->lightmaps.clear();
    int32_t block = BASE_BLOCKS;
    for (size_t i = 0; i < d->objects.size(); i++) {
        const int32_t slot = int32_t(i);
        if (has_skeleton(*d, slot)) continue;
        // The skip list may be shorter than the object list; objects past its end are laid out. A
        // skipped object leaves the block counter unchanged.
        if (i < d->lightmap_skip.size() && d->lightmap_skip[i] == 1) continue;
        const SceneWriterObject &object = d->objects[i];
        // One corner index outside the vertex list, such as -1 or 4 with 4 vertices, skips the
        // whole object. An object without faces passes.
        if (!std::all_of(object.faces.begin(), object.faces.end(), [&](const SceneWriterFace &f) {
                return std::all_of(f.v, f.v + 3, [&](int32_t v) { return v >= 0 && size_t(v) < object.vertices.size(); });
            }))
            continue;
        Mesh *m = object_mesh(object);
        // The result is the next object's first block: two face groups starting at 8 give 24. This
        // runs even without a lit_geometry entry, so later numbers stay right.
        block = scene_lightmap_layout(m, STORED_LIGHTMAP_SIZE, resolution_mode, block);
        if (i < d->lit_geometry.size()) {
            // The computation works on the object's own vertices and faces:
            // its lighting geometry becomes a copy of them with its blocks.
            SceneWriterObject &lit = d->lit_geometry[i];
            // The copy must come first: it sizes the arrays to match the mesh and would overwrite
            // blocks and uv2 set earlier.
            lit = object;
            for (int32_t f = 0; f < m->face_count; f++) {
                lit.faces[size_t(f)].lightmap_block = m->faces[f].lightmap_block;
                lit.faces[size_t(f)].direction_block = m->faces[f].direction_block;
            }
            for (int32_t v = 0; v < m->vertex_count; v++)
                memcpy(lit.vertices[size_t(v)].uv2, m->vertices[v].uv2, sizeof lit.vertices[size_t(v)].uv2);
            // The fresh copy has the main object's winding, so this turns it exactly once.
            scene_writer_wind_lit_geometry(&lit);
        }
        mesh_destroy(m);
    }
    return block;
}

void scene_writer_wind_lit_geometry(SceneWriterObject *lit) {
    if (lit->kind != MESH_KIND_ZONE) return;
    // Corners 0, 1, 2 become 0, 2, 1; a second call would restore the old winding.
    for (SceneWriterFace &f : lit->faces) std::swap(f.v[1], f.v[2]);
}
