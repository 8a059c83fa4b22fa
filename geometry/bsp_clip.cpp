/*
 * Pushes the triangles of a workspace down a BSP tree, cuts those that straddle a plane, and
 * builds a new mesh from the pieces on the wanted side. bsp_clip_mesh copies the mesh into two
 * fixed-size arrays, builds the other mesh's tree and starts clip_walk, which uses clip_face at
 * split nodes and mark_leaf at leaves. A face's code tracks its progress: zero or more names the
 * subtree it waits for, negative means it has arrived. The arrays never move during a clip, so
 * indices, references and vp pointers survive the appending of pieces.
 */
#include "geometry/bsp_clip.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "geometry/geometry_vec.h"

namespace {

// Names the subtree a face waits for, side 0 being back and 1 front. Sides 2 and 3 give the codes
// of sides 0 and 1 one level deeper: 2 and 3 at depth 0, 4 and 5 at depth 1. The sum must stay
// within the 16-bit limit of 32767.
int16_t waiting_code(int32_t depth, int32_t side) { return static_cast<int16_t>(2 * depth + side); }

// A vertex at fraction t from `from` towards `to`: position, transformed
// position and texture coordinates interpolated, everything else clear.
MeshVertex cut_vertex(const MeshVertex &from, const MeshVertex &to, float t) {
    MeshVertex v = {};
    v.pos = geo::lerp(from.pos, to.pos, t);
    v.tpos = geo::lerp(from.tpos, to.tpos, t);
    for (int k = 0; k < 2; k++) v.uv[k] = from.uv[k] + (to.uv[k] - from.uv[k]) * t;
    return v;
}

void set_corners(BspWorkspace *ws, CsgFace &face, int32_t a, int32_t b, int32_t c) {
    const int32_t corners[3] = {a, b, c};
    for (int k = 0; k < 3; k++) {
        face.v[k] = corners[k];
        face.vp[k] = &ws->vertex_array[corners[k]];
    }
}

void report_full_arrays() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        log_message("geometry", "bsp_clip_faces: no room for the pieces of a cut (%d records); kept whole",
                    BSP_CLIP_CAPACITY);
}

struct SideCounts {
    int32_t front = 0;
    int32_t back = 0;
};

// Sends face `index` whole to one side, or cuts it in three with the pieces
// appended. d holds the distance of every vertex to the node's plane.
void clip_face(BspWorkspace *ws, int32_t index, const std::vector<float> &d, float side_bias, int32_t depth,
               SideCounts *counts) {
    const int16_t back_code = waiting_code(depth, 2), front_code = waiting_code(depth, 3);
    auto send = [&](CsgFace &face, bool front) {
        face.code = front ? front_code : back_code;
        (front ? counts->front : counts->back) += 1;
    };
    CsgFace &face = ws->faces[index];
    const float e = mesh_weld_epsilon;
    float dist[3];
    int in_front = 0;
    for (int k = 0; k < 3; k++) {
        dist[k] = d[face.v[k]];
        // With a side_bias of -1 the threshold is -e, so a corner lying on the plane, or behind it
        // by less than e, counts as in front.
        if (dist[k] > side_bias * e) in_front++;
    }
    if (in_front == 0 || in_front == 3) {
        send(face, in_front == 3);
        return;
    }
    // P is the corner alone on its side; K and J follow it.
    const bool lone_in_front = (in_front == 1);
    // With one corner in front the search wants that one; with two in front it wants the one that
    // is not. Exactly one corner matches either way.
    int p = 0;
    for (int k = 0; k < 3; k++)
        if ((dist[k] > side_bias * e) == lone_in_front) p = k;
    const int kk = (p + 1) % 3, jj = (p + 2) % 3;
    float dp = dist[p], dk = dist[kk], dj = dist[jj];
    // Fraction of the way from P to the crossing: dp = 1 and dk = -3 give 1 / 4 = 0.25. Equal
    // distances would divide by zero and yield 0 instead.
    float tk = (dp - dk) != 0.0f ? dp / (dp - dk) : 0.0f;
    float tj = (dp - dj) != 0.0f ? dp / (dp - dj) : 0.0f;
    const float f = mesh_short_edge_length;
    if (tk < f && tj < f) {  // the plane passes through P: whole to the side of K and J
        send(face, !lone_in_front);
        return;
    }
    if (tk > 1.0f - f && tj > 1.0f - f) {  // the plane passes through K and J: whole to P's side
        send(face, lone_in_front);
        return;
    }
    // A cut adds two vertices and two faces, the third piece reusing this record. Without room for
    // both the face stays whole; the mean of the corner distances is the centroid's distance to
    // the plane.
    if (ws->vertex_count + 2 > BSP_CLIP_CAPACITY || ws->face_count + 2 > BSP_CLIP_CAPACITY) {
        report_full_arrays();
        send(face, (dist[0] + dist[1] + dist[2]) / 3.0f > side_bias * e);
        return;
    }
    const int32_t vp = face.v[p], vk = face.v[kk], vj = face.v[jj];
    const int32_t new_k = ws->vertex_count, new_j = ws->vertex_count + 1;
    ws->vertex_array[new_k] = cut_vertex(ws->vertex_array[vp], ws->vertex_array[vk], tk);
    ws->vertex_array[new_j] = cut_vertex(ws->vertex_array[vp], ws->vertex_array[vj], tj);
    ws->vertex_count += 2;

    // Set before the copies are taken, so that all three pieces carry the flag.
    face.split = 1;
    CsgFace second = face, third = face;
    // The piece at P is a triangle and the rest a quad, divided along the line from new_j to K.
    // All three keep the winding of P, K, J.
    set_corners(ws, face, vp, new_k, new_j);
    set_corners(ws, second, new_j, new_k, vk);
    set_corners(ws, third, new_j, vk, vj);
    send(face, lone_in_front);
    send(second, !lone_in_front);
    send(third, !lone_in_front);
    ws->faces[ws->face_count] = second;
    ws->faces[ws->face_count + 1] = third;
    ws->face_count += 2;
}

