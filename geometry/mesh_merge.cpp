// Coplanar merge. Regions are flooded in seed order first and their faces
// bucketed, so each region costs its own size; the boundary edges of a region
// are cancelled and followed through hash tables rather than scans. The
// results are those of scanning the work set in order: the first pending edge
// still wins every search.
#include "geometry/mesh_merge.h"

#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_adjacency.h"
#include "geometry/mesh_contour.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_triangulate.h"

namespace {

// Longest a contour walk may run; an outline that does not close ends there.
constexpr int kWalkSteps = 250;

// Boundary edges of one region with an index by first vertex for the walk.
struct BoundaryEdges {
    struct Entry {
        int32_t from, to;
        bool used;
    };
    std::vector<Entry> entries;
    std::unordered_map<int32_t, std::vector<int32_t>> by_start;  // positions per first vertex

    void set(const std::vector<MeshEdgePair> &boundary) {
        entries.clear();
        by_start.clear();
        for (const MeshEdgePair &e : boundary) {
            by_start[e.from].push_back(static_cast<int32_t>(entries.size()));
            entries.push_back({e.from, e.to, false});
        }
    }

    // First unused edge that starts at vertex v, or -1.
    int32_t next_from(int32_t v) const {
        auto it = by_start.find(v);
        if (it == by_start.end()) return -1;
        for (int32_t k : it->second)
            if (!entries[k].used) return k;
        return -1;
    }
};

// Walks the pending edges into closed loops (at most 251 points each).
void walk_contours(BoundaryEdges *edges, List<Contour> *contours) {
    size_t scan = 0;
    for (;;) {
        while (scan < edges->entries.size() && edges->entries[scan].used) scan++;
        if (scan >= edges->entries.size()) return;
        int32_t u = static_cast<int32_t>(scan);
        auto &entries = edges->entries;
        Contour *contour = list_of_lists_append(contours);
        intlist_append(&contour->indices, entries[u].from);
        entries[u].used = true;
        int32_t found = edges->next_from(entries[u].to);
        entries[u].used = false;
        for (int step = 0; step < kWalkSteps && found >= 0 && found != u; step++) {
            entries[found].used = true;
            intlist_append(&contour->indices, entries[found].from);
            found = edges->next_from(entries[found].to);
        }
        entries[u].used = true;
    }
}

// Cleans each contour; drops those without three non-redundant points. The
// contours keep their collinear points so the new triangles still meet the
// vertices of neighbouring regions.
void clean_contours(List<Contour> *contours, const MeshVertex *vertices) {
    int32_t index = 0;
    for (ListNode<Contour> *node = contours->first; node;) {
        ListNode<Contour> *next = node->next;
        mesh_contour_remove_spikes(&node->value.indices, vertices);
        IntList copy;
        for (IntListNode *n = node->value.indices.first; n; n = n->next) intlist_append(&copy, n->value);
        mesh_contour_remove_redundant(&copy, vertices);
        bool keep = copy.count >= 3;
        intlist_clear(&copy);
        if (keep)
            index++;
        else
            list_of_lists_remove_at(index, contours);
        node = next;
    }
}

int32_t capped(int64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

int32_t contour_entries(const List<Contour> *contours) {
    int32_t n = 0;
    for (const ListNode<Contour> *node = contours->first; node; node = node->next) n += node->value.indices.count;
    return n;
}

}  // namespace

Mesh *mesh_merge_coplanar(Mesh *mesh) {
    mesh_apply_own_transform(mesh);
    const int32_t face_count = mesh->face_count;
    for (int32_t f = 0; f < face_count; f++) mesh->faces[f].group = 0;

    // Regions in seed order: a region never changes another's faces, so all
    // floods can run first.
    MeshFaceNeighbours neighbours;
    mesh_face_neighbours_build(mesh, &neighbours);
    std::vector<int32_t> seeds;
    for (int32_t f = 0; f < face_count; f++) {
        MeshFace &face = mesh->faces[f];
        if (face.group != 0 || !(geo::length(face.normal) > 0.5f)) continue;
        int32_t g = static_cast<int32_t>(seeds.size()) + 1;
        mesh_flood_face_group_with(mesh, neighbours, f, f, g);
        face.group = g;
        seeds.push_back(f);
    }
    const int32_t groups = static_cast<int32_t>(seeds.size());
    std::vector<int32_t> first(static_cast<size_t>(groups) + 2, 0), members;
    for (int32_t f = 0; f < face_count; f++) {
        int32_t g = mesh->faces[f].group;
        if (g >= 1 && g <= groups) first[g + 1]++;
    }
    for (int32_t g = 1; g <= groups; g++) first[g + 1] += first[g];
    members.resize(static_cast<size_t>(first[groups + 1]));
    {
        std::vector<int32_t> fill(first.begin(), first.end());
        for (int32_t f = 0; f < face_count; f++) {
            int32_t g = mesh->faces[f].group;
            if (g >= 1 && g <= groups) members[fill[g]++] = f;
        }
    }

    // The output never holds more than 16 copies per source vertex and 16
    // triangles per source face; it grows as regions need room.
    const int32_t vertex_limit = capped(16ll * mesh->vertex_count), face_limit = capped(16ll * face_count);
    std::vector<MeshVertex> out_vertices;
    std::vector<CsgFace> out_faces;
    int32_t vertex_total = 0, face_total = 0;
    BoundaryEdges edges;
    std::vector<int32_t> region;
    List<Contour> contours;
    for (int32_t g = 1; g <= groups; g++) {
        const MeshFace &seed = mesh->faces[seeds[g - 1]];
        Vec3 normal = seed.normal;
        region.clear();
        for (int32_t m = first[g]; m < first[g + 1]; m++) {
            const MeshFace &face = mesh->faces[members[m]];
            if (!mesh_face_corners_valid(mesh, face)) continue;
            if (geo::length(face.normal) > 0.5f) normal = face.normal;
            region.push_back(members[m]);
        }
        edges.set(mesh_face_set_boundary(mesh, region));
        walk_contours(&edges, &contours);
        clean_contours(&contours, mesh->vertices);
        if (contours.count == 0) continue;
        int32_t entries = contour_entries(&contours);
        // A loop of n points with h bridged holes gives n + 2h - 2 triangles.
        int32_t need_vertices = entries, need_faces = entries + 2 * contours.count;
        int32_t room_v = vertex_limit - vertex_total, room_f = face_limit - face_total;
        if (need_vertices > room_v) need_vertices = room_v;
        if (need_faces > room_f) need_faces = room_f;
        out_vertices.resize(static_cast<size_t>(vertex_total) + static_cast<size_t>(need_vertices));
        out_faces.resize(static_cast<size_t>(face_total) + static_cast<size_t>(need_faces));
        TriangulationOutput out;
        out.vertices = out_vertices.data();
        out.vertex_capacity = static_cast<int32_t>(out_vertices.size());
        out.vertex_count = vertex_total;
        out.faces = out_faces.data();
        out.face_capacity = static_cast<int32_t>(out_faces.size());
        out.face_count = face_total;
        mesh_triangulate_contours(mesh->vertices, &contours, normal, &out, seed.texture, seed.lightmap_block,
                                  seed.mode);
        vertex_total = out.vertex_count;
        face_total = out.face_count;
    }
    list_of_lists_clear(&contours);

    Mesh *result = mesh_new();
    mesh_alloc(result, vertex_total, face_total);
    for (int32_t i = 0; i < vertex_total; i++) {
        MeshVertex &v = result->vertices[i];
        v.pos = out_vertices[i].pos;
        memcpy(v.uv, out_vertices[i].uv, sizeof v.uv);
        memcpy(v.uv2, out_vertices[i].uv2, sizeof v.uv2);
    }
    for (int32_t f = 0; f < face_total; f++) {
        MeshFace &face = result->faces[f];
        const CsgFace &t = out_faces[f];
        for (int k = 0; k < 3; k++) face.v[k] = t.v[k];
        face.texture = static_cast<int16_t>(t.texture);
        face.lightmap_block = t.lightmap_block;
        face.mode = t.mode;
        face.group = 0;
    }
    mesh_copy_placement(result, mesh);
    mesh_link_faces(result);
    mesh_compute_normals(result, -1);
    return result;
}
