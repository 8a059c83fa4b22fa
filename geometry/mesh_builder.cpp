// The mesh builder. Parts and neighbours are found with hashes and per-call
// tables instead of rescans, and the welded merge keeps a grid of the
// builder's vertices between calls, so pooling every static object of a level
// stays near linear.
#include "geometry/mesh_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_point_grid.h"
#include "geometry/mesh_weld.h"

// Grid of builder vertices 0 .. indexed - 1 for the welded merge. A builder
// reset (counts set to 0 by its user) or a new distance rebuilds it.
struct MeshBuilderIndex {
    // Distance the grid was built for. The welded merge compares it exactly with the one it is
    // called with, so alternating between two distances rebuilds the grid on each call.
    float cell;
    // Count of leading builder vertices already in the grid. The merge moves it up to vertex_count
    // before searching, so vertices added since the last merge are picked up then.
    int32_t indexed = 0;
    MeshPointGrid grid;
    explicit MeshBuilderIndex(float c) : cell(c), grid(c) {}
};

namespace {

// Shortest edge, in the units of the positions, from which a corner may give a face normal.
constexpr float kUsableLength = 0.001f;

// The counts are 64-bit so that neither the sums here nor a caller's 3 x face_count can overflow.
// Callers ask before the first write, which is why a refused append leaves the builder as it was.
// A null array also counts as no room.
bool fits(const MeshBuilder *builder, int64_t vertices, int64_t faces) {
    return builder->vertices && builder->faces && builder->vertex_count + vertices <= builder->vertex_capacity &&
           builder->face_count + faces <= builder->face_capacity;
}

void copy2(float *to, const float *from) { memcpy(to, from, 2 * sizeof(float)); }
void copy4(float *to, const float *from) { memcpy(to, from, 4 * sizeof(float)); }

// Appends other than the welded merge drop the merge's vertex grid, so a
// builder reset and refilled another way is indexed afresh.
void drop_index(MeshBuilder *builder) {
    delete builder->index;
    builder->index = nullptr;
}

// The caller has already checked room and corner indices. Both counts move only after the loops,
// so base_v and base_f stay valid as offsets throughout.
void append_mesh(MeshBuilder *builder, const Mesh *mesh, bool transformed) {
    drop_index(builder);
    const int32_t base_v = builder->vertex_count, base_f = builder->face_count;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const MeshVertex &from = mesh->vertices[i];
        MeshVertex &to = builder->vertices[base_v + i];
        // A slot may still hold data from before its user reset the counts, so it is cleared
        // rather than relied on to be zero.
        memset(&to, 0, sizeof to);
        to.pos = transformed ? from.tpos : from.pos;
        to.normal = transformed ? from.tnormal : from.normal;
        copy2(to.uv, from.uv);
        copy2(to.uv2, from.uv2);
        copy4(to.colour, from.colour);
        copy4(to.weights, from.weights);
        memcpy(to.bones, from.bones, sizeof to.bones);
    }
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &from = mesh->faces[f];
        MeshFace &to = builder->faces[base_f + f];
        memset(&to, 0, sizeof to);
        // With 100 vertices already in the builder, corners 0, 1, 2 of the mesh become 100, 101,
        // 102. The corner pointers vp stay null here until meshop_builder_link_faces is run.
        for (int k = 0; k < 3; k++) to.v[k] = from.v[k] + base_v;
        to.normal = transformed ? from.tnormal : from.normal;
        memcpy(to.uv, from.uv, sizeof to.uv);
        copy4(to.face_colour, from.face_colour);
        to.group = from.group;
        to.texture = from.texture;
        // An object-space append leaves these fields zero from the memset above.
        if (transformed) {
            to.texture2 = from.texture2;
            to.lightmap_block = from.lightmap_block;
            to.direction_block = from.direction_block;
            to.mode = from.mode;
            to.part = from.part;
        }
    }
    builder->face_count += mesh->face_count;
    builder->vertex_count += mesh->vertex_count;
}