// Leaf marks are negative and waiting codes are not, so a marked face is not picked up again and
// its old code becomes free for another subtree.
void mark_leaf(BspWorkspace *ws, int16_t code, const BspNode *leaf) {
    const int16_t mark = leaf->kind == BSP_BACK_LEAF ? BSP_CLIP_INSIDE : BSP_CLIP_OUTSIDE;
    for (int32_t i = 0; i < ws->face_count; i++)
        if (ws->faces[i].code == code) ws->faces[i].code = mark;
}

// The walk: iterative down the back children, recursive into the front ones.
// d is shared scratch, refilled at every split node.
void clip_walk(BspWorkspace *ws, int32_t side, int32_t depth, const BspNode *node, float side_bias,
               std::vector<float> &d) {
    while (node && node->kind == BSP_SPLIT) {
        // Earlier cuts may have added vertices, so the distances are sized and filled anew at each
        // node. This also makes up for a front recursion having overwritten them.
        d.resize(static_cast<size_t>(ws->vertex_count));
        for (int32_t i = 0; i < ws->vertex_count; i++)
            d[i] = geo::dot(node->normal, ws->vertex_array[i].pos) + node->dist;
        if (ws->face_count < 1) return;
        const int16_t code = waiting_code(depth, side);
        SideCounts counts;
        const int32_t count = ws->face_count;  // pieces appended now are already placed
        for (int32_t i = 0; i < count; i++)
            if (ws->faces[i].code == code) clip_face(ws, i, d, side_bias, depth, &counts);
        // The front subtree is finished before the back one starts. Faces waiting for the back
        // hold a code that no deeper level produces, while both subtrees use the same codes below
        // this depth.
        if (counts.front > 0) clip_walk(ws, 1, depth + 1, node->front, side_bias, d);
        if (counts.back == 0) return;
        node = node->back;
        side = 0;
        depth++;
    }
    if (node) mark_leaf(ws, waiting_code(depth, side), node);
}

void release_clip_arrays(BspWorkspace *ws) {
    bsp_free(ws->tree);
    ws->tree = nullptr;
    free(ws->faces);
    free(ws->vertex_array);
    ws->faces = nullptr;
    ws->vertex_array = nullptr;
    ws->face_count = 0;
    ws->vertex_count = 0;
}

// A face that reached no leaf, as when the tree is null, still has code 0 and so counts as
// outside.
bool kept(const CsgFace &face, int32_t keep) {
    return keep == 1 ? face.code == BSP_CLIP_INSIDE : face.code != BSP_CLIP_INSIDE;
}

