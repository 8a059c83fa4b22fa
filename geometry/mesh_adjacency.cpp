// Face neighbours, face-group floods, coplanar markers and the edge table.
#include "geometry/mesh_adjacency.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "base/log.h"
#include "geometry/geometry_vec.h"

namespace {

constexpr int kCornerFrom[3] = {0, 1, 2};
constexpr int kCornerTo[3] = {1, 2, 0};

// The key keeps direction: (1, 2) puts 1 in the high word and 2 in the low one, so (2, 1) gives
// another key. The casts through uint32_t stop a negative index from sign-extending over the high
// word.
uint64_t edge_key(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

bool face_in_range(const Mesh *mesh, int32_t f) { return f >= 0 && f < mesh->face_count; }

bool face_holds_directed(const MeshFace &face, int32_t a, int32_t b) {
    for (int e = 0; e < 3; e++)
        if (face.v[kCornerFrom[e]] == a && face.v[kCornerTo[e]] == b) return true;
    return false;
}

// Scans the faces upwards, so the first hit has the lowest number. The pair is looked up as b, a
// because two faces wound the same way run along their shared edge in opposite directions: across
// edge 0, face (0, 1, 2) matches (1, 0, 3) but not (0, 1, 3). edge must be 0 to 2 and is not
// checked.
int32_t find_neighbour(const Mesh *mesh, int32_t f, int edge) {
    if (!face_in_range(mesh, f)) return -1;
    const MeshFace &face = mesh->faces[f];
    int32_t a = face.v[kCornerFrom[edge]], b = face.v[kCornerTo[edge]];
    for (int32_t i = 0; i < mesh->face_count; i++)
        if (i != f && face_holds_directed(mesh->faces[i], b, a)) return i;
    return -1;
}

// The flood's per-face test against the reference face.
using FloodTest = bool (*)(const MeshFace &face, const MeshFace &reference);

bool face_group_test(const MeshFace &face, const MeshFace &reference) {
    if (geo::length(face.normal) < 0.1f) return true;  // a degenerate face joins any group
    return geo::dot(face.normal, reference.normal) > 1.0f - mesh_coincident_distance;
}

// Unlike face_group_test, this has no exemption for short normals: such a face must pass the dot
// test like the rest, at a tenth of the tolerance.
bool smooth_group_test(const MeshFace &face, const MeshFace &reference) {
    if (face.texture != reference.texture || face.lightmap_block != reference.lightmap_block ||
        face.attr != reference.attr)
        return false;
    return geo::dot(face.normal, reference.normal) > 1.0f - mesh_coincident_distance * 0.1f;
}

// Flood with an explicit stack: the set of faces reached does not depend on the
// visiting order, since each face is tested against the fixed reference only.
// Without a neighbour table the neighbours are searched face by face, which is
// cheap for the small regions most floods cover; a region that grows past
// kTableAfterFaces gets the table built once (into `own`) and uses it.
constexpr int32_t kTableAfterFaces = 64;

// The group written to a face doubles as its visited mark, so g must not be zero, or the loop
// would keep returning to the same faces. The start face is tested against r like the others; if
// it fails, nothing is marked.
void flood(Mesh *mesh, const MeshFaceNeighbours *nb, int32_t f, int32_t r, int32_t g, FloodTest test) {
    if (!face_in_range(mesh, f) || !face_in_range(mesh, r)) return;
    // A table of the wrong size is ignored and the flood falls back to searching. Only the size is
    // compared, so callers must rebuild a table when corner indices change under the same face
    // count.
    if (nb && nb->across.size() != static_cast<size_t>(mesh->face_count) * 3) nb = nullptr;
    MeshFaceNeighbours own;
    const MeshFace reference = mesh->faces[r];
    std::vector<int32_t> stack;
    stack.push_back(f);
    int32_t reached = 0;
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        MeshFace &face = mesh->faces[i];
        // Several neighbours may push one face before it is popped, so its group is checked again
        // here.
        if (face.group != 0 || !test(face, reference)) continue;
        face.group = g;
        // The count runs only while there is no table, and the 65th face reached triggers the
        // build. Until then each face costs up to three scans of the mesh.
        if (!nb && ++reached > kTableAfterFaces) {
            mesh_face_neighbours_build(mesh, &own);
            nb = &own;
        }
        for (int e = 2; e >= 0; e--) {
            int32_t n = nb ? nb->across[static_cast<size_t>(i) * 3 + e] : find_neighbour(mesh, i, e);
            if (n >= 0 && mesh->faces[n].group == 0) stack.push_back(n);
        }
    }
}

Vec3 corner_pos(const Mesh *mesh, const MeshFace &face, int k) {
    int32_t i = face.v[k];
    return (i >= 0 && i < mesh->vertex_count) ? mesh->vertices[i].pos : Vec3{0.0f, 0.0f, 0.0f};
}

// Cell key of a point in a grid of cell size `cell`; points whose cells cannot be
// represented share one key (they are still compared by distance).
struct CellKey {
    int64_t x, y, z;
    bool operator==(const CellKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellKeyHash {
    size_t operator()(const CellKey &k) const {
        uint64_t h = static_cast<uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<size_t>(h);
    }
};

// Rounding with floor keeps cells equally wide across zero: with cell 0.5, -0.1 lands in cell -1
// and 0.1 in cell 0. The negated range test also catches NaN, and the 4e18 limit leaves int64_t
// room for the one-cell steps of the neighbour search.
int64_t cell_of(float value, float cell) {
    double c = std::floor(static_cast<double>(value) / cell);
    if (!(c > -4e18 && c < 4e18)) return 0;
    return static_cast<int64_t>(c);
}

// rep[i]: the highest earlier representative closer than the weld epsilon, or i.
std::vector<int32_t> weld_representatives(const Mesh *mesh) {
    // Vertices that find a representative are not entered in the grid, so chains cannot form. With
    // an epsilon of 0.1 and points at x = 0, 0.08 and 0.16, the second joins the first, but the
    // third keeps its own index because it is 0.16 away from the first.
    int32_t n = mesh->vertex_count;
    std::vector<int32_t> rep(static_cast<size_t>(n));
    float eps = mesh_weld_epsilon;
    // A zero, negative or NaN epsilon cannot serve as a cell size, so each vertex then represents
    // itself.
    if (!(eps > 0.0f)) {
        for (int32_t i = 0; i < n; i++) rep[i] = i;
        return rep;
    }
    std::unordered_map<CellKey, std::vector<int32_t>, CellKeyHash> cells;
    for (int32_t i = 0; i < n; i++) {
        Vec3 p = mesh->vertices[i].pos;
        CellKey c = {cell_of(p.x, eps), cell_of(p.y, eps), cell_of(p.z, eps)};
        int32_t best = -1;
        // Cells are as wide as the epsilon, so a point closer than that lies at most one cell away
        // on each axis.
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                for (int dz = -1; dz <= 1; dz++) {
                    auto it = cells.find({c.x + dx, c.y + dy, c.z + dz});
                    if (it == cells.end()) continue;
                    for (int32_t j : it->second)
                        if (j > best && geo::distance(mesh->vertices[j].pos, p) < eps) best = j;
                }
        rep[i] = best >= 0 ? best : i;
        if (best < 0) cells[c].push_back(i);
    }
    return rep;
}

void set_face_radii(Mesh *mesh) {
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        Vec3 p[3] = {corner_pos(mesh, face, 0), corner_pos(mesh, face, 1), corner_pos(mesh, face, 2)};
        Vec3 c = geo::scale(geo::add(geo::add(p[0], p[1]), p[2]), 0.33333334f);
        float r = 0.0f;
        for (int k = 0; k < 3; k++) {
            float d = geo::distance(p[k], c);
            if (d > r) r = d;
        }
        face.radius = r;
    }
}

void release_edge_table(Mesh *mesh) {
    if (!mesh->edge_table) return;
    free(mesh->edge_table->entries);
    delete mesh->edge_table;
    mesh->edge_table = nullptr;
}

}  // namespace

int32_t mesh_find_edge_neighbour_01(const Mesh *mesh, int32_t f) { return find_neighbour(mesh, f, 0); }
int32_t mesh_find_edge_neighbour_12(const Mesh *mesh, int32_t f) { return find_neighbour(mesh, f, 1); }
int32_t mesh_find_edge_neighbour_20(const Mesh *mesh, int32_t f) { return find_neighbour(mesh, f, 2); }

// Gives the same answers as find_neighbour, but with one sort and a binary search per edge in
// place of a scan per edge. Edges without a partner keep the -1 from the initial fill.
void mesh_face_neighbours_build(const Mesh *mesh, MeshFaceNeighbours *out) {
    // Every directed edge with its face, sorted by edge then face: the faces
    // holding one directed edge form a run, lowest face first.
    struct Held {
        uint64_t key;
        int32_t face;
        bool operator<(const Held &o) const { return key != o.key ? key < o.key : face < o.face; }
    };
    size_t n = static_cast<size_t>(mesh->face_count > 0 ? mesh->face_count : 0);
    std::vector<Held> held;
    held.reserve(n * 3);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        for (int e = 0; e < 3; e++) held.push_back({edge_key(face.v[kCornerFrom[e]], face.v[kCornerTo[e]]), f});
    }
    std::sort(held.begin(), held.end());
    out->across.assign(n * 3, -1);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        for (int e = 0; e < 3; e++) {
            uint64_t reverse = edge_key(face.v[kCornerTo[e]], face.v[kCornerFrom[e]]);
            // INT32_MIN sorts below any face number, so the search lands on the start of the
            // reverse edge's run. The face itself can be in that run when a corner repeats: (4, 7,
            // 4) holds both 4-7 and 7-4.
            auto it = std::lower_bound(held.begin(), held.end(), Held{reverse, INT32_MIN});
            // The lowest holder other than f itself.
            while (it != held.end() && it->key == reverse && it->face == f) ++it;
            if (it != held.end() && it->key == reverse) out->across[static_cast<size_t>(f) * 3 + e] = it->face;
        }
    }
}

