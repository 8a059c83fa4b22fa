/*
 * Cuts the faces of one mesh along the planes of a BSP tree built from another, sorts the pieces
 * through that tree and makes a new mesh from those that end outside. mesh_boolean drives the
 * steps in a fixed order: build the tree, collect its planes, split, classify, assemble. They
 * share the BspWorkspace, whose vertex list holds the original vertices followed by those made by
 * cuts. Each CsgFace carries both the index of a corner and a pointer into that list, so the list
 * must live until the result is assembled.
 */
#include "geometry/mesh_boolean.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_weld.h"

namespace {

// This key ignores direction: (3, 7) and (7, 3) both put 7 in the high word and 3 in the low one,
// so the two faces of an edge find the same slot.
uint64_t edge_key(int32_t a, int32_t b) {
    uint32_t lo = static_cast<uint32_t>(a < b ? a : b), hi = static_cast<uint32_t>(a < b ? b : a);
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// The edges of the faces at the start of one plane's pass, each with the
// vertex its cut made (-1 while none). A hash index stands in for the linear
// search; the entries keep the order in which the edges were first met.
struct EdgeCuts {
    std::vector<CsgEdge> edges;
    std::vector<int32_t> vertex_index;
    std::vector<MeshVertex *> vertex;
    std::unordered_map<uint64_t, int32_t> index;

    // emplace refuses a key already present, so an edge keeps the slot of its first meeting. The
    // index is not cleared here, so build expects a fresh object.
    void build(const CsgFace *faces, int32_t count) {
        for (int32_t f = 0; f < count; f++)
            for (int k = 0; k < 3; k++) {
                int32_t a = faces[f].v[k], b = faces[f].v[(k + 1) % 3];
                if (index.emplace(edge_key(a, b), static_cast<int32_t>(edges.size())).second)
                    edges.push_back({a, b, 0, 0});
            }
        vertex_index.assign(edges.size(), -1);
        vertex.assign(edges.size(), nullptr);
    }
    int32_t find(int32_t a, int32_t b) const {
        auto it = index.find(edge_key(a, b));
        return it == index.end() ? -1 : it->second;
    }
};

struct VertexRef {
    int32_t index;
    MeshVertex *vertex;
};

MeshVertex interpolate(const MeshVertex &p, const MeshVertex &k, float t) {
    MeshVertex v = {};
    v.pos = geo::lerp(p.pos, k.pos, t);
    v.tpos = geo::lerp(p.tpos, k.tpos, t);
    for (int i = 0; i < 2; i++) {
        v.uv[i] = p.uv[i] + (k.uv[i] - p.uv[i]) * t;
        v.uv2[i] = p.uv2[i] + (k.uv2[i] - p.uv2[i]) * t;
    }
    return v;
}

// The vertex on edge P-K at fraction t: shared with the other face of the
// edge, snapped to an end within the weld epsilon, else a new vertex.
VertexRef edge_vertex(BspWorkspace *ws, EdgeCuts *cuts, VertexRef p, VertexRef k, float t) {
    // The second face on an edge takes the vertex the first one made or snapped to, whatever its
    // own t, so both sides of the cut stay joined.
    int32_t e = cuts->find(p.index, k.index);
    if (e >= 0 && cuts->vertex_index[e] >= 0) return {cuts->vertex_index[e], cuts->vertex[e]};
    VertexRef made;
    if (t < mesh_weld_epsilon) {
        made = p;
    } else if (t > 1.0f - mesh_weld_epsilon) {
        made = k;
    } else {
        // The index must equal the node's position in the list, because mesh_from_outside numbers
        // vertices by walking it. That holds while vertex_count matches the list's length.
        made.vertex = &list_node130_append(&ws->vertices, interpolate(*p.vertex, *k.vertex, t))->value;
        made.index = ws->vertex_count++;
    }
    if (e >= 0) {
        cuts->vertex_index[e] = made.index;
        cuts->vertex[e] = made.vertex;
    }
    return made;
}

void report_full_face_array(int32_t capacity) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        log_message("geometry", "mesh_boolean: no room for the pieces of a cut (%d faces); kept whole", capacity);
}

bool near_corner(float tk, float tj, float f) {
    bool k_low = tk < f, k_high = tk > 1.0f - f, j_low = tj < f, j_high = tj > 1.0f - f;
    return (k_low || k_high) && (j_low || j_high);
}

CsgFace with_corners(const CsgFace &source, VertexRef a, VertexRef b, VertexRef c) {
    CsgFace face = source;
    const VertexRef corners[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
        face.v[k] = corners[k].index;
        face.vp[k] = corners[k].vertex;
    }
    return face;
}

bool degenerate(const CsgFace &face) {
    return face.v[0] == face.v[1] || face.v[1] == face.v[2] || face.v[2] == face.v[0];
}

// Cuts face f by the plane when it straddles it; returns the new face count.
int32_t cut_face(BspWorkspace *ws, EdgeCuts *cuts, const CsgPlane &plane, CsgFace *faces, int32_t f,
                 int32_t count, int32_t capacity) {
    CsgFace &face = faces[f];
    const float e = mesh_weld_epsilon;
    float d[3];
    int in_front = 0;
    for (int k = 0; k < 3; k++) {
        const Vec3 &t = face.vp[k]->tpos;
        d[k] = static_cast<float>(plane.a * t.x + plane.b * t.y + plane.c * t.z + plane.d);
        if (d[k] > -e) in_front++;
    }
    if (in_front == 0 || in_front == 3) return count;
    // P is the corner alone on its side of the plane. For d = (2, -1, -3) it is corner 0, which
    // gives tk = 2/3 and tj = 2/5. Taking K and J in cyclic order after P keeps the winding in the
    // pieces.
    const bool lone_in_front = (in_front == 1);
    int p = 0;
    for (int k = 0; k < 3; k++)
        if ((d[k] > -e) == lone_in_front) p = k;
    const int kk = (p + 1) % 3, jj = (p + 2) % 3;
    // A corner up to e behind the plane counts as in front, so t can leave the range 0 to 1: d[p]
    // = -0.5e and d[kk] = -2e give -1/3. edge_vertex then snaps to the nearer end.
    float tk = d[p] / (d[p] - d[kk]);  // P and K lie on opposite sides: no zero denominator
    float tj = d[p] / (d[p] - d[jj]);
    if (near_corner(tk, tj, mesh_short_edge_length)) return count;
    if (count + 2 > capacity) {
        report_full_face_array(capacity);
        return count;
    }
    VertexRef vp = {face.v[p], face.vp[p]}, vk = {face.v[kk], face.vp[kk]}, vj = {face.v[jj], face.vp[jj]};
    VertexRef cut_k = edge_vertex(ws, cuts, vp, vk, tk);
    VertexRef cut_j = edge_vertex(ws, cuts, vp, vj, tj);
    // A cut snapped onto an end leaves a piece without area: it is not kept.
    const CsgFace pieces[3] = {with_corners(face, vp, cut_k, cut_j), with_corners(face, cut_j, cut_k, vk),
                               with_corners(face, cut_j, vk, vj)};
    // The first piece kept overwrites the original face and the others go to the end of the array.
    // A full cut adds two faces; if cut_k snaps onto P, the first piece collapses and the cut adds
    // one.
    bool replaced = false;
    for (const CsgFace &piece : pieces) {
        if (degenerate(piece)) continue;
        if (!replaced) {
            face = piece;
            replaced = true;
        } else {
            faces[count++] = piece;
        }
    }
    return count;
}

// With a positive bias one corner above the threshold is enough; otherwise all three must be above
// it. For a face lying in the plane and an epsilon of 0.01, bias 1 puts the threshold at 0.01 and
// sends the face back, while bias -1 puts it at -0.01 and sends it front.
bool goes_front(const CsgFace &face, const BspNode *node, float coplanar_bias) {
    const float threshold = coplanar_bias * mesh_weld_epsilon;
    int above = 0;
    for (int k = 0; k < 3; k++)
        if (geo::dot(node->normal, face.vp[k]->tpos) + node->dist > threshold) above++;
    return coplanar_bias > 0.0f ? above > 0 : above == 3;
}

// Each face goes whole to one child, so straddling faces must be split beforehand. Faces that
// reach a null child end up in neither list.
void classify(BspWorkspace *ws, const BspNode *node, const std::vector<CsgFace> &faces, float coplanar_bias) {
    if (!node) return;
    if (node->kind != BSP_SPLIT) {
        List<CsgFace> *target = node->kind == BSP_BACK_LEAF ? &ws->inside : &ws->outside;
        for (const CsgFace &face : faces) list_csg_face_append(target, face);
        return;
    }
    std::vector<CsgFace> front, back;
    for (const CsgFace &face : faces) (goes_front(face, node, coplanar_bias) ? front : back).push_back(face);
    if (!front.empty()) classify(ws, node->front, front, coplanar_bias);
    if (!back.empty()) classify(ws, node->back, back, coplanar_bias);
}

void workspace_empty(BspWorkspace *ws) {
    list_node130_clear(&ws->vertices);
    list_csg_face_clear(&ws->inside);
    list_csg_face_clear(&ws->outside);
    list_csg_face_clear(&ws->split);
    list_clear(&ws->planes);
    ws->vertex_count = 0;
    bsp_free(ws->tree);
    ws->tree = nullptr;
}

void prepare_operand(Mesh *mesh) {
    mesh_compute_normals(mesh, -1);
    mesh_apply_own_transform(mesh);
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
}

CsgFace face_record(const MeshFace &source, MeshVertex *const vp[3]) {
    CsgFace face = {};
    for (int k = 0; k < 3; k++) {
        face.v[k] = source.v[k];
        face.vp[k] = vp[k];
    }
    face.texture = source.texture;
    face.lightmap_block = source.lightmap_block;
    face.code = static_cast<int16_t>(source.group);
    face.mode = source.mode;
    face.normal = source.normal;
    return face;
}

// The vertices of the workspace, all of them, and the outside faces.
Mesh *mesh_from_outside(BspWorkspace *ws, const Mesh *placement) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, ws->vertices.count, ws->outside.count);
    int32_t i = 0;
    for (ListNode<MeshVertex> *n = ws->vertices.first; n; n = n->next, i++) {
        MeshVertex &v = mesh->vertices[i];
        // The untransformed position is stored, since the result also receives the placement of
        // the source mesh.
        v.pos = n->value.pos;
        for (int k = 0; k < 2; k++) {
            v.uv[k] = n->value.uv[k];
            v.uv2[k] = n->value.uv2[k];
        }
    }
    int32_t f = 0;
    for (ListNode<CsgFace> *n = ws->outside.first; n; n = n->next, f++) {
        MeshFace &face = mesh->faces[f];
        for (int k = 0; k < 3; k++) face.v[k] = n->value.v[k];
        face.texture = static_cast<int16_t>(n->value.texture);
        face.lightmap_block = n->value.lightmap_block;
        face.group = n->value.code;
        face.mode = n->value.mode;
        face.normal = n->value.normal;
    }
    mesh_copy_placement(mesh, placement);
    return mesh;
}

}  // namespace

