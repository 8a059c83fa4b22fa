/*
 * Turns a mesh into a shadow volume object: a quad of four vertices for each edge and a separate
 * triangle for each face. The quad's long sides coincide in position and differ in normal, one
 * side taking it from each neighbouring face. Edges are gathered first, then vertices and indices
 * are written in the same order, edges before faces. Each vertex also records its source vertex
 * and face, which lets robj_upload_mesh_frame refresh positions and normals from a mesh without
 * rebuilding. A plain box object can be made as a placeholder too.
 */
#include "render/shadow_volume.h"

#include <cstdio>
#include <vector>

#include "base/log.h"
#include "geometry/mesh.h"
#include "geometry/mesh_adjacency.h"
#include "render/mesh_convert.h"

namespace {

struct VolumeEdge {
    int32_t a, b;    // walked a -> b by f1
    int32_t f1, f2;  // f2 = -1 on an open edge
};

// A face such as (4, 4, 7) walks 4 -> 7 and 7 -> 4 itself, and would claim both sides of that
// edge.
bool degenerate(const MeshFace &f) { return f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[2] == f.v[0]; }

// The builders index the matrix and the vertex array with these numbers unchecked, so one bad
// index rejects the whole mesh.
bool faces_in_range(const Mesh *m) {
    for (int32_t k = 0; k < m->face_count; k++)
        for (int32_t c = 0; c < 3; c++)
            if (m->faces[k].v[c] < 0 || m->faces[k].v[c] >= m->vertex_count) {
                log_message("render", "shadow volume: face %d names vertex %d of %d", k, m->faces[k].v[c],
                            m->vertex_count);
                return false;
            }
    return true;
}

// Small meshes: entry [b][a] of the directed-edge matrix holds the face that
// walks a -> b, so both faces of an edge are found in constant time.
// Degenerate faces are skipped.
std::vector<VolumeEdge> edges_by_matrix(const Mesh *m) {
    size_t n = (size_t)m->vertex_count;
    // Takes vertex count squared entries, which is why robj_build_shadow_volume uses it only below
    // SHADOW_MATRIX_LIMIT.
    std::vector<int32_t> walked(n * n, -1);
    auto at = [&](int32_t row, int32_t column) -> int32_t & { return walked[(size_t)row * n + (size_t)column]; };
    std::vector<VolumeEdge> edges;
    edges.reserve((size_t)m->face_count * 3);
    for (int32_t k = 0; k < m->face_count; k++) {
        const MeshFace &f = m->faces[k];
        if (degenerate(f))
            continue;
        for (int32_t c = 0; c < 3; c++) {
            int32_t a = f.v[c], b = f.v[(c + 1) % 3];
            // When two faces walk an edge in the same direction, the first one keeps it.
            if (at(b, a) != -1)
                continue;
            // Lists the edge only if the opposite direction has not been seen. Faces (0,1,2) and
            // (2,1,3) share edge 1-2, so they give five edges, not six.
            if (at(a, b) == -1)
                edges.push_back({a, b, -1, -1});
            at(b, a) = k;
        }
    }
    // Faces are filled in afterwards because the second face of an edge may come later than the
    // one that listed it.
    for (VolumeEdge &e : edges) {
        e.f1 = at(e.b, e.a);
        e.f2 = at(e.a, e.b);
    }
    return edges;
}

// Large meshes: a linear search of the edge table per edge.
std::vector<VolumeEdge> edges_by_search(const Mesh *m) {
    std::vector<EdgeEntry> table;
    table.reserve((size_t)m->face_count * 3);
    for (int32_t k = 0; k < m->face_count; k++) {
        const MeshFace &f = m->faces[k];
        for (int32_t c = 0; c < 3; c++) {
            int32_t a = f.v[c], b = f.v[(c + 1) % 3];
            if (mesh_edge_find(table.data(), (int32_t)table.size(), a, b) < 0)
                table.push_back({a, b, 0.0f});
        }
    }
    std::vector<VolumeEdge> edges;
    edges.reserve(table.size());
    // Each stored direction was walked by some face, so the first lookup succeeds; the second
    // gives -1 on an open edge.
    for (const EdgeEntry &t : table)
        edges.push_back({t.a, t.b, robj_find_edge_face(m, t.a, t.b), robj_find_edge_face(m, t.b, t.a)});
    return edges;
}

// Normal of a source_face entry: face k, or -(k + 1) for face k negated.
Vec3 source_normal(const Mesh *m, int32_t source) {
    // The offset of one lets face 0 be negated too: -1 means face 0 negated, and -3 gives -(-3 +
    // 1) = 2.
    int32_t k = source >= 0 ? source : -(source + 1);
    // Can happen when a frame is uploaded from a mesh with fewer faces than the one the object was
    // built from.
    if (k >= m->face_count)
        return {0.0f, 0.0f, 0.0f};
    Vec3 n = m->faces[k].normal;
    if (source < 0)
        n = {-n.x, -n.y, -n.z};
    return n;
}

void write_volume_vertex(RenderObject *o, const Mesh *m, int32_t i, int32_t vertex, int32_t face, float u,
                         float v) {
    o->source_vertex[i] = vertex;
    o->source_face[i] = face;
    const MeshVertex &mv = m->vertices[vertex];
    robj_write_vertex_position(o, i, mv.pos.x, mv.pos.y, mv.pos.z);
    Vec3 n = source_normal(m, face);
    robj_set_vertex_normal(o, i, n.x, n.y, n.z);
    robj_set_vertex_uv_float(o, i, u, v);
    if (o->flags & ROBJ_BLENDED)
        robj_write_vertex_blend(o, i, mv.weights, mv.bones);
}

void write_volume_vertices(RenderObject *o, const Mesh *m, const std::vector<VolumeEdge> &edges) {
    int32_t e4 = 4 * (int32_t)edges.size();
    for (size_t e = 0; e < edges.size(); e++) {
        const VolumeEdge &ed = edges[e];
        int32_t i = 4 * (int32_t)e;
        // An open edge has no second face, so its far side uses the first face's normal negated
        // and u = 0. With f1 = 3 and f2 = -1, far_face is -4.
        int32_t far_face = ed.f2 >= 0 ? ed.f2 : -(ed.f1 + 1);
        float far_u = ed.f2 >= 0 ? 1.0f : 0.0f;
        write_volume_vertex(o, m, i, ed.a, ed.f1, 1.0f, 0.0f);
        write_volume_vertex(o, m, i + 1, ed.b, ed.f1, 1.0f, 0.0f);
        write_volume_vertex(o, m, i + 2, ed.b, far_face, far_u, 0.0f);
        write_volume_vertex(o, m, i + 3, ed.a, far_face, far_u, 0.0f);
    }
    // Face vertices follow all edge vertices and carry negated normals; v = 1 tells them from the
    // edge vertices, which have v = 0.
    for (int32_t k = 0; k < m->face_count; k++)
        for (int32_t c = 0; c < 3; c++)
            write_volume_vertex(o, m, e4 + 3 * k + c, m->faces[k].v[c], -(k + 1), 1.0f, 1.0f);
}

void write_volume_indices(RenderObject *o, int32_t edge_count, int32_t face_count) {
    uint32_t *ix = o->locked_indices;
    for (int32_t e = 0; e < edge_count; e++) {
        uint32_t v = 4 * (uint32_t)e;
        // Edge 2 starts at vertex 8 and gives triangles 8, 10, 9 and 8, 11, 10.
        const uint32_t quad[6] = {v, v + 2, v + 1, v, v + 3, v + 2};
        for (int32_t j = 0; j < 6; j++)
            ix[6 * e + j] = quad[j];
    }
    uint32_t first_cap = 4 * (uint32_t)edge_count;
    for (int32_t k = 0; k < face_count; k++) {
        uint32_t v = first_cap + 3 * (uint32_t)k;
        uint32_t *t = ix + 6 * edge_count + 3 * k;
        // The last two corners are swapped, reversing the face's winding to agree with its negated
        // normal.
        t[0] = v;
        t[1] = v + 2;
        t[2] = v + 1;
    }
}

}  // namespace

