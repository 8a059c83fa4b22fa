// Face-group planar mapping and group normals. The groups are flooded once
// (the numbering does not depend on the mapping) and their faces bucketed, so
// each group costs its own size.
#include "geometry/mesh_group_mapping.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_adjacency.h"

namespace {

// A directed outline edge. The flag is raised only while the base-edge search in map_group tries a
// pair of edges, and is lowered again before the next try.
struct Edge {
    int32_t from, to;
    bool used;
};

// The group's outline, none of its edges used yet.
std::vector<Edge> outline_edges(const Mesh *mesh, const std::vector<int32_t> &faces) {
    std::vector<Edge> out;
    for (const MeshEdgePair &e : mesh_face_set_boundary(mesh, faces)) out.push_back({e.from, e.to, false});
    return out;
}

void store(float *out, Vec3 v) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Maps one group; false when it gets no mapping.
bool map_group(Mesh *mesh, const std::vector<int32_t> &faces, Vec3 n, FaceGroupMapping *record,
               std::vector<int32_t> *marked) {
    std::vector<Edge> edges = outline_edges(mesh, faces);
    // Two edges or fewer enclose no area. Returning here leaves the record and the uv2 values as
    // they were.
    if (edges.size() <= 2) return false;
    std::unordered_map<int32_t, std::vector<int32_t>> by_start;
    // Positions are added in rising order, so next_from returns the earliest unused edge when
    // several start at one vertex.
    for (int32_t k = 0; k < static_cast<int32_t>(edges.size()); k++) by_start[edges[k].from].push_back(k);
    auto next_from = [&](int32_t v) {
        auto it = by_start.find(v);
        if (it == by_start.end()) return -1;
        for (int32_t k : it->second)
            if (!edges[k].used) return k;
        return -1;
    };
    auto p = [&](int32_t v) { return mesh->vertices[v].pos; };

    // Base edge: the outline lies on its inner side, and its two edges at H
    // (to o and to the vertex t after o) are longest together.
    int32_t best = -1, best_t = -1;
    float best_sum = 0.0f;
    for (int32_t x = 0; x < static_cast<int32_t>(edges.size()); x++) {
        int32_t h = edges[x].from, o = edges[x].to;
        // Marked as used so that the search for the edge after o cannot return this edge itself.
        edges[x].used = true;
        int32_t after = next_from(o);
        if (after < 0) {
            edges[x].used = false;
            continue;
        }
        int32_t t = edges[after].to;
        edges[after].used = true;
        // s lies in the group's plane, perpendicular to the edge, and w makes dot(s, point) + w
        // the signed distance from the edge's line. With n = (0, 0, 1), h at the origin and o =
        // (1, 0, 0), s is (0, 1, 0): a point at y = -2 passes, one above y = mesh_weld_epsilon
        // rules the edge out.
        Vec3 s = geo::unit(geo::cross(n, geo::sub(p(o), p(h))));
        float w = -geo::dot(s, p(h));
        bool qualifies = true;
        for (const Edge &e : edges) {
            if (e.to == h || e.to == o || e.to == t) continue;
            if (geo::dot(s, p(e.to)) + w > mesh_weld_epsilon) {
                qualifies = false;
                break;
            }
        }
        if (qualifies) {
            float sum = geo::distance(p(t), p(h)) + geo::distance(p(o), p(h));
            // The strict comparison keeps the earlier edge on a tie, and best < 0 lets the first
            // qualifying edge in whatever its sum.
            if (best < 0 || sum > best_sum) {
                best = x;
                best_t = t;
                best_sum = sum;
            }
        }
        edges[x].used = false;
        edges[after].used = false;
    }
    if (best < 0) return false;

    int32_t h = edges[best].from, o = edges[best].to;
    Vec3 origin_o = p(o);
    Vec3 u_axis = geo::unit(geo::sub(p(h), origin_o));
    Vec3 v_axis = geo::unit(geo::cross(n, u_axis));
    // Both minima start at 0 because o itself, the provisional origin, lies there. If the outline
    // runs from -2 to 5 along u, a is -2, the origin moves back by 2 and extent_u comes out as 7.
    float a = 0.0f, b = 0.0f;
    for (const Edge &e : edges)
        for (int32_t v : {e.from, e.to}) {
            Vec3 d = geo::sub(p(v), origin_o);
            a = fminf(a, geo::dot(u_axis, d));
            b = fminf(b, geo::dot(v_axis, d));
        }
    Vec3 origin = geo::add(origin_o, geo::add(geo::scale(u_axis, a), geo::scale(v_axis, b)));
    float extent_u = 0.0f, extent_v = 0.0f;
    for (const Edge &e : edges)
        for (int32_t v : {e.from, e.to}) {
            Vec3 d = geo::sub(p(v), origin);
            extent_u = fmaxf(extent_u, fabsf(geo::dot(u_axis, d)));
            extent_v = fmaxf(extent_v, fabsf(geo::dot(v_axis, d)));
        }

    store(record->origin, origin);
    store(record->u_end, geo::add(origin, geo::scale(u_axis, extent_u)));
    store(record->v_end, geo::add(origin, geo::scale(v_axis, extent_v)));
    store(record->normal, n);
    // best_t was kept from the search because finding it again would need the used flags, which
    // have been reset.
    const MeshVertex &vh = mesh->vertices[h], &vo = mesh->vertices[o], &vt = mesh->vertices[best_t];
    record->uv_delta_a[0] = vh.uv[0] - vo.uv[0];
    record->uv_delta_a[1] = vh.uv[1] - vo.uv[1];
    record->spare_a = 0;
    record->uv_delta_b[0] = vt.uv[0] - vo.uv[0];
    record->uv_delta_b[1] = vt.uv[1] - vo.uv[1];
    record->spare_b = 0;

    // A group without extent along an axis maps that axis to 0.
    marked->clear();
    for (int32_t f : faces)
        for (int k = 0; k < 3; k++) {
            MeshVertex &v = mesh->vertices[mesh->faces[f].v[k]];
            // Faces share vertices, and the mark lets each one into the list once. This relies on
            // the group's marks not being 1 on entry, which the caller ensures.
            if (v.mark == 1) continue;
            v.mark = 1;
            marked->push_back(mesh->faces[f].v[k]);
        }
    for (int32_t i : *marked) {
        MeshVertex &v = mesh->vertices[i];
        Vec3 d = geo::sub(v.pos, origin);
        // Position along the axis as a share of the extent: 3.5 on an extent of 7 gives 0.5. A
        // vertex shared by several mapped groups keeps the value of the last one.
        v.uv2[0] = extent_u > 0.0f ? geo::dot(u_axis, d) / extent_u : 0.0f;
        v.uv2[1] = extent_v > 0.0f ? geo::dot(v_axis, d) / extent_v : 0.0f;
    }
    return true;
}

}  // namespace