// Front children are visited by recursion and back children by the loop, so a long chain of back
// nodes does not deepen the stack.
void bsp_collect_split_planes(BspWorkspace *ws, const BspNode *node) {
    const double e = mesh_weld_epsilon;
    while (node && node->kind == BSP_SPLIT) {
        const double nx = node->normal.x, ny = node->normal.y, nz = node->normal.z, d = node->dist;
        const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        bool duplicate = false;
        for (ListNode<CsgPlane> *n = ws->planes.first; n && !duplicate; n = n->next) {
            const CsgPlane &q = n->value;
            const double along = nx * q.a + ny * q.b + nz * q.c;
            // A flipped plane counts as the same one: against a stored normal (0, 0, 1) with d =
            // -2, a node with (0, 0, -1) and dist 2 gives along = -1 and d + q.d = 0.
            duplicate = (along > 1.0 - e && std::fabs(d - q.d) < e) || (along < e - 1.0 && std::fabs(d + q.d) < e);
        }
        // Scaling to unit length makes the values in cut_face true distances that can be compared
        // with the epsilon. A zero normal is left out, as it would divide by zero.
        if (!duplicate && length > 0.0) list_plane_append(&ws->planes, {nx / length, ny / length, nz / length, d / length});
        bsp_collect_split_planes(ws, node->front);
        node = node->back;
    }
}