// Direction matters: it finds the face whose winding goes from p to q, including the step from
// corner 2 back to 0. Swap the arguments to get the neighbour across the edge.
int32_t robj_find_edge_face(const Mesh *m, int32_t p, int32_t q) {
    for (int32_t k = 0; k < m->face_count; k++) {
        const int32_t *v = m->faces[k].v;
        for (int32_t c = 0; c < 3; c++)
            if (v[c] == p && v[(c + 1) % 3] == q)
                return k;
    }
    return -1;
}

void robj_build_shadow_volume(RenderObject *o, const Mesh *m, uint32_t flags) {
    // Rejected before anything is changed, so the object keeps its earlier contents.
    if (m->vertex_count < 0 || m->face_count < 0 || !faces_in_range(m))
        return;
    std::vector<VolumeEdge> edges =
        m->vertex_count < SHADOW_MATRIX_LIMIT ? edges_by_matrix(m) : edges_by_search(m);
    int32_t edge_count = (int32_t)edges.size();
    // Two triangles sharing an edge have 5 edges, so 4 * 5 + 3 * 2 = 26 vertices and 6 * 5 + 3 * 2
    // = 36 indices.
    int32_t vertices = 4 * edge_count + 3 * m->face_count;
    // Set before the vertices are written, since write_volume_vertex tests ROBJ_BLENDED in it.
    o->flags = flags;
    robj_create_buffers(o, vertices, 6 * edge_count + 3 * m->face_count, (flags & ROBJ_FRAMES) ? 1 : 0);
    o->has_batches = 0;
    delete[] o->source_vertex;
    delete[] o->source_face;
    o->source_vertex = new int32_t[(size_t)(vertices > 0 ? vertices : 1)]();
    o->source_face = new int32_t[(size_t)(vertices > 0 ? vertices : 1)]();
    robj_lock_vertices(o);
    write_volume_vertices(o, m, edges);
    robj_unlock_vertices(o);
    if (robj_lock_indices(o)) {
        write_volume_indices(o, edge_count, m->face_count);
        robj_unlock_indices(o);
    }
}

