// Light assignment to the scene's objects.
#include "scene/scene_lights.h"

#include <cmath>

#include "geometry/geometry_vec.h"
#include "geometry/mesh_copy.h"
#include "render/renderer_state.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"

namespace {

// Starting value of the nearest search; an object at this distance or beyond is not chosen.
constexpr float FAR_DISTANCE = 10000000.0f;
constexpr int32_t NO_PATH_KEY = 100;
constexpr int32_t OBJECT_SLOTS = 6;

Vec3 vec(const float p[3]) { return {p[0], p[1], p[2]}; }
bool is_zone(const Mesh *m) { return m->kind == MESH_KIND_ZONE; }
// Object counts pass through here before they bound a loop or check a link's index, so a negative
// count acts as an empty set and an oversized one stops at SCENE_MAX_OBJECTS.
int32_t capped(int32_t n) { return n < 0 ? 0 : (n < SCENE_MAX_OBJECTS ? n : SCENE_MAX_OBJECTS); }

// The box is stored as min, max per axis. A point exactly on a face counts as outside, and so does
// one with a NaN coordinate, since its comparisons fail.
bool strictly_holds(const float b[6], Vec3 p) {
    return p.x > b[0] && p.x < b[1] && p.y > b[2] && p.y < b[3] && p.z > b[4] && p.z < b[5];
}

// The transform is applied before the tpos values are read. The box starts inside out so that the
// first vertex sets both ends; a mesh without vertices keeps 10000 to -10000, which strictly_holds
// rejects for every point.
void place_and_box(Mesh *m) {
    mesh_apply_own_transform(m);
    float *b = m->box;
    b[0] = b[2] = b[4] = 10000.0f;
    b[1] = b[3] = b[5] = -10000.0f;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        Vec3 p = m->vertices[v].tpos;
        for (int axis = 0; axis < 3; axis++) {
            float c = geo::axis_value(p, axis);
            if (c < b[2 * axis]) b[2 * axis] = c;
            if (c > b[2 * axis + 1]) b[2 * axis + 1] = c;
        }
    }
}

// Returns 0 without a renderer, which is why the loops in scene_assign_lights can use s->renderer
// unchecked.
int32_t light_count(const SceneRecord *s) {
    if (!s->renderer) return 0;
    int32_t n = s->renderer->light_count;
    return n < 0 ? 0 : (n < R3D_LIGHT_SLOTS ? n : R3D_LIGHT_SLOTS);
}

// Measures to the object's position, not its box. Of two equally near objects the lower index
// wins, and -1 comes back when no object qualifies.
int32_t nearest_by_position(Mesh *const *set, int32_t count, Vec3 p) {
    int32_t best = -1;
    float best_distance = FAR_DISTANCE;
    for (int32_t i = 0; i < count; i++) {
        if (!set[i]) continue;
        float d = geo::distance(set[i]->position, p);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

bool links_to_ordinary(const SceneRecord *s, int32_t i) {
    const ZoneLinkList &l = s->zone_links[i];
    for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t j = l.zone[k];
        if (j >= 0 && j < capped(s->first_count) && s->first_set[j] && s->first_set[j]->kind == MESH_KIND_ORDINARY)
            return true;
    }
    return false;
}

// The first-set object a light belongs to: a static object holding it, else
// a zone holding it that opens onto a static object, else the nearest.
int32_t light_zone(const SceneRecord *s, Vec3 p) {
    int32_t n = capped(s->first_count);
    // This loop finishes before zones are considered: a light inside both zone 2 and static object
    // 7 belongs to 7. Within a loop the lowest index wins.
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        if (m && m->kind == MESH_KIND_ORDINARY && !s->object_skeleton[i] && strictly_holds(m->box, p)) return i;
    }
    // A zone that holds the light but links to no ordinary object is passed over, which leaves the
    // light to the nearest-position search.
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        if (m && is_zone(m) && !s->object_skeleton[i] && links_to_ordinary(s, i) && strictly_holds(m->box, p))
            return i;
    }
    return nearest_by_position(s->first_set, n, p);
}

// Unlike light_zone this looks at boxes alone, with no regard to kind, skeleton or links.
int32_t second_holder(const SceneRecord *s, Vec3 p) {
    int32_t n = capped(s->second_count);
    for (int32_t i = 0; i < n; i++)
        if (s->second_set[i] && strictly_holds(s->second_set[i]->box, p)) return i;
    return nearest_by_position(s->second_set, n, p);
}

