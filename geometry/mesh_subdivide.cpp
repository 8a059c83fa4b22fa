// Subdivision and edge tessellation. The five operations share one engine:
// which faces split (and how), which edges get a vertex, and which fields the
// copies carry are the only differences. Edges are found through a hash of
// their two vertex indices, in either order.
#include "geometry/mesh_subdivide.h"

#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_point_grid.h"

namespace {

// The entry points check the mesh, return a clone when the check fails, and otherwise fill a Plan
// that build turns into a new mesh: source vertices first under their old indices, then one vertex
// per entered edge. The edge at position e becomes vertex vertex_count + e, and build, the
// smoothing pass and carry_frames all count on that numbering. A plan must therefore enter the
// edges its splits need before build runs. carry_frames comes last because it sizes its buffers by
// the result's vertex count.
constexpr float kLongEdge = 2.0f;
constexpr int32_t kLongEdgeFaceLimit = 2048;
// A fraction of the edge's length, so the bulge scales with the mesh: an edge 4 long with two
// equal unit normals lifts its middle by 0.2. Normals that diverge average to less than unit
// length and lift less.
constexpr float kSmoothLift = 0.05f;

enum Split : int16_t { kCopy = 0, kThree = 1, kFour = 2 };

// One entry per undirected edge, so two split faces that share an edge share its new vertex and
// the surface stays joined there.
struct Edges {
    std::vector<std::pair<int32_t, int32_t>> entries;  // in the vertex order of the face that met it first
    std::unordered_map<uint64_t, int32_t> index;