FaceGroupMapping *mesh_number_face_groups(Mesh *mesh, int32_t *group_count) {
    // Group 0 stands for "not reached yet" in the seed loop below, so old numbers must go first.
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);

    MeshFaceNeighbours neighbours;
    mesh_face_neighbours_build(mesh, &neighbours);
    std::vector<int32_t> seeds;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        if (mesh->faces[f].group != 0) continue;
        int32_t g = static_cast<int32_t>(seeds.size()) + 1;
        mesh_flood_face_group_with(mesh, neighbours, f, f, g);
        // Numbers the seed explicitly, so it has its group whatever the flood did with it.
        mesh->faces[f].group = g;
        seeds.push_back(f);
    }
    const int32_t groups = static_cast<int32_t>(seeds.size());
    if (group_count) *group_count = groups;
    // The trailing parentheses zero the records, which is what groups without a mapping are left
    // with.
    FaceGroupMapping *table = new FaceGroupMapping[static_cast<size_t>(groups) + 2]();

    std::vector<std::vector<int32_t>> members(static_cast<size_t>(groups) + 1);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        int32_t g = mesh->faces[f].group;
        // map_group indexes the vertex array with these corners unchecked, so faces with invalid
        // corners are kept out here.
        if (g >= 1 && g <= groups && mesh_face_corners_valid(mesh, mesh->faces[f])) members[g].push_back(f);
    }
    // Vertex marks end as a whole-mesh clear followed by the last mapped group's marks.
    bool cleared = false;
    std::vector<int32_t> marked, last_marked;
    for (int32_t g = 1; g <= groups; g++) {
        if (members[g].empty()) continue;
        Vec3 n = mesh->faces[seeds[g - 1]].normal;
        // The last member with a usable normal decides; degenerate faces have a normal near zero
        // and are passed over. The seed's normal remains only if no member has a usable one.
        for (int32_t f : members[g])
            if (geo::length(mesh->faces[f].normal) > 0.5f) n = mesh->faces[f].normal;
        if (!cleared) {
            for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
            cleared = true;
        }
        if (map_group(mesh, members[g], n, &table[g], &marked)) {
            // Marks return to 0 at once so that the next group's duplicate test starts fresh. The
            // swap remembers this group's vertices, whose marks are set again after the loop.
            for (int32_t i : last_marked) mesh->vertices[i].mark = 0;
            for (int32_t i : marked) mesh->vertices[i].mark = 0;
            last_marked.swap(marked);
        }
    }
    for (int32_t i : last_marked) mesh->vertices[i].mark = 1;
    return table;
}

void mesh_compute_frame_and_group_normals(Mesh *mesh) {
    mesh_compute_frame_normals(mesh);
    std::vector<int32_t> order;
    std::unordered_set<int32_t> seen;
    // insert reports true only for a number not seen before, so faces in groups 3, 1, 3, 2 give
    // the order 3, 1, 2.
    for (int32_t f = 0; f < mesh->face_count; f++)
        if (seen.insert(mesh->faces[f].group).second) order.push_back(mesh->faces[f].group);
    for (int32_t g : order) mesh_compute_normals(mesh, g);
}