// Distance keys are truncated; a light at a damaged (NaN or huge) position
// sorts with the lights that have no key.
int32_t distance_key(float d) { return d >= 0.0f && d < float(NO_PATH_KEY) * 1e6f ? int32_t(d) : -1; }

// `slot` is a first-set or a second-set index depending on which pass of scene_assign_lights is
// running, as both share these lists. Once a list is full, further lights are dropped, so lower
// light numbers have precedence.
void append_light(SceneRecord *s, int32_t slot, int32_t light, int32_t key) {
    int32_t &count = s->object_light_count[slot];
    if (count >= SCENE_OBJECT_LIGHTS) return;
    s->object_lights[slot][count] = light;
    s->object_light_keys[slot][count] = key;
    count++;
}

// The link depth from object i to the light's zone a: the last path found
// through i's links, in list order.
int32_t link_depth_key(SceneRecord *s, int32_t i, int32_t a) {
    // The object the light belongs to gets the smallest key, which puts its own lights at the
    // front of the sorted list.
    if (i == a) return 0;
    int32_t key = -1;
    const ZoneLinkList &l = s->zone_links[i];
    for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t r = zone_path_depth(s, i, l.zone[k], a, 1);
        if (r != -1) key = r;
    }
    return key;
}

// The slot's list as 15 entries padded with -1, sorted by key (no path and
// padding last) by exchange: a later, strictly smaller key is swapped into
// each position in turn. Equal keys may change order.
void sorted_lights(const SceneRecord *s, int32_t slot, int32_t out[SCENE_OBJECT_LIGHTS]) {
    int32_t keys[SCENE_OBJECT_LIGHTS];
    int32_t count = s->object_light_count[slot];
    for (int32_t k = 0; k < SCENE_OBJECT_LIGHTS; k++) {
        bool used = k < count;
        out[k] = used ? s->object_lights[slot][k] : -1;
        int32_t key = used ? s->object_light_keys[slot][k] : -1;
        // Left at -1, an entry without a key would sort ahead of the real ones.
        keys[k] = key == -1 ? NO_PATH_KEY : key;
    }
    // Keys 2, 2, 1 for lights 4, 5, 6: position 0 swaps with the last entry, giving keys 1, 2, 2
    // and lights 6, 5, 4. The two equal keys have traded places, so nothing may rely on their
    // order.
    for (int32_t p = 0; p < SCENE_OBJECT_LIGHTS; p++)
        for (int32_t q = p + 1; q < SCENE_OBJECT_LIGHTS; q++)
            if (keys[q] < keys[p]) {
                int32_t t = keys[p];
                keys[p] = keys[q];
                keys[q] = t;
                t = out[p];
                out[p] = out[q];
                out[q] = t;
            }
}

// A static object next to a zone takes the sun in slot 0, unless its last
// relevant link is to an object with a skeleton.
bool takes_sun_slot(const SceneRecord *s, int32_t i) {
    // Link order decides: a zone followed by an object with a skeleton gives false, the reverse
    // gives true. An object that is both gives false, because the skeleton test comes second.
    bool shift = false;
    const ZoneLinkList &l = s->zone_links[i];
    for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t j = l.zone[k];
        if (j < 0 || j >= capped(s->first_count) || !s->first_set[j]) continue;
        if (is_zone(s->first_set[j])) shift = true;
        if (s->object_skeleton[j]) shift = false;
    }
    return shift;
}

void assign_first_slots(SceneRecord *s, int32_t i) {
    Mesh *m = s->first_set[i];
    int32_t table[SCENE_OBJECT_LIGHTS];
    sorted_lights(s, i, table);
    // With the sun in slot 0 the list moves up by one and its sixth entry is left out: 7, 3, 9
    // becomes sun, 7, 3, 9, -1, -1. Without it the same list gives 7, 3, 9, -1, -1, -1.
    if (is_zone(m) || takes_sun_slot(s, i)) {
        m->slots[0] = SCENE_SUN_LIGHT;
        for (int k = 1; k < OBJECT_SLOTS; k++) m->slots[k] = table[k - 1];
    } else {
        for (int k = 0; k < OBJECT_SLOTS; k++) m->slots[k] = table[k];
    }
    // Wipes the reach mark that the last light left in this field.
    m->zone = 0;
}