void bsp_split_faces_by_planes(BspWorkspace *ws, int32_t k, CsgFace *faces, int32_t count, int32_t capacity,
                               float side_bias) {
    (void)side_bias;
    for (; k < ws->planes.count; k++) {
        const CsgPlane plane = *list_plane_at(&ws->planes, k);
        // The cuts are rebuilt for each plane, because a recorded vertex is valid for one plane
        // only and earlier passes have added edges.
        EdgeCuts cuts;
        cuts.build(faces, count);
        const int32_t pass_count = count;  // pieces made in this pass are not cut again by this plane
        for (int32_t f = 0; f < pass_count; f++) count = cut_face(ws, &cuts, plane, faces, f, count, capacity);
    }
    list_csg_face_clear(&ws->split);
    for (int32_t f = 0; f < count; f++) list_csg_face_append(&ws->split, faces[f]);
}

// Appends to the inside and outside lists without clearing them, so the caller must start with an
// emptied workspace.
void bsp_classify_faces(BspWorkspace *ws, const BspNode *node, const List<CsgFace> *faces, float coplanar_bias) {
    std::vector<CsgFace> list;
    list.reserve(static_cast<size_t>(faces->count));
    for (const ListNode<CsgFace> *n = faces->first; n; n = n->next) list.push_back(n->value);
    classify(ws, node, list, coplanar_bias);
}