// Appends the faces listed (one part) with their vertices, once each in
// vertex-index order; shift_uv moves u and v below their integer cell.
void append_part(MeshBuilder *builder, Mesh *mesh, const std::vector<int32_t> &faces, bool shift_uv,
                 std::vector<int32_t> *new_index) {
    // Expects the vertex marks of the mesh to be 0 on entry and leaves them 0 again, so it can be
    // called part after part.
    drop_index(builder);
    std::vector<int32_t> used;
    float min_u = 10000000.0f, min_v = 10000000.0f;
    for (int32_t f : faces)
        for (int k = 0; k < 3; k++) {
            int32_t i = mesh->faces[f].v[k];
            MeshVertex &v = mesh->vertices[i];
            // The mark lets a vertex shared by several faces of the part into the list once.
            if (v.mark == 0) {
                v.mark = 1;
                used.push_back(i);
            }
            min_u = fminf(min_u, v.uv[0]);
            min_v = fminf(min_v, v.uv[1]);
        }
    // The faces met the vertices in corner order; sorting brings back the mesh's own vertex order.
    std::sort(used.begin(), used.end());
    // A smallest u of 2.3 gives du = 3, so that corner ends at -0.7. A smallest u of -1.5 gives du
    // = 0 and stays put, since truncf rounds towards zero.
    float du = truncf(min_u) + 1.0f, dv = truncf(min_v) + 1.0f;
    for (int32_t i : used) {
        const MeshVertex &from = mesh->vertices[i];
        MeshVertex &to = builder->vertices[builder->vertex_count];
        memset(&to, 0, sizeof to);
        to.pos = from.pos;
        to.normal = from.normal;
        copy2(to.uv, from.uv);
        if (shift_uv) {
            to.uv[0] -= du;
            to.uv[1] -= dv;
        }
        copy2(to.uv2, from.uv2);
        copy4(to.colour, from.colour);
        (*new_index)[i] = builder->vertex_count++;
    }
    for (int32_t f : faces) {
        MeshFace &to = builder->faces[builder->face_count++];
        // The whole record is copied, part number included, so callers set the part before they
        // call. The corner indices and pointers still refer to the mesh at this point and are
        // replaced below. Entries of new_index left from an earlier part do no harm, because each
        // corner used here was rewritten in the loop above.
        to = mesh->faces[f];
        for (int k = 0; k < 3; k++) {
            to.v[k] = (*new_index)[mesh->faces[f].v[k]];
            to.vp[k] = &builder->vertices[to.v[k]];
        }
    }
    // Clears just the marks that were set, so the cost follows the size of the part and not of the
    // mesh.
    for (int32_t i : used) mesh->vertices[i].mark = 0;
}

// For p0 = (0,0,0), p1 = (1,0,0), p2 = (0,1,0) the normal is (0,0,-1): the second edge comes first
// in the cross product. The output is written on success only.
bool usable_normal(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 *out) {
    Vec3 e1 = geo::sub(p1, p0), e2 = geo::sub(p2, p0);
    if (geo::length(e1) < kUsableLength || geo::length(e2) < kUsableLength) return false;
    Vec3 n = geo::cross(e2, e1);
    float l = geo::length(n);
    // Written as a negated test so that a NaN length is refused along with zero, as happens when
    // the edges are parallel.
    if (!(l > 0.0f)) return false;
    n = geo::scale(n, 1.0f / l);
    if (geo::length(n) < kUsableLength) return false;
    *out = n;
    return true;
}

// Callers pass the corners in reverse, because a neighbour wound the same way runs along the
// shared edge in the opposite direction. For face (5,6,7) and its edge 0-1 the search is for 6
// followed by 5, which face (6,5,9) has. It scans the faces from index 0 and needs no neighbour
// table.
int32_t find_edge_neighbour(const MeshBuilder *builder, int32_t a, int from_corner, int to_corner) {
    if (a < 0 || a >= builder->face_count) return -1;
    int32_t x = builder->faces[a].v[from_corner], y = builder->faces[a].v[to_corner];
    for (int32_t f = 0; f < builder->face_count; f++) {
        if (f == a) continue;
        const int32_t *v = builder->faces[f].v;
        for (int k = 0; k < 3; k++)
            if (v[k] == x && v[(k + 1) % 3] == y) return f;
    }
    return -1;
}