    // The smaller index goes in the high half: (7, 3) and (3, 7) both give 3 << 32 | 7.
    static uint64_t key(int32_t a, int32_t b) {
        uint32_t lo = static_cast<uint32_t>(a < b ? a : b), hi = static_cast<uint32_t>(a < b ? b : a);
        return (static_cast<uint64_t>(lo) << 32) | hi;
    }
    // The size before the push is the new entry's position. An edge met again adds nothing and
    // keeps its first direction, which matters where marks, bones and weights are taken from the
    // first end.
    void enter(int32_t a, int32_t b) {
        if (index.emplace(key(a, b), static_cast<int32_t>(entries.size())).second) entries.push_back({a, b});
    }
    int32_t find(int32_t a, int32_t b) const {
        auto it = index.find(key(a, b));
        return it == index.end() ? -1 : it->second;
    }
};

enum class VertexCopy { kWhole, kFields, kFieldsAndMark };
enum class FaceCopy { kWhole, kListed, kSmooth };

// Filled by an entry point, read by build. An edge whose middle a split face uses must have been
// entered, or that face would get a corner of -1.
struct Plan {
    std::vector<int16_t> split;  // per source face
    std::vector<int8_t> short_edge;  // three-way splits: the edge (0, 1 or 2) that stays whole
    Edges edges;
    bool copy_name = true;
    VertexCopy vertex_copy = VertexCopy::kWhole;
    FaceCopy face_copy = FaceCopy::kWhole;
};

// Edge k runs from corner k to the next, so edge 2 closes back to corner 0; build and write_face
// number edges the same way.
float edge_length(const Mesh *mesh, const MeshFace &face, int k) {
    return geo::distance(mesh->vertices[face.v[k]].pos, mesh->vertices[face.v[(k + 1) % 3]].pos);
}

void average(float *out, const float *a, const float *b, int n) {
    for (int k = 0; k < n; k++) out[k] = (a[k] + b[k]) * 0.5f;
}

Vec3 mid(Vec3 a, Vec3 b) { return geo::scale(geo::add(a, b), 0.5f); }

void copy_vertex(MeshVertex *to, const MeshVertex &from, VertexCopy how) {
    if (how == VertexCopy::kWhole) {
        *to = from;
        return;
    }
    to->pos = from.pos;
    to->normal = from.normal;
    memcpy(to->uv, from.uv, sizeof to->uv);
    memcpy(to->uv2, from.uv2, sizeof to->uv2);
    memcpy(to->colour, from.colour, sizeof to->colour);
    if (how == VertexCopy::kFieldsAndMark) to->mark = from.mark;
}

// Mark, bones and weights are left to the caller. The averaged normal is not brought back to unit
// length: (1, 0, 0) and (0, 1, 0) give one about 0.71 long.
void midpoint_vertex(MeshVertex *to, const MeshVertex &a, const MeshVertex &b) {
    to->pos = mid(a.pos, b.pos);
    to->normal = mid(a.normal, b.normal);
    average(to->uv, a.uv, b.uv, 2);
    average(to->uv2, a.uv2, b.uv2, 2);
    average(to->colour, a.colour, b.colour, 4);
}

void copy_face(MeshFace *to, const MeshFace &from, FaceCopy how) {
    if (how == FaceCopy::kWhole) {
        *to = from;
        return;
    }
    memcpy(to->v, from.v, sizeof to->v);
    to->normal = from.normal;
    to->group = from.group;
    to->texture = from.texture;
    to->texture2 = from.texture2;
    to->mode = from.mode;
    memcpy(to->face_colour, from.face_colour, sizeof to->face_colour);
    memcpy(to->uv, from.uv, sizeof to->uv);
    if (how == FaceCopy::kListed) {
        to->part = from.part;
        to->lightmap_block = from.lightmap_block;
    }
}

// One result face from corners given as "source corner k" (0..2) or "middle
// of the edge from corner k" (3 + k: edge k, k + 1).
void write_face(MeshFace *to, const MeshFace &from, FaceCopy how, const int32_t vertex[6], const int corner[3]) {
    // Has to come first, because it also writes the source's corners and texture coordinates,
    // which the loop then replaces.
    copy_face(to, from, how);
    for (int k = 0; k < 3; k++) {
        int c = corner[k];
        to->v[k] = vertex[c];
        if (c < 3) {
            to->uv[k * 2] = from.uv[c * 2];
            to->uv[k * 2 + 1] = from.uv[c * 2 + 1];
        } else {
            // Code 5 gives e = 2 and n = 0, the middle of the edge from corner 2 back to corner 0.
            int e = c - 3, n = (e + 1) % 3;
            to->uv[k * 2] = (from.uv[e * 2] + from.uv[n * 2]) * 0.5f;
            to->uv[k * 2 + 1] = (from.uv[e * 2 + 1] + from.uv[n * 2 + 1]) * 0.5f;
        }
    }
}

// Sizes the face array, so it must agree with what build writes for each kind. Ten faces with two
// four-way splits and one three-way give 7 + 8 + 3 = 18.
int32_t result_face_count(const Plan &plan) {
    int32_t n = 0;
    for (int16_t s : plan.split) n += s == kFour ? 4 : (s == kThree ? 3 : 1);
    return n;
}

// Steps shared by every member: vertices, midpoints, faces, links, placement.
Mesh *build(const Mesh *mesh, const Plan &plan) {
    const int32_t v_count = mesh->vertex_count;
    const int32_t e_count = static_cast<int32_t>(plan.edges.entries.size());
    Mesh *out = mesh_new();
    if (plan.copy_name) memcpy(out->name, mesh->name, sizeof out->name);
    mesh_alloc(out, v_count + e_count, result_face_count(plan));
    for (int32_t i = 0; i < v_count; i++) copy_vertex(&out->vertices[i], mesh->vertices[i], plan.vertex_copy);
    for (int32_t e = 0; e < e_count; e++) {
        const MeshVertex &a = mesh->vertices[plan.edges.entries[e].first];
        const MeshVertex &b = mesh->vertices[plan.edges.entries[e].second];
        MeshVertex &v = out->vertices[v_count + e];
        midpoint_vertex(&v, a, b);
        if (plan.vertex_copy == VertexCopy::kFieldsAndMark) v.mark = a.mark;
    }
    // Corner tables: 0..2 source corners, 3..5 middles of edges 01, 12, 20.
    static const int kFourWay[4][3] = {{0, 3, 5}, {5, 3, 4}, {1, 4, 3}, {2, 5, 4}};
    int32_t written = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        int32_t vertex[6];
        for (int k = 0; k < 3; k++) {
            vertex[k] = face.v[k];
            int32_t e = plan.edges.find(face.v[k], face.v[(k + 1) % 3]);
            vertex[3 + k] = e >= 0 ? v_count + e : -1;
        }
        // Three corner triangles and the central one. The table keeps the source's winding, so the
        // copied face normal still fits.
        if (plan.split[f] == kFour) {
            for (const auto &corners : kFourWay)
                write_face(&out->faces[written++], face, plan.face_copy, vertex, corners);
        } else if (plan.split[f] == kThree) {
            // Short edge a -> b stays whole; p on (b, c), q on (c, a).
            int s = plan.short_edge[f];
            int a = s, b = (s + 1) % 3, c = (s + 2) % 3;
            // With s = 1: a = 1, b = 2, c = 0, p = 5 (middle of 2-0) and q = 3 (middle of 0-1).
            // The middle triangle borders the first along a-p and the last along p-q.
            int p = 3 + b, q = 3 + c;
            const int three[3][3] = {{b, p, a}, {a, p, q}, {q, p, c}};
            for (const auto &corners : three) write_face(&out->faces[written++], face, plan.face_copy, vertex, corners);
        } else {
            copy_face(&out->faces[written++], face, plan.face_copy);
        }
    }
    mesh_link_faces(out);
    // Cleared after the copying, which brings the source's group along. A second
    // mesh_subdivide_group on the result therefore matches the whole mesh for group 0 and nothing
    // for another group.
    for (int32_t f = 0; f < out->face_count; f++) {
        out->faces[f].group = 0;
        out->faces[f].part = 0;
    }
    mesh_copy_placement(out, mesh);
    out->bump = mesh->bump;
    return out;
}