void mesh_flood_face_group_with(Mesh *mesh, const MeshFaceNeighbours &nb, int32_t f, int32_t r, int32_t g) {
    flood(mesh, &nb, f, r, g, face_group_test);
}

void mesh_flood_smooth_group_with(Mesh *mesh, const MeshFaceNeighbours &nb, int32_t f, int32_t r, int32_t g) {
    flood(mesh, &nb, f, r, g, smooth_group_test);
}

void mesh_flood_face_group(Mesh *mesh, int32_t f, int32_t r, int32_t g) {
    flood(mesh, nullptr, f, r, g, face_group_test);
}

void mesh_flood_smooth_group(Mesh *mesh, int32_t f, int32_t r, int32_t g) {
    flood(mesh, nullptr, f, r, g, smooth_group_test);
}

// The plane is held as the normal n and the offset d along it. With n = (0, 0, 1) and a first
// corner at z = 2, d is 2: a parallel face at z = 2 matches, while one facing the other way fails
// the direction test though it lies in the same plane. Face f takes g even if it already had a
// group.
void mesh_mark_coplanar_faces(Mesh *mesh, int32_t f, int32_t g) {
    if (!face_in_range(mesh, f)) return;
    Vec3 n = mesh->faces[f].normal;
    float d = geo::dot(n, corner_pos(mesh, mesh->faces[f], 0));
    for (int32_t i = 0; i < mesh->face_count; i++) {
        MeshFace &face = mesh->faces[i];
        if (i == f || face.group != 0) continue;
        float value;
        // A short normal gives no usable direction, so such a face is measured along n, through
        // its first corner alone.
        if (geo::length(face.normal) <= 0.5f) {
            value = geo::dot(n, corner_pos(mesh, face, 0));
        } else {
            if (geo::dot(face.normal, n) <= 0.999f) continue;
            value = geo::dot(face.normal, corner_pos(mesh, face, 0));
        }
        if (fabsf(d - value) < mesh_coincident_distance) face.group = g;
    }
    mesh->faces[f].group = g;
}