// Directed key: 1 to 2 and 2 to 1 differ. The cast through uint32_t keeps a negative b from
// spreading its sign bits over the half that holds a.
uint64_t edge_key(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Keeps both copies of a link in step. Face 40000 goes into the 32-bit table as it is, but into nb
// as -1, so a reader of nb alone sees an open edge there.
void set_link(MeshBuilder *builder, int32_t f, int e, int32_t value) {
    builder->neighbours[static_cast<size_t>(f) * 3 + e] = value;
    builder->faces[f].nb[e] = value >= -2 && value <= INT16_MAX ? static_cast<int16_t>(value) : -1;
}

}  // namespace

void meshop_builder_init(int32_t vertex_capacity, MeshBuilder *builder, int32_t face_capacity) {
    if (vertex_capacity < 0) vertex_capacity = 0;
    if (face_capacity < 0) face_capacity = 0;
    *builder = MeshBuilder{};
    // The extra element keeps the array real even at capacity 0, and the trailing () zeroes it. If
    // the allocation fails the pointer is null and the capacity below becomes 0, so later appends
    // are refused.
    builder->vertices = new (std::nothrow) MeshVertex[static_cast<size_t>(vertex_capacity) + 1]();
    builder->faces = new (std::nothrow) MeshFace[static_cast<size_t>(face_capacity) + 1]();
    builder->vertex_capacity = builder->vertices ? vertex_capacity : 0;
    builder->face_capacity = builder->faces ? face_capacity : 0;
}

void meshop_builder_init_large(MeshBuilder *builder) {
    meshop_builder_init(MESH_BUILDER_LARGE_VERTICES, builder, MESH_BUILDER_LARGE_FACES);
}

// The reset to an empty builder nulls the pointers, so a second call has nothing left to delete.
void meshop_builder_free(MeshBuilder *builder) {
    delete[] builder->vertices;
    delete[] builder->faces;
    delete[] builder->neighbours;
    delete builder->index;
    *builder = MeshBuilder{};
}

void meshop_builder_link_faces(MeshBuilder *builder) {
    for (int32_t f = 0; f < builder->face_count; f++)
        for (int k = 0; k < 3; k++) {
            int32_t v = builder->faces[f].v[k];
            // An index outside the builder's vertices gives a null pointer instead of one past the
            // array.
            builder->faces[f].vp[k] = v >= 0 && v < builder->vertex_count ? &builder->vertices[v] : nullptr;
        }
}

bool meshop_builder_append_transformed(MeshBuilder *builder, const Mesh *mesh) {
    if (!fits(builder, mesh->vertex_count, mesh->face_count) || !mesh_corners_valid(mesh)) return false;
    append_mesh(builder, mesh, true);
    return true;
}

bool meshop_builder_append(MeshBuilder *builder, const Mesh *mesh) {
    if (!fits(builder, mesh->vertex_count, mesh->face_count) || !mesh_corners_valid(mesh)) return false;
    append_mesh(builder, mesh, false);
    return true;
}

bool meshop_split_parts_into_builder(MeshBuilder *builder, Mesh *mesh) {
    // Three vertices per face is the upper bound, reached when no face repeats a corner.
    if (!fits(builder, 3ll * mesh->face_count, mesh->face_count) || !mesh_corners_valid(mesh)) return false;
    // append_part takes a nonzero mark as already listed and would leave that vertex out, so marks
    // from earlier use are cleared first.
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
    std::vector<int32_t> new_index(static_cast<size_t>(mesh->vertex_count), -1);
    std::vector<int32_t> one(1);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        mesh->faces[f].part = static_cast<int16_t>(f + 1);
        one[0] = f;
        append_part(builder, mesh, one, true, &new_index);
    }
    return true;
}