// A closed box of 8 shared vertices and 12 faces has 18 edges, so it becomes 26 vertices and 48
// faces.
Plan split_all(const Mesh *mesh) {
    Plan plan;
    plan.split.assign(static_cast<size_t>(mesh->face_count), kFour);
    for (int32_t f = 0; f < mesh->face_count; f++)
        for (int k = 0; k < 3; k++) plan.edges.enter(mesh->faces[f].v[k], mesh->faces[f].v[(k + 1) % 3]);
    return plan;
}

// Frames of the result: the source's entries, then one per new vertex made by
// `entry` from the frame and the edge.
template <typename Entry>
void carry_frames(Mesh *out, const Mesh *mesh, const Edges &edges, Entry entry) {
    int32_t frames = mesh->frame_count < MESH_MAX_FRAMES ? mesh->frame_count : MESH_MAX_FRAMES;
    size_t v_count = static_cast<size_t>(mesh->vertex_count);
    for (int32_t q = 0; q < frames; q++) {
        const float *source = mesh->frames[q];
        if (!source) continue;
        // The extra element keeps the request above zero for a mesh without vertices, where calloc
        // may return null and look like a failure.
        float *frame = static_cast<float *>(calloc(static_cast<size_t>(out->vertex_count) * MESH_FRAME_FLOATS + 1,
                                                   sizeof(float)));
        if (!frame) continue;
        // Copied before the loop, since entry reads its two ends from this same buffer.
        memcpy(frame, source, v_count * MESH_FRAME_FLOATS * sizeof(float));
        for (size_t e = 0; e < edges.entries.size(); e++)
            entry(frame + (v_count + e) * MESH_FRAME_FLOATS, frame, edges.entries[e].first, edges.entries[e].second);
        out->frames[q] = frame;
    }
    // Counts skipped and failed frames too, so slot numbers match the source and readers must
    // expect empty slots.
    out->frame_count = frames;
}

}  // namespace

Mesh *mesh_subdivide(Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    return build(mesh, split_all(mesh));
}

Mesh *mesh_subdivide_group(Mesh *mesh, int32_t group) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    Plan plan;
    plan.vertex_copy = VertexCopy::kFields;
    plan.face_copy = FaceCopy::kListed;
    plan.split.assign(static_cast<size_t>(mesh->face_count), kCopy);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        if (mesh->faces[f].group != group) continue;
        plan.split[f] = kFour;
        for (int k = 0; k < 3; k++) plan.edges.enter(mesh->faces[f].v[k], mesh->faces[f].v[(k + 1) % 3]);
    }
    return build(mesh, plan);
}