// Works like mesh_mark_coplanar_faces, but on part, without a special case for short normals and
// with the weld epsilon as offset tolerance. p must fit in int16_t.
void mesh_mark_coplanar_parts(Mesh *mesh, int32_t f, int32_t p) {
    if (!face_in_range(mesh, f)) return;
    Vec3 n = mesh->faces[f].normal;
    float d = geo::dot(n, corner_pos(mesh, mesh->faces[f], 0));
    for (int32_t i = 0; i < mesh->face_count; i++) {
        MeshFace &face = mesh->faces[i];
        if (i == f || face.part != 0) continue;
        if (!(geo::dot(face.normal, n) > 1.0f - mesh_coincident_distance)) continue;
        if (fabsf(d - geo::dot(face.normal, corner_pos(mesh, face, 0))) < mesh_weld_epsilon)
            face.part = static_cast<int16_t>(p);
    }
    mesh->faces[f].part = static_cast<int16_t>(p);
}

void mesh_build_edge_table(Mesh *mesh) {
    set_face_radii(mesh);
    release_edge_table(mesh);
    int32_t capacity = mesh->face_count * 3;
    EdgeTable *table = new EdgeTable();
    // At least one element is requested, because calloc may return null for a zero size and that
    // would be taken for lack of memory.
    table->entries = static_cast<EdgeEntry *>(calloc(static_cast<size_t>(capacity > 0 ? capacity : 1), sizeof(EdgeEntry)));
    table->count = 0;
    table->capacity = table->entries ? capacity : 0;
    mesh->edge_table = table;
    // On failure the mesh keeps an empty table of capacity 0. The radii are already updated, but
    // the nb flags hold their earlier values.
    if (!table->entries) {
        log_message("geometry", "mesh_build_edge_table: no memory for %d edges of \"%.*s\"", capacity, MESH_NAME_SIZE,
                    mesh->name);
        return;
    }
    std::vector<int32_t> rep = weld_representatives(mesh);
    auto rep_of = [&](int32_t v) { return (v >= 0 && v < mesh->vertex_count) ? rep[v] : v; };
    std::unordered_set<uint64_t> entered;  // directed pairs held by the table
    entered.reserve(static_cast<size_t>(capacity));
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        for (int e = 0; e < 3; e++) {
            int32_t a = rep_of(face.v[kCornerFrom[e]]), b = rep_of(face.v[kCornerTo[e]]);
            // An edge is skipped when its reverse is already entered, so the first face to reach a
            // shared edge supplies the entry. Faces (0, 1, 2) and (2, 1, 3) give 0-1, 1-2, 2-0,
            // 1-3 and 3-2; the second face's 2-1 is dropped.
            if (entered.count(edge_key(b, a))) continue;
            table->entries[table->count++] = EdgeEntry{a, b, 0.0f};
            entered.insert(edge_key(a, b));
        }
    }
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        for (int e = 0; e < 3; e++) {
            int32_t a = rep_of(face.v[kCornerFrom[e]]), b = rep_of(face.v[kCornerTo[e]]);
            // The flag is 1 where the table holds the edge in this face's own direction. For the
            // two faces above, the second gets 0, 1, 1.
            face.nb[e] = entered.count(edge_key(a, b)) ? 1 : 0;
        }
    }
}