// Works greedily: the first face still open defines a plane, the open faces close to that plane
// join it, and the others wait for the next round in their original order. Membership is measured
// against the seed face, not between members, so the result depends on face order.
int32_t meshop_split_parts(MeshBuilder *builder, Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) return -1;
    // Planes first, so that a builder too small for all of them gets none.
    std::vector<std::vector<int32_t>> parts;
    std::vector<int32_t> open, rest;
    for (int32_t f = 0; f < mesh->face_count; f++) open.push_back(f);
    while (!open.empty()) {
        int32_t seed = open.front();
        const MeshFace &s = mesh->faces[seed];
        Vec3 n = s.normal;
        float d = geo::dot(n, mesh->vertices[s.v[0]].pos);
        std::vector<int32_t> members;
        rest.clear();
        for (int32_t f : open) {
            const MeshFace &face = mesh->faces[f];
            // The seed is taken without a test. With a zero normal it would fail its own
            // comparison, stay open, and the loop would not end.
            bool in_plane = f == seed || (geo::dot(face.normal, n) > 1.0f - mesh_coincident_distance &&
                                          fabsf(d - geo::dot(face.normal, mesh->vertices[face.v[0]].pos)) <
                                              mesh_weld_epsilon);
            (in_plane ? members : rest).push_back(f);
        }
        open.swap(rest);
        parts.push_back(std::move(members));
    }
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
    int64_t vertices_needed = 0;
    // Holds the number (r + 1) of the last part that counted the vertex, which saves clearing the
    // table for each part. A vertex lying in several planes is counted once per plane, as
    // append_part copies it once per part: a cube of 8 shared vertices needs 6 x 4 = 24.
    std::vector<int32_t> seen(static_cast<size_t>(mesh->vertex_count), 0);
    for (size_t r = 0; r < parts.size(); r++)
        for (int32_t f : parts[r])
            for (int k = 0; k < 3; k++) {
                int32_t v = mesh->faces[f].v[k];
                if (seen[v] == static_cast<int32_t>(r) + 1) continue;
                seen[v] = static_cast<int32_t>(r) + 1;
                vertices_needed++;
            }
    if (!fits(builder, vertices_needed, mesh->face_count)) return -1;
    std::vector<int32_t> new_index(static_cast<size_t>(mesh->vertex_count), -1);
    for (size_t r = 0; r < parts.size(); r++) {
        // Must come before append_part, which copies the part number along with the face.
        for (int32_t f : parts[r]) mesh->faces[f].part = static_cast<int16_t>(r + 1);
        append_part(builder, mesh, parts[r], false, &new_index);
    }
    return 0;
}