Mesh *mesh_subdivide_smooth(Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    // Representatives: the last earlier kept vertex at the same place.
    const float radius = mesh_coincident_distance;
    // Vertices at one place that differ in other fields share one normal for the lift, so the
    // middles of their doubled edges move to the same point and the seam stays closed.
    std::vector<int32_t> rep(static_cast<size_t>(mesh->vertex_count));
    MeshPointGrid grid(radius);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.mark = 1;
        rep[i] = i;
        int32_t last = -1;
        grid.near(v.pos, [&](int32_t k) {
            if (k > last && geo::distance(mesh->vertices[k].pos, v.pos) < radius) last = k;
        });
        if (last >= 0) {
            rep[i] = last;
            v.mark = 0;
        } else {
            // Duplicates stay out of the grid, so matches do not chain. At 0, 0.6 and 1.2 radii
            // along a line, the second joins the first, and the third stands for itself although
            // it is near the second.
            grid.add(v.pos, i);
        }
    }
    Plan plan = split_all(mesh);
    plan.copy_name = false;
    plan.face_copy = FaceCopy::kSmooth;
    Mesh *out = build(mesh, plan);
    const int32_t v_count = mesh->vertex_count;
    for (size_t e = 0; e < plan.edges.entries.size(); e++) {
        int32_t a = plan.edges.entries[e].first, b = plan.edges.entries[e].second;
        const MeshVertex &va = mesh->vertices[a], &vb = mesh->vertices[b];
        MeshVertex &v = out->vertices[v_count + static_cast<int32_t>(e)];
        v.mark = va.mark;
        // Set before the position, which is lifted along it. Both replace the plain middles that
        // build wrote.
        v.normal = mid(mesh->vertices[rep[a]].normal, mesh->vertices[rep[b]].normal);
        v.pos = geo::add(mid(va.pos, vb.pos), geo::scale(v.normal, kSmoothLift * geo::distance(va.pos, vb.pos)));
        // Taken whole from one end, so bones and weights stay matched to each other.
        memcpy(v.bones, va.bones, sizeof v.bones);
        memcpy(v.weights, va.weights, sizeof v.weights);
    }
    // The lift is worked out again from each frame's own positions and normals, as an edge can
    // change length between frames. The representatives stay those of the base mesh.
    carry_frames(out, mesh, plan.edges, [&](float *to, const float *frame, int32_t a, int32_t b) {
        const float *fa = frame + static_cast<size_t>(a) * MESH_FRAME_FLOATS;
        const float *fb = frame + static_cast<size_t>(b) * MESH_FRAME_FLOATS;
        const float *na = frame + static_cast<size_t>(rep[a]) * MESH_FRAME_FLOATS + 3;
        const float *nb = frame + static_cast<size_t>(rep[b]) * MESH_FRAME_FLOATS + 3;
        Vec3 n = {(na[0] + nb[0]) * 0.5f, (na[1] + nb[1]) * 0.5f, (na[2] + nb[2]) * 0.5f};
        Vec3 pa = {fa[0], fa[1], fa[2]}, pb = {fb[0], fb[1], fb[2]};
        Vec3 p = geo::add(mid(pa, pb), geo::scale(n, kSmoothLift * geo::distance(pa, pb)));
        to[0] = p.x;
        to[1] = p.y;
        to[2] = p.z;
        to[3] = n.x;
        to[4] = n.y;
        to[5] = n.z;
    });
    return out;
}

Mesh *mesh_tessellate_long_edges(Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    Plan plan;
    plan.vertex_copy = VertexCopy::kFieldsAndMark;
    plan.split.assign(static_cast<size_t>(mesh->face_count), kCopy);
    if (mesh->face_count <= kLongEdgeFaceLimit) {
        for (int32_t f = 0; f < mesh->face_count; f++) {
            MeshFace &face = mesh->faces[f];
            bool long_edge = false;
            // An edge of exactly 2.0 does not count. One long edge is enough to split the face
            // four ways, and its shorter edges get middles too.
            for (int k = 0; k < 3; k++) long_edge = long_edge || edge_length(mesh, face, k) > kLongEdge;
            plan.split[f] = long_edge ? kFour : kCopy;
            if (long_edge)
                for (int k = 0; k < 3; k++) plan.edges.enter(face.v[k], face.v[(k + 1) % 3]);
        }
    }
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].part = plan.split[f];
    return build(mesh, plan);
}

Mesh *mesh_tessellate_edges_longer_than(Mesh *mesh, float length) {
    if (!mesh_corners_valid(mesh)) return mesh_clone(mesh);
    Plan plan;
    plan.vertex_copy = VertexCopy::kFieldsAndMark;
    plan.split.assign(static_cast<size_t>(mesh->face_count), kCopy);
    plan.short_edge.assign(static_cast<size_t>(mesh->face_count), 0);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        float l[3];
        // For length 2, edges 3, 2, 2 split four ways, 3, 3, 1 split three ways, and 2, 2, 2 stay
        // whole.
        bool any_long = false, all_at_least = true;
        for (int k = 0; k < 3; k++) {
            l[k] = edge_length(mesh, face, k);
            any_long = any_long || l[k] > length;
            all_at_least = all_at_least && l[k] >= length;
        }
        if (!any_long) continue;
        if (all_at_least) {
            plan.split[f] = kFour;
            for (int k = 0; k < 3; k++) plan.edges.enter(face.v[k], face.v[(k + 1) % 3]);
            continue;
        }
        plan.split[f] = kThree;
        for (int k = 0; k < 3; k++) {
            if (!(l[k] < length)) continue;
            plan.short_edge[f] = static_cast<int8_t>(k);  // the last short edge decides
            int b = (k + 1) % 3, c = (k + 2) % 3;
            plan.edges.enter(face.v[b], face.v[c]);
            plan.edges.enter(face.v[c], face.v[k]);
        }
    }
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].part = plan.split[f];
    Mesh *out = build(mesh, plan);
    // A new vertex's frame values are the middle of its edge's, like its own.
    carry_frames(out, mesh, plan.edges, [](float *to, const float *frame, int32_t a, int32_t b) {
        average(to, frame + static_cast<size_t>(a) * MESH_FRAME_FLOATS,
                frame + static_cast<size_t>(b) * MESH_FRAME_FLOATS, MESH_FRAME_FLOATS);
    });
    return out;
}