// Copies the head of the sorted list. MESH_OWN_LIGHT_COUNT must not exceed SCENE_OBJECT_LIGHTS,
// the size of the table.
void assign_own_lights(SceneRecord *s, int32_t j) {
    int32_t table[SCENE_OBJECT_LIGHTS];
    sorted_lights(s, j, table);
    for (int k = 0; k < MESH_OWN_LIGHT_COUNT; k++) s->second_set[j]->own_lights[k] = table[k];
}

void take_zone_slots(SceneRecord *s, int32_t j) {
    Mesh *m = s->second_set[j];
    // From here `zone` holds a first-set index instead of the 0 or 1 reach mark, so this must come
    // after the marks have been read.
    m->zone = scene_find_object_zone(s, m->position.x, m->position.y, m->position.z);
    // With no valid zone the object keeps the slots it had.
    if (m->zone < 0 || m->zone >= capped(s->first_count) || !s->first_set[m->zone]) return;
    for (int k = 0; k < 3; k++) m->slots[k] = s->first_set[m->zone]->slots[k];
}

// Returns the texture slot of the first matching face, not the face number, or -1. Faces with a
// texture index out of range are skipped.
int32_t find_face_texture(const SceneRecord *s, const Mesh *mesh, int32_t kind, bool opaque_only) {
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        int32_t t = face.texture;
        if (t < 0 || t >= SCENE_IMAGE_SLOTS || (opaque_only && face.mode != 0)) continue;
        if (s->textures[t].used == 1 && s->textures[t].kind == kind) return t;
    }
    return -1;
}

}  // namespace

// The vertical limit is tighter than the radius: with r = 10, a point on the box must lie less
// than 6.5 above or below the light.
bool light_box_reached(const float b[6], const float p[3], float r) {
    return light_box_reached_within(b, p, r, 0.65f * r);
}

namespace {

// How far p lies outside [lo, hi] (either order), 0 inside.
float gap_outside(float lo, float hi, float p) {
    const float low = fminf(lo, hi), high = fmaxf(lo, hi);
    // For a range of 2 to 5, p = 9 gives 4 and p = 3 gives 0, since both differences are negative
    // there.
    return fmaxf(fmaxf(low - p, p - high), 0.0f);
}

}  // namespace

bool light_box_reached_within(const float b[6], const float p[3], float r, float vertical) {
    Vec3 light = vec(p);
    // Every point tried lies on the box: a light farther from the box than r
    // along one axis, or farther than `vertical` above or below it, reaches
    // none of them. The slack covers the rounding of the points and distances.
    const float slack = 0.001f * r + 0.01f;
    const float gap_y = gap_outside(b[2], b[3], light.y);
    if (gap_outside(b[0], b[1], light.x) > r + slack || gap_y > r + slack ||
        gap_outside(b[4], b[5], light.z) > r + slack || gap_y > fabsf(vertical) + slack)
        return false;
    Vec3 corners[8];
    // Bits 0, 1 and 2 of k pick the maximum on x, y and z: corner 5 is max x, min y, max z.
    for (int k = 0; k < 8; k++) corners[k] = {b[(k & 1) ? 1 : 0], b[(k & 2) ? 3 : 2], b[(k & 4) ? 5 : 4]};
    auto level = [&](Vec3 q) { return fabsf(q.y - light.y) < vertical; };
    for (int a = 0; a < 8; a++)
        for (int bit = 1; bit < 8; bit <<= 1) {
            // Corners a and a | bit differ on one axis, so they form an edge. Skipping corners
            // that already have the bit visits each of the 12 edges once instead of twice.
            if (a & bit) continue;
            Vec3 ea = corners[a], eb = corners[a | bit];
            bool end_near = geo::distance(ea, light) <= r || geo::distance(eb, light) <= r;
            // One end within r is enough, but both ends must be level with the light. An edge that
            // fails this can still pass through one of its inner points.
            if (end_near && level(ea) && level(eb)) return true;
            // Samples the edge at sixteenths, so a 32-unit edge is tried every 2 units. Faces and
            // the interior are not sampled: a light at the centre of a 100-unit cube is about 70.7
            // from the nearest edge and does not reach the cube with r = 50.
            for (int k = 1; k <= 15; k++) {
                Vec3 q = geo::lerp(ea, eb, float(k) / 16.0f);
                if (geo::distance(q, light) < r && level(q)) return true;
            }
        }
    return false;
}