bool meshop_builder_merge_welded(Mesh *mesh, MeshBuilder *builder, float distance) {
    if (!builder->vertices || !builder->faces || !mesh_corners_valid(mesh)) return false;
    mesh_free_frames(mesh);
    Mesh *welded = mesh_weld_by_distance(mesh, distance / mesh_weld_epsilon);
    // The matching and the copies below read tpos and tnormal, so the transform has to be applied
    // first.
    mesh_apply_own_transform(welded);
    // Asks for room as if no vertex were shared and no face dropped, so a merge may be refused
    // although its final result would have fitted.
    if (!fits(builder, welded->vertex_count, welded->face_count)) {
        mesh_destroy(welded);
        return false;
    }
    // The grid of builder vertices follows the builder between calls.
    MeshBuilderIndex *&index = builder->index;
    // Keeps the cell size above zero. With a distance of 0 or less no vertex matches, since the
    // test below is a strict less-than.
    float cell = distance > 0.0f ? distance : 1e-6f;
    // More indexed vertices than the builder holds means that the counts were reset, so the grid
    // describes vertices that are gone.
    if (!index || index->cell != cell || index->indexed > builder->vertex_count) {
        delete index;
        index = new MeshBuilderIndex(cell);
    }
    for (; index->indexed < builder->vertex_count; index->indexed++)
        index->grid.add(builder->vertices[index->indexed].pos, index->indexed);

    // Matches are found before anything is appended, so vertices of this mesh are joined to
    // earlier builder vertices and not to each other.
    std::vector<int32_t> match(static_cast<size_t>(welded->vertex_count), -1);
    for (int32_t i = 0; i < welded->vertex_count; i++) {
        Vec3 p = welded->vertices[i].tpos;
        int32_t last = -1;
        // The highest index in range wins, not the nearest vertex: if vertices 4 and 9 both lie
        // within distance, 9 is taken. This makes the result independent of the order in which the
        // grid visits its points.
        index->grid.near(p, [&](int32_t k) {
            if (k > last && geo::distance(builder->vertices[k].pos, p) < distance) last = k;
        });
        match[i] = last;
    }
    std::vector<int32_t> new_index(static_cast<size_t>(welded->vertex_count), -1);
    for (int32_t i = 0; i < welded->vertex_count; i++) {
        if (match[i] >= 0) continue;
        const MeshVertex &from = welded->vertices[i];
        MeshVertex &to = builder->vertices[builder->vertex_count];
        memset(&to, 0, sizeof to);
        to.pos = from.tpos;
        to.normal = from.tnormal;
        copy2(to.uv, from.uv);
        copy2(to.uv2, from.uv2);
        copy4(to.colour, from.colour);
        new_index[i] = builder->vertex_count++;
    }
    // A rejected face does not raise this count, so the next one reuses its slot; hence the memset
    // for each face. Vertices appended above stay even when the faces using them are dropped.
    int32_t accepted = 0;
    for (int32_t f = 0; f < welded->face_count; f++) {
        const MeshFace &from = welded->faces[f];
        MeshFace &to = builder->faces[builder->face_count + accepted];
        memset(&to, 0, sizeof to);
        for (int k = 0; k < 3; k++) {
            int32_t v = from.v[k];
            to.v[k] = match[v] >= 0 ? match[v] : new_index[v];
        }
        // Two corners were joined to the same vertex, so the face has collapsed to an edge or a
        // point.
        if (to.v[0] == to.v[1] || to.v[1] == to.v[2] || to.v[0] == to.v[2]) continue;
        if (!meshop_face_normal_from_positions(builder->vertices, &to)) continue;
        // The normal computed from the joined positions serves for this test only: pointing
        // against the original one, it shows that moving the corners turned the face over. A kept
        // face then gets its original normal back.
        if (geo::dot(to.normal, from.tnormal) < 0.0f) continue;
        to.normal = from.tnormal;
        to.group = 0;
        to.texture = from.texture;
        copy4(to.face_colour, from.face_colour);
        accepted++;
    }
    builder->face_count += accepted;
    mesh_destroy(welded);
    return true;
}

Mesh *meshop_builder_to_mesh(const MeshBuilder *builder) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, builder->vertex_count, builder->face_count);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const MeshVertex &from = builder->vertices[i];
        MeshVertex &to = mesh->vertices[i];
        mesh_vertex_copy_surface(&to, &from);
        memcpy(to.bones, from.bones, sizeof to.bones);
        copy4(to.weights, from.weights);
    }
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &from = builder->faces[f];
        MeshFace &to = mesh->faces[f];
        memcpy(to.v, from.v, sizeof to.v);
        mesh_face_copy_surface(&to, &from);
        to.part = from.part;
    }
    // The positions are taken over as stored, so the new mesh gets a zero placement.
    mesh->position = {};
    mesh->angles = {};
    mesh_link_faces(mesh);
    return mesh;
}

int32_t meshop_find_edge_neighbour_01(const MeshBuilder *builder, int32_t a) {
    return find_edge_neighbour(builder, a, 1, 0);
}
int32_t meshop_find_edge_neighbour_12(const MeshBuilder *builder, int32_t a) {
    return find_edge_neighbour(builder, a, 2, 1);
}
int32_t meshop_find_edge_neighbour_20(const MeshBuilder *builder, int32_t a) {
    return find_edge_neighbour(builder, a, 0, 2);
}