Mesh *mesh_from_kept_faces(BspWorkspace *ws, const std::vector<char> &keep_face, int32_t kept_faces) {
    // Maps old vertex numbers to packed ones: marks 1, 0, 1 give 0, -1, 1. Every corner of a kept
    // face is marked, so the -1 never reaches the new mesh.
    std::vector<int32_t> new_index(static_cast<size_t>(ws->vertex_count), -1);
    int32_t kept_vertices = 0;
    for (int32_t i = 0; i < ws->vertex_count; i++)
        if (ws->vertex_array[i].mark) new_index[i] = kept_vertices++;
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, kept_vertices, kept_faces);
    for (int32_t i = 0; i < ws->vertex_count; i++) {
        if (new_index[i] < 0) continue;
        MeshVertex &v = mesh->vertices[new_index[i]];
        v.pos = ws->vertex_array[i].pos;
        v.uv[0] = ws->vertex_array[i].uv[0];
        v.uv[1] = ws->vertex_array[i].uv[1];
    }
    int32_t f = 0;
    for (int32_t i = 0; i < ws->face_count; i++) {
        const CsgFace &face = ws->faces[i];
        if (!keep_face[i]) continue;
        MeshFace &out = mesh->faces[f++];
        for (int k = 0; k < 3; k++) out.v[k] = new_index[face.v[k]];
        out.texture = static_cast<int16_t>(face.texture);
    }
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
    return mesh;
}

}  // namespace

void bsp_clip_faces(BspWorkspace *ws, int32_t side, int32_t depth, const BspNode *node, float side_bias) {
    std::vector<float> distances;
    clip_walk(ws, side, depth, node, side_bias, distances);
}

Mesh *bsp_clip_mesh(Mesh *a, BspWorkspace *ws, Mesh *b, int32_t keep, float sign) {
    if (a->vertex_count > BSP_CLIP_CAPACITY || a->face_count > BSP_CLIP_CAPACITY) {
        log_message("geometry", "bsp_clip_mesh: %d vertices and %d faces exceed the room of %d", a->vertex_count,
                    a->face_count, BSP_CLIP_CAPACITY);
        return nullptr;
    }
    // Only the records the mesh fills are cleared: every record the cutting
    // adds is written whole before anything reads it, and clearing the whole
    // room (some 10 MB) cost every break of an object milliseconds.
    ws->vertex_array = static_cast<MeshVertex *>(malloc(sizeof(MeshVertex) * BSP_CLIP_CAPACITY));
    ws->faces = static_cast<CsgFace *>(malloc(sizeof(CsgFace) * BSP_CLIP_CAPACITY));
    if (!ws->vertex_array || !ws->faces) {
        release_clip_arrays(ws);
        return nullptr;
    }
    std::memset(static_cast<void *>(ws->vertex_array), 0, sizeof(MeshVertex) * static_cast<size_t>(a->vertex_count));
    std::memset(static_cast<void *>(ws->faces), 0, sizeof(CsgFace) * static_cast<size_t>(a->face_count));
    for (int32_t i = 0; i < a->vertex_count; i++) {
        ws->vertex_array[i].pos = a->vertices[i].pos;
        ws->vertex_array[i].uv[0] = a->vertices[i].uv[0];
        ws->vertex_array[i].uv[1] = a->vertices[i].uv[1];
    }
    for (int32_t f = 0; f < a->face_count; f++) {
        CsgFace &face = ws->faces[f];
        set_corners(ws, face, a->faces[f].v[0], a->faces[f].v[1], a->faces[f].v[2]);
        face.texture = a->faces[f].texture;
        face.code = 0;
        a->faces[f].group = 0;
    }
    bsp_build_mesh_tree_local(b, ws, sign);
    ws->vertex_count = a->vertex_count;
    ws->face_count = a->face_count;
    // Code 0 is the waiting code of side 0 at depth 0, so the root takes every face.
    bsp_clip_faces(ws, 0, 0, ws->tree, -1.0f);

    for (int32_t i = 0; i < ws->vertex_count; i++) ws->vertex_array[i].mark = 0;
    int32_t kept_faces = 0;
    // The decision is stored rather than asked again later: a dropped face gets code 0, which
    // kept() would take for outside.
    std::vector<char> keep_face(static_cast<size_t>(ws->face_count), 0);
    for (int32_t i = 0; i < ws->face_count; i++) {
        CsgFace &face = ws->faces[i];
        keep_face[i] = kept(face, keep);
        if (!keep_face[i]) {
            face.code = 0;
            continue;
        }
        for (int k = 0; k < 3; k++) ws->vertex_array[face.v[k]].mark = 1;
        kept_faces++;
    }
    Mesh *result = kept_faces > 0 ? mesh_from_kept_faces(ws, keep_face, kept_faces) : nullptr;
    release_clip_arrays(ws);
    return result;
}