int32_t mesh_edge_find(const EdgeEntry *entries, int32_t count, int32_t a, int32_t b) {
    if (!entries) return -1;
    for (int32_t i = 0; i < count; i++)
        if ((entries[i].a == a && entries[i].b == b) || (entries[i].a == b && entries[i].b == a)) return i;
    return -1;
}

// Small sets (the common case) search the pending edges directly; large ones
// through a map.
std::vector<MeshEdgePair> mesh_face_set_boundary(const Mesh *mesh, const std::vector<int32_t> &faces) {
    const size_t kSmallSetEdges = 48;
    if (faces.size() * 3 <= kSmallSetEdges) {
        std::vector<MeshEdgePair> pending;
        for (int32_t f : faces) {
            const MeshFace &face = mesh->faces[f];
            for (int e = 0; e < 3; e++) {
                MeshEdgePair edge = {face.v[kCornerFrom[e]], face.v[kCornerTo[e]]};
                // Searching from the front finds the earliest reverse edge. Faces (0, 1, 2) and
                // (2, 1, 3) leave 0-1, 2-0, 1-3 and 3-2: the edge 2-1 removes 1-2 and is not
                // stored itself.
                size_t i = 0;
                while (i < pending.size() && !(pending[i].from == edge.to && pending[i].to == edge.from)) i++;
                if (i < pending.size())
                    pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
                else
                    pending.push_back(edge);
            }
        }
        return pending;
    }
    // Cancelled edges are flagged, not removed, since the map holds positions in added that a
    // removal would shift. Positions are appended in rising order, so the front of each list is
    // the earliest pending edge.
    std::vector<MeshEdgePair> added;
    std::vector<bool> cancelled;
    std::unordered_map<uint64_t, std::vector<int32_t>> pending;  // rarely more than one edge per key
    for (int32_t f : faces) {
        const MeshFace &face = mesh->faces[f];
        for (int e = 0; e < 3; e++) {
            MeshEdgePair edge = {face.v[kCornerFrom[e]], face.v[kCornerTo[e]]};
            auto it = pending.find(edge_key(edge.to, edge.from));
            if (it != pending.end() && !it->second.empty()) {
                cancelled[static_cast<size_t>(it->second.front())] = true;
                it->second.erase(it->second.begin());
                continue;
            }
            pending[edge_key(edge.from, edge.to)].push_back(static_cast<int32_t>(added.size()));
            added.push_back(edge);
            cancelled.push_back(false);
        }
    }
    std::vector<MeshEdgePair> boundary;
    for (size_t i = 0; i < added.size(); i++)
        if (!cancelled[i]) boundary.push_back(added[i]);
    return boundary;
}