void meshop_link_neighbours(MeshBuilder *builder) {
    delete[] builder->neighbours;
    // Made anew on each call and sized by capacity rather than by the present face count. Faces
    // appended later have no valid entries until this is run again.
    builder->neighbours = new int32_t[static_cast<size_t>(builder->face_capacity) * 3 + 1];
    const int32_t count = builder->face_count;
    // -2 means not yet looked at, as opposed to -1, looked at and nothing found. The pairing loop
    // below relies on the difference to skip edges already linked from the other side.
    for (int32_t f = 0; f < count; f++)
        for (int e = 0; e < 3; e++) set_link(builder, f, e, -2);
    // Faces holding each directed edge, in index order.
    std::unordered_map<uint64_t, std::vector<std::pair<int32_t, int8_t>>> holders;
    holders.reserve(static_cast<size_t>(count) * 3);
    for (int32_t f = 0; f < count; f++)
        for (int e = 0; e < 3; e++) {
            const int32_t *v = builder->faces[f].v;
            holders[edge_key(v[e], v[(e + 1) % 3])].push_back({f, static_cast<int8_t>(e)});
        }
    for (int32_t a = 0; a < count; a++)
        for (int e = 0; e < 3; e++) {
            if (builder->neighbours[static_cast<size_t>(a) * 3 + e] != -2) continue;
            const int32_t *v = builder->faces[a].v;
            // Looks up the edge in reverse direction, the way a neighbour of the same winding
            // holds it.
            auto it = holders.find(edge_key(v[(e + 1) % 3], v[e]));
            int32_t found = -1, found_edge = 0;
            if (it != holders.end())
                for (const auto &h : it->second) {
                    if (h.first == a) continue;
                    // The holders are in face order, so the first face other than a is the lowest;
                    // the loop goes on only while entries belong to that same face.
                    if (found >= 0 && h.first != found) break;
                    found = h.first;
                    found_edge = h.second;  // the last matching edge of that face
                }
            set_link(builder, a, e, found);
            // Links the other side at once, replacing what stood there. If face 0 holds 1 to 2
            // while faces 3 and 7 hold 2 to 1, face 0 is first linked to 3 and then, at 7's turn,
            // to 7.
            if (found >= 0) set_link(builder, found, found_edge, a);
        }
}

// Uses its own stack instead of recursion, so a large region cannot exhaust the call stack. g must
// not be 0: group 0 marks a face as unvisited, and two neighbours would push each other without
// end.
void meshop_flood_coplanar(MeshBuilder *builder, int32_t f, int32_t ref, int32_t g) {
    if (f < 0 || f >= builder->face_count || ref < 0 || ref >= builder->face_count) return;
    // Each face is compared with this one normal and not with the face it was reached from, so
    // small turns cannot add up along a curved surface.
    const Vec3 n = builder->faces[ref].normal;
    const bool linked = builder->neighbours != nullptr;
    std::vector<int32_t> stack = {f};
    while (!stack.empty()) {
        int32_t i = stack.back();
        stack.pop_back();
        MeshFace &face = builder->faces[i];
        if (face.group != 0) continue;
        if (!(geo::dot(face.normal, n) > 1.0f - mesh_coincident_distance)) continue;
        face.group = g;
        // Pushed in reverse so that the neighbour across edge 0 is popped first.
        for (int e = 2; e >= 0; e--) {
            // Without the table the 16-bit links are followed, and the flood stops where an index
            // did not fit in them.
            int32_t next = linked ? builder->neighbours[static_cast<size_t>(i) * 3 + e] : face.nb[e];
            if (next >= 0 && next < builder->face_count) stack.push_back(next);
        }
    }
}

// Each corner is tried as the base because one short edge spoils just the two corners it joins. If
// corners 0 and 1 are 0.0005 apart, bases 0 and 1 fail and base 2, with its two long edges, gives
// the normal. Going round cyclically keeps the facing the same for each base.
bool meshop_face_normal_from_positions(const MeshVertex *vertices, MeshFace *face) {
    for (int base = 0; base < 3; base++) {
        Vec3 p0 = vertices[face->v[base]].pos, p1 = vertices[face->v[(base + 1) % 3]].pos,
             p2 = vertices[face->v[(base + 2) % 3]].pos;
        Vec3 n;
        if (usable_normal(p0, p1, p2, &n)) {
            face->normal = n;
            return true;
        }
    }
    return false;
}
