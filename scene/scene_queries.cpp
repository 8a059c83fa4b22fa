// Point and segment queries of the scene.
#include "scene/scene_queries.h"

#include <cfloat>

#include "geometry/bsp_volume.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_contact.h"
#include "scene/plant_records.h"
#include "scene/scene_record.h"

namespace {

// Answers where a point stands in the scene and whether the sun reaches it, using boxes, mesh
// probes, clipping volumes and plant shadow maps. The zone lookups scan the first set in index
// order and fall back from strict box tests to looser ones. The sunlight test takes its answer
// from the shadow grid when there is one, and otherwise goes through the sun volume to the plants,
// whose map test starts with the box test and so with the quadrilateral test. Probes leave their
// result in the mesh's hit point and the projection leaves its foot in the scene record, so
// callers must read either before the next query overwrites it.
constexpr float FAR_DISTANCE = 10000000.0f;
constexpr float NO_HIT = 10000.0f;
constexpr float HIT_REACH = 1000.0f;

Vec3 vec(const float p[3]) { return {p[0], p[1], p[2]}; }
bool is_zone(const Mesh *m) { return m->kind == MESH_KIND_ZONE; }
// Clamps the count to the array size, so the loops below cannot index past `first_set`.
int32_t first_count(const SceneRecord *s) { return s->first_count < SCENE_MAX_OBJECTS ? s->first_count : SCENE_MAX_OBJECTS; }

// A value exactly on a bound is outside, and so is NaN. An inverted box, as a mesh without
// vertices gets, therefore holds no point.
bool strictly_between(float v, float lo, float hi) { return v > lo && v < hi; }

// The object whose position is nearest to p, counting only distances below
// 10,000,000.
int32_t nearest_by_position(const SceneRecord *s, Vec3 p) {
    int32_t best = -1;
    float best_distance = FAR_DISTANCE;
    for (int32_t i = 0; i < first_count(s); i++) {
        const Mesh *m = s->first_set[i];
        if (!m) continue;
        float d = geo::distance(m->position, p);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Distance from p to the first crossing of mesh m by the segment p-t found
// beyond p, or 10,000 when there is none.
float probe_distance(Mesh *m, Vec3 p, Vec3 t) {
    float p0[3] = {p.x, p.y, p.z}, p1[3] = {t.x, t.y, t.z};
    // A miss returns 10,000, above HIT_REACH, so the caller's one comparison with 1,000 rejects
    // misses and distant hits alike.
    if (!mesh_segment_hit(m, p0, p1, p0)) return NO_HIT;
    return geo::distance(m->hit_point, p);
}

// The highest room floor under the point (pass A).
int32_t room_under_point(const SceneRecord *s, Vec3 p) {
    int32_t best = -1;
    float best_top = -100000.0f;
    for (int32_t i = 0; i < first_count(s); i++) {
        const Mesh *m = s->first_set[i];
        if (!m || is_zone(m) || s->object_skeleton[i]) continue;
        const float *b = m->box;
        // The lowest-valued 5% of the y range does not count: a box with y from 0 to 4 accepts
        // only y above 0.2 and below 4. Among the boxes that hold the point the largest b[3] wins,
        // and a tie keeps the lower index.
        if (strictly_between(p.x, b[0], b[1]) && strictly_between(p.z, b[4], b[5]) &&
            strictly_between(p.y, b[2] + 0.05f * (b[3] - b[2]), b[3]) && b[3] > best_top) {
            best_top = b[3];
            best = i;
        }
    }
    return best;
}

// The zone around the point whose position is nearest (pass B).
int32_t zone_around_point(const SceneRecord *s, Vec3 p) {
    int32_t best = -1;
    float best_distance = FLT_MAX;
    for (int32_t i = 0; i < first_count(s); i++) {
        const Mesh *m = s->first_set[i];
        if (!m || !is_zone(m) || s->object_skeleton[i]) continue;
        const float *b = m->box;
        // Widens the box on every side, so an x range of 0 to 10 accepts points between -2.5 and
        // 12.5. Neighbouring zones can then both claim a point, which the distance comparison
        // below settles.
        const float g = 2.5f;
        if (!strictly_between(p.x, b[0] - g, b[1] + g) || !strictly_between(p.y, b[2] - g, b[3] + g) ||
            !strictly_between(p.z, b[4] - g, b[5] + g))
            continue;
        float d = geo::distance(m->position, p);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Both a room and a zone claim the point: the zone wins only when a probe
// toward the nearer object's position crosses the zone's mesh before the
// room's. When the direct probe misses either mesh, eight targets around the
// nearer object's box are tried.
int32_t arbitrate(SceneRecord *s, Vec3 p, int32_t a, int32_t b) {
    Mesh *ma = s->first_set[a], *mb = s->first_set[b];
    Mesh *u = geo::distance(ma->position, p) < geo::distance(mb->position, p) ? ma : mb;
    Vec3 t = u->position;
    float v = probe_distance(ma, p, t), w = probe_distance(mb, p, t);
    // With both meshes hit within reach the direct probe is final either way. Room at 6 and zone
    // at 4 gives the zone; equal distances give the room.
    if (v <= HIT_REACH && w <= HIT_REACH) return v > w ? b : a;
    const float *box = u->box;
    // Aims 85% of the way from the object's own position to the box bound, which keeps the target
    // off the face itself: bound 10 and position 4 give 8.5 + 0.6 = 9.1.
    auto towards = [](float bound, float own) { return 0.85f * bound + 0.15f * own; };
    float lo_x = towards(box[0], t.x), hi_x = towards(box[1], t.x);
    float lo_z = towards(box[4], t.z), hi_z = towards(box[5], t.z);
    const Vec3 targets[8] = {
        {lo_x, t.y, lo_z}, {hi_x, t.y, lo_z}, {lo_x, t.y, hi_z}, {hi_x, t.y, hi_z},
        {lo_x, t.y, t.z},  {hi_x, t.y, t.z},  {t.x, t.y, lo_z},  {t.x, t.y, hi_z},
    };
    // Unlike the direct probe, a target where the room is crossed first does not end the search.
    // One target that favours the zone is enough, and the room wins only after all eight fail to.
    for (const Vec3 &target : targets) {
        v = probe_distance(ma, p, target);
        w = probe_distance(mb, p, target);
        if (v <= HIT_REACH && w <= HIT_REACH && v > w) return b;
    }
    return a;
}

// Cell number along one axis, clamped to 0..n-1; n must be positive. With min -10, 2 cells per
// unit and n 40, p = 3.3 gives 26.6 and so cell 26, p = -12 gives cell 0 and p = 20 gives cell 39.
// Both range checks come before the conversion, because converting an out-of-range float to an
// integer is undefined.
int32_t grid_cell(float p, float min, float cells_per_unit, int32_t n) {
    float c = (p - min) * cells_per_unit;
    if (!(c >= 0.0f)) return 0;  // negative or NaN
    if (c >= float(n)) return n - 1;
    int32_t i = int32_t(c);
    return i < n ? i : n - 1;
}

bool shadow_grid_present(const SceneRecord *s) {
    return s->shadow_grid && s->grid_nx > 0 && s->grid_ny > 0 && s->grid_nz > 0;
}

}  // namespace

// Each pass is looser than the one before and returns the lowest matching index, so the order of
// the passes sets the precedence. Objects with a skeleton are candidates here, while
// scene_find_object_zone skips them.
int32_t scene_find_zone_at_point(SceneRecord *s, float x, float y, float z) {
    Vec3 p = {x, y, z};
    int32_t n = first_count(s);
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        const float *b = m ? m->box : nullptr;
        if (m && !is_zone(m) && strictly_between(x, b[0], b[1]) && strictly_between(y, b[2], b[3]) &&
            strictly_between(z, b[4], b[5]))
            return i;
    }
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        const float *b = m ? m->box : nullptr;
        if (m && is_zone(m) && strictly_between(x, b[0], b[1]) && strictly_between(y, b[2] - 4.0f, b[3]) &&
            strictly_between(z, b[4], b[5]))
            return i;
    }
    // Here y is bounded on one side only, so a point past b[3] still matches a box that holds it
    // in x and z.
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        const float *b = m ? m->box : nullptr;
        if (m && !is_zone(m) && strictly_between(x, b[0], b[1]) && strictly_between(z, b[4], b[5]) && y > b[2])
            return i;
    }
    return nearest_by_position(s, p);
}

int32_t scene_find_object_zone(SceneRecord *s, float x, float y, float z) {
    Vec3 p = {x, y, z};
    int32_t a = room_under_point(s, p);
    int32_t b = zone_around_point(s, p);
    // Arbitration needs two valid indices, so it runs only when both searches succeed; a single
    // claim is taken without any probe.
    int32_t answer = a == -1 ? b : (b == -1 ? a : arbitrate(s, p, a, b));
    if (answer != -1) return answer;
    // Last resort, reached when neither search claims the point: y is ignored and the first zone
    // in index order wins, not the nearest.
    for (int32_t i = 0; i < first_count(s); i++) {
        const Mesh *m = s->first_set[i];
        if (!m || !is_zone(m) || s->object_skeleton[i]) continue;
        if (strictly_between(x, m->box[0] - 6.0f, m->box[1] + 6.0f) &&
            strictly_between(z, m->box[4] - 6.0f, m->box[5] + 6.0f))
            return i;
    }
    return -1;
}

bool scene_shadow_grid_sun_bit(const SceneRecord *s, float x, float y, float z) {
    if (!shadow_grid_present(s)) return false;
    size_t cx = size_t(grid_cell(x, s->grid_min[0], s->grid_cells_per_unit[0], s->grid_nx));
    size_t cy = size_t(grid_cell(y, s->grid_min[1], s->grid_cells_per_unit[1], s->grid_ny));
    size_t cz = size_t(grid_cell(z, s->grid_min[2], s->grid_cells_per_unit[2], s->grid_nz));
    // x varies fastest, then y, then z: in a grid with nx 10 and ny 4, cell (3, 2, 1) is 3 + 10 *
    // (2 + 4 * 1) = 63. The product is formed in size_t so that large grids do not overflow 32
    // bits.
    size_t cell = cx + size_t(s->grid_nx) * (cy + size_t(s->grid_ny) * cz);
    return (s->shadow_grid[cell] & 1) != 0;
}

bool scene_test_point(float x, float y, float z, SceneRecord *s) {
    if (s->first_count <= 0) return true;
    // The grid's answer is final: neither the sun volume nor the plants are looked at after it.
    if (shadow_grid_present(s)) return scene_shadow_grid_sun_bit(s, x, y, z);
    if (s->plant_count <= 0) return bsp_point_inside_volume(&s->sun_volume, x, y, z);
    // With plants present but no trees in the sun volume the point counts as lit before any plant
    // is tested.
    if (!s->sun_volume.trees.first) return true;
    if (!bsp_point_inside_volume(&s->sun_volume, x, y, z)) return false;
    // Plants within 20 of the point may shade it: the first that blocks decides.
    const float p[3] = {x, y, z};
    for (int32_t j = 0; j < s->plant_count && j < SCENE_MAX_PLANTS; j++) {
        const PlantInstance *near = s->plants[j][0];
        // The distance runs to the plant's position, not to its leaf box, and only the near form
        // is considered.
        if (!near || !(geo::distance(vec(near->position), vec(p)) < 20.0f)) continue;
        if (s->plant_point_test == 0 ? plant_blocks_sun_box(p, s, j) : plant_blocks_sun_map(s, j, p)) return false;
    }
    return true;
}

bool plant_blocks_sun_box(const float p[3], const SceneRecord *s, int32_t j) {
    if (j < 0 || j >= SCENE_MAX_PLANTS) return false;
    const PlantInstance *plant = s->plants[j][0];
    if (!plant || !plant->growth || !(plant->growth->leaf_size > 0.0f)) return false;
    float lo[3], hi[3];
    for (int c = 0; c < 3; c++) {
        lo[c] = plant->position[c] + plant->top_min[c];
        hi[c] = plant->position[c] + plant->top_max[c];
    }
    // Corners 0..7: (-x, +y, +z), (+x, +y, +z), (+x, -y, +z), (-x, -y, +z),
    // then the same at -z; "+" the box's max, "-" its min.
    float corner[8][3];
    for (int k = 0; k < 8; k++) {
        // Turns the corner number into signs: k = 5 has k % 4 = 1, which gives +x and +y, and k >=
        // 4 gives -z.
        bool plus_x = k % 4 == 1 || k % 4 == 2, plus_y = k % 4 < 2, plus_z = k < 4;
        corner[k][0] = plus_x ? hi[0] : lo[0];
        corner[k][1] = plus_y ? hi[1] : lo[1];
        corner[k][2] = plus_z ? hi[2] : lo[2];
    }
    // The corner order of each face belongs to the normal in the same row. Reversing one without
    // the other flips the sign of the edge test in scene_segment_hits_quad, and the face would no
    // longer be hit.
    static const int faces[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5}};
    static const float normals[6][3] = {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}};
    const Vec3 sun = s->sun_direction;
    const float from[3] = {p[0] - 1000.0f * sun.x, p[1] - 1000.0f * sun.y, p[2] - 1000.0f * sun.z};
    for (int f = 0; f < 6; f++)
        if (scene_segment_hits_quad(from, p, corner[faces[f][0]], corner[faces[f][1]], corner[faces[f][2]],
                                    corner[faces[f][3]], normals[f]))
            return true;
    return false;
}