Mesh *mesh_boolean(Mesh *a, BspWorkspace *ws, Mesh *b, float sign, float coplanar_bias) {
    Mesh *qa = mesh_weld_and_merge_coplanar(a);
    Mesh *qb = mesh_weld_and_merge_coplanar(b);
    workspace_empty(ws);
    prepare_operand(qa);
    prepare_operand(qb);
    bsp_build_mesh_tree_world(qb, ws, sign);
    bsp_collect_split_planes(ws, ws->tree);
    for (int32_t f = 0; f < qb->face_count; f++) qb->faces[f].group = 0;

    std::vector<MeshVertex *> copies(static_cast<size_t>(qa->vertex_count));
    for (int32_t i = 0; i < qa->vertex_count; i++) {
        const MeshVertex &src = qa->vertices[i];
        MeshVertex v = {};
        v.pos = src.pos;
        v.tpos = src.tpos;
        for (int k = 0; k < 2; k++) {
            v.uv[k] = src.uv[k];
            v.uv2[k] = src.uv2[k];
        }
        // Vertices are appended in mesh order, so the indices in the faces of qa stay valid for
        // the workspace list.
        copies[i] = &list_node130_append(&ws->vertices, v)->value;
    }
    ws->vertex_count = qa->vertex_count;

    const int32_t capacity = qa->face_count > MESH_BOOLEAN_CAPACITY ? qa->face_count : MESH_BOOLEAN_CAPACITY;
    CsgFace *faces = static_cast<CsgFace *>(malloc(sizeof(CsgFace) * static_cast<size_t>(capacity)));
    for (int32_t f = 0; f < qa->face_count; f++) {
        const MeshFace &src = qa->faces[f];
        MeshVertex *vp[3] = {copies[src.v[0]], copies[src.v[1]], copies[src.v[2]]};
        faces[f] = face_record(src, vp);
    }
    bsp_split_faces_by_planes(ws, 0, faces, qa->face_count, capacity, -1.0f);
    bsp_classify_faces(ws, ws->tree, &ws->split, coplanar_bias);
    free(faces);
    ws->vertex_count = ws->vertices.count;

    Mesh *result = nullptr;
    // If all pieces lie inside, nothing remains and the caller gets null. If none lies inside, qa
    // is cloned, which leaves out the needless cuts; this branch also takes the case where both
    // lists are empty.
    if (ws->outside.count == 0 && ws->inside.count > 0) {
        result = nullptr;
    } else if (ws->inside.count == 0) {
        result = mesh_clone(qa);
    } else {
        result = mesh_from_outside(ws, qa);
    }
    if (result) {
        mesh_link_faces(result);
        mesh_compute_normals(result, -1);
    }
    workspace_empty(ws);
    mesh_destroy(qa);
    mesh_destroy(qb);
    return result;
}