void light_reach_zones(SceneRecord *s, int32_t a, const float p[3], float r) {
    int32_t n = capped(s->first_count);
    if (n == 0) return;
    // Marks are cleared before `a` is checked, so an invalid `a` leaves no object reached instead
    // of the previous light's result.
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) s->first_set[i]->zone = 0;
    if (a < 0 || a >= n || !s->first_set[a]) return;
    zone_walk_links(s, -1, a, 0, 4);
    for (int32_t i = 0; i < n; i++) {
        Mesh *m = s->first_set[i];
        // Both tests must pass: an object whose box is within range but whose mark is 0 after the
        // link walk is not reached.
        if (m && m->mark != 0 && light_box_reached(m->box, p, r)) m->zone = 1;
    }
}

void light_reach_second_set(SceneRecord *s, int32_t b, const float p[3], float r) {
    int32_t n = capped(s->second_count);
    if (n == 0) return;
    for (int32_t i = 0; i < n; i++)
        if (s->second_set[i]) s->second_set[i]->zone = 0;
    // `b` only says whether a holder was found. Its value plays no further part, and the box test
    // runs over the whole set without following links.
    if (b < 0) return;
    for (int32_t i = 0; i < n; i++) {
        Mesh *m = s->second_set[i];
        if (m && light_box_reached(m->box, p, r)) m->zone = 1;
    }
}

// Runs in two passes, first set then second, each of which collects lights into the per-object
// lists and then sorts them into slots. The order matters, because the second pass reuses the
// lists and finally copies slots from the first set.
void scene_assign_lights(SceneRecord *s) {
    int32_t first = capped(s->first_count), second = capped(s->second_count);
    float r = s->light_fade_distance;
    for (int32_t i = 0; i < first; i++) {
        s->object_light_count[i] = 0;
        Mesh *m = s->first_set[i];
        if (!m) continue;
        // Boxes have to be current for the whole set before the light loop, since light_zone and
        // the reach test both read them.
        place_and_box(m);
        m->prep_flag = scene_find_face_texture_kind2(s, m) >= 0;
    }
    for (int32_t light = 0; light < light_count(s); light++) {
        const float *p = s->renderer->lights[light].position;
        int32_t a = light_zone(s, vec(p));
        // Each call overwrites the reach marks, so they are read in the loop below before the next
        // light is handled.
        light_reach_zones(s, a, p, r);
        for (int32_t i = 0; i < first; i++) {
            Mesh *m = s->first_set[i];
            if (m && m->zone == 1 && s->object_light_count[i] < SCENE_OBJECT_LIGHTS)
                append_light(s, i, light, link_depth_key(s, i, a));
        }
    }
    for (int32_t i = 0; i < first; i++)
        if (s->first_set[i]) assign_first_slots(s, i);

    for (int32_t j = 0; j < second; j++) {
        // The lists are restarted for the second set under the same indices. The first set's
        // lights must already be in their slots, as its lists are lost here.
        s->object_light_count[j] = 0;
        if (s->second_set[j]) place_and_box(s->second_set[j]);
    }
    for (int32_t light = 0; light < light_count(s); light++) {
        const float *p = s->renderer->lights[light].position;
        light_reach_second_set(s, second_holder(s, vec(p)), p, r);
        for (int32_t j = 0; j < second; j++) {
            Mesh *m = s->second_set[j];
            if (m && m->zone == 1)
                append_light(s, j, light, distance_key(geo::distance(vec(p), m->position)));
        }
    }
    for (int32_t j = 0; j < second; j++)
        if (s->second_set[j]) assign_own_lights(s, j);
    // Needs the first set's slots from the loop above, and ends the use of `zone` as a reach mark
    // for the second set.
    for (int32_t j = 0; j < second; j++)
        if (s->second_set[j]) take_zone_slots(s, j);
}

void scene_update_object_lights(SceneRecord *s, int32_t j) {
    if (j < 0 || j >= capped(s->second_count) || !s->second_set[j]) return;
    // Works from the lists and keys that the second pass of scene_assign_lights left, so that must
    // have run before. Keys are not measured again after a move; only the zone and its three slots
    // are looked up anew.
    assign_own_lights(s, j);
    take_zone_slots(s, j);
}

// Accepts faces of any mode, and scene_assign_lights sets prep_flag from whether one was found.
int32_t scene_find_face_texture_kind2(const SceneRecord *s, const Mesh *mesh) {
    return find_face_texture(s, mesh, 2, false);
}

// Counts only faces whose mode is 0, so a kind 1 texture used solely on faces of other modes gives
// -1.
int32_t scene_find_face_texture_kind1(const SceneRecord *s, const Mesh *mesh) {
    return find_face_texture(s, mesh, 1, true);
}