bool plant_blocks_sun_map(const SceneRecord *s, int32_t j, const float p[3]) {
    // Besides rejecting most rays cheaply, this call checks the index and the plant pointer that
    // the lines below use unchecked.
    if (!plant_blocks_sun_box(p, s, j)) return false;
    const PlantInstance *plant = s->plants[j][0];
    const uint8_t *map = s->plant_shadow_pixels[j];
    const int32_t z = s->plant_shadow_size[j];
    if (!map || z <= 0) return false;
    // Where the sun ray to the point crosses the plane through the leaves'
    // middle, across the sun, in the map's square of side 6.
    const Vec3 sun = s->sun_direction;
    Vec3 centre = vec(plant->position);
    centre.y += (plant->top_min[1] + plant->top_max[1]) * 0.5f;
    Vec3 from = geo::sub(centre, geo::scale(sun, 1000.0f));
    Vec3 ray = geo::sub(vec(p), from);
    float along = geo::dot(ray, sun);
    if (along == 0.0f) return false;
    // For a unit sun direction the numerator is 1,000, so t < 1 means the point lies beyond the
    // leaf plane along the sun. A point 2 past the plane gives 1000 / 1002 and passes; one 5 short
    // of it gives 1000 / 995 and is not shaded.
    float t = geo::dot(geo::sub(centre, from), sun) / along;
    if (!(t > 0.0f && t < 1.0f)) return false;
    Vec3 o = geo::sub(geo::add(from, geo::scale(ray, t)), centre);
    Vec3 a1, a2;
    vec3_direction_basis(sun, 0, &a1);
    vec3_direction_basis(sun, 1, &a2);
    // Truncated toward zero, as cell numbers: -1 < value < z is a cell.
    float u = (geo::dot(a1, o) / 6.0f + 0.5f) * static_cast<float>(z);
    float v = (geo::dot(a2, o) / 6.0f + 0.5f) * static_cast<float>(z);
    // Also stops NaN before the conversion to an integer. Values between -1 and 0 pass and
    // truncate to cell 0.
    if (!(u > -1.0f && u < static_cast<float>(z) && v > -1.0f && v < static_cast<float>(z))) return false;
    const size_t cu = static_cast<size_t>(static_cast<int32_t>(u)), cv = static_cast<size_t>(static_cast<int32_t>(v));
    return map[cv * static_cast<size_t>(z) + cu] > 128;
}