// Target 0 is the object's main vertex buffer and target n is frame n - 1. Texture coordinates and
// blend data are not rewritten here. The mesh should number its vertices and faces like the one
// used for building.
void robj_upload_mesh_frame(RenderObject *o, int32_t target, const Mesh *m) {
    if (!o->source_vertex || !o->source_face)
        return;
    bool locked = target == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, target - 1);
    if (!locked)
        return;
    for (int32_t i = 0; i < o->vertex_capacity; i++) {
        int32_t j = o->source_vertex[i];
        // A source vertex that this mesh lacks leaves the buffer's vertex as it was.
        if (j < 0 || j >= m->vertex_count)
            continue;
        const Vec3 &p = m->vertices[j].pos;
        robj_write_vertex_position(o, i, p.x, p.y, p.z);
        Vec3 n = source_normal(m, o->source_face[i]);
        robj_set_vertex_normal(o, i, n.x, n.y, n.z);
    }
    if (target == 0)
        robj_unlock_vertices(o);
    else
        robj_unlock_frame(o);
}

void robj_create_placeholder(RenderObject *o) {
    Mesh *m = mesh_new();
    meshgen_box(m, 1.0f, 1.0f, 1.0f);
    // The box has no colours of its own; white keeps the effect's output as is.
    for (int32_t i = 0; i < m->vertex_count; i++)
        for (float &c : m->vertices[i].colour)
            c = 1.0f;
    robj_from_mesh(o, ROBJ_UV_FROM_VERTICES | ROBJ_UV0 | ROBJ_COLOUR | 0x1, m);
    // The mesh is temporary and is given up as soon as the object has been filled from it.
    mesh_free_arrays(m);
    mesh_delete(m);  // releases the embedded body
    o->flags |= ROBJ_OWN_EFFECT;
}