bool scene_segment_hits_quad(const float p0[3], const float p1[3], const float q0[3], const float q1[3],
                             const float q2[3], const float q3[3], const float n[3]) {
    Vec3 normal = vec(n), a = vec(p0), b = vec(p1);
    Vec3 q[4] = {vec(q0), vec(q1), vec(q2), vec(q3)};
    float d0 = geo::dot(normal, geo::sub(a, q[0]));
    float d1 = geo::dot(normal, geo::sub(b, q[0]));
    // An end lying on the plane makes the product zero and counts as no crossing. Opposite signs
    // also guarantee that d0 - d1 below is not zero.
    if (!(d0 * d1 < 0.0f)) return false;
    // The distances give the crossing's fraction of the way: d0 = 3 and d1 = -1 give 3 / 4 = 0.75.
    Vec3 x = geo::lerp(a, b, d0 / (d0 - d1));
    for (int k = 0; k < 4; k++) {
        Vec3 edge = geo::sub(q[(k + 1) % 4], q[k]);
        // The crossing must lie on the inner side of each edge, which assumes a convex
        // quadrilateral whose corners are ordered to suit n. The value scales with edge length, so
        // the epsilon is not a plain distance.
        if (!(geo::dot(geo::cross(geo::sub(x, q[k]), edge), normal) >= -mesh_weld_epsilon)) return false;
    }
    return true;
}

bool scene_project_point_on_segment(SceneRecord *s, const float a[3], const float b[3], const float p[3]) {
    Vec3 va = vec(a), vb = vec(b), vp = vec(p);
    Vec3 ab = geo::sub(vb, va);
    float len = geo::length(ab);
    if (!(len > 0.0f)) return false;
    Vec3 u = geo::scale(ab, 1.0f / len);
    // Compares positions along the unit direction: a = (0,0,0), b = (4,0,0) and p = (1,5,0) give t
    // = 1 / 4 and the foot (1,0,0). t is not clamped, so a foot outside the segment is still
    // stored although the result is false.
    float t = (geo::dot(u, vp) - geo::dot(u, va)) / (geo::dot(u, vb) - geo::dot(u, va));
    s->projected_point = geo::lerp(va, vb, t);
    return t >= 0.0f && t < 1.0f;
}

// Quadratic, so meant for short lists. Equal keys can still change their relative order when a
// larger key is exchanged past them: 1a, 1b, 2 becomes 2, 1b, 1a.
void scene_sort_pairs_desc(SceneSortPair *pairs, int32_t count) {
    for (int32_t i = 0; i < count; i++)
        for (int32_t j = i + 1; j < count; j++)
            if (pairs[j].key > pairs[i].key) {
                SceneSortPair t = pairs[i];
                pairs[i] = pairs[j];
                pairs[j] = t;
            }
}

void scene_set_view_axis(SceneRecord *s, const float eye[3], const float target[3]) {
    s->view_eye = vec(eye);
    s->view_target = vec(target);
    mat4_identity(&s->view_matrix);
    // mat4_look_along is given a direction, not a point, so the eye is subtracted; eye and target
    // must differ or that direction is zero.
    mat4_look_along(&s->view_matrix, s->view_eye, geo::sub(s->view_target, s->view_eye));
}

void mesh_box_from_positions(Mesh *mesh) {
    float *b = mesh->box;
    // Starts inverted so that the first vertex replaces both bounds, which relies on coordinates
    // within 10,000 of the origin. The layout is min and max per axis, so y sits at b[2] and b[3].
    b[0] = b[2] = b[4] = 10000.0f;
    b[1] = b[3] = b[5] = -10000.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        Vec3 p = mesh->vertices[i].pos;
        for (int axis = 0; axis < 3; axis++) {
            float v = geo::axis_value(p, axis);
            if (v < b[2 * axis]) b[2 * axis] = v;
            if (v > b[2 * axis + 1]) b[2 * axis + 1] = v;
        }
    }
}
