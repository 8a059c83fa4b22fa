// Light zones, the nearest zone lights and the lightmap filters.
#include "scene/scene_light_zones.h"

#include <atomic>
#include <cstring>
#include <string_view>

#include "base/log.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_lights.h"
#include "scene/scene_record.h"

// Ties each light to a zone and lets a draw pass take one light out of a baked lightmap, so that
// the light can be drawn dynamically instead. The zone is picked from the boxes and positions of
// the first set and stored in the light's volume record, while the nearest-light queries start
// from a movable object and read the first three slots of its zone. For drawing,
// scene_lightmap_pass_filter turns an object and a light into a filter, scene_set_lightmap_filter
// installs it, and the filter finds the replacement texture by index arithmetic on the offsets
// below.
const int32_t lightmap_variant_offsets[8] = {-1, 0, 2, 3, 4, 5, 6, 7};

// Every light has a volume record.
static_assert(R3D_LIGHT_SLOTS <= SCENE_MAX_OBJECTS, "light volumes cover the light table");

namespace {

// Starting bound of the room search: a box of this volume or more is never chosen, even when it is
// the only one that holds the point.
constexpr float MAX_ZONE_VOLUME = 1e8f;
constexpr float FAR_DISTANCE = 1e7f;
// The neutral lightmaps: base texture 3 (ambient b) and 0 (ambient a).
constexpr int32_t NEUTRAL_B = 3;
constexpr int32_t NEUTRAL_A = 0;

// Keeps loops and index checks within 0..SCENE_MAX_OBJECTS whatever the stored count says; a
// negative count behaves like an empty set.
int32_t clamped_count(int32_t n) { return n < 0 ? 0 : (n < SCENE_MAX_OBJECTS ? n : SCENE_MAX_OBJECTS); }

// The box is laid out as min x, max x, min y, max y, min z, max z. A point exactly on a face is
// outside, so a box without thickness holds nothing.
bool strictly_holds(const float b[6], Vec3 p) {
    return p.x > b[0] && p.x < b[1] && p.y > b[2] && p.y < b[3] && p.z > b[4] && p.z < b[5];
}

float box_volume(const float b[6]) { return (b[1] - b[0]) * (b[3] - b[2]) * (b[5] - b[4]); }

// Of nested rooms the innermost wins: a point in a 4 x 4 x 3 box (48) inside a 20 x 20 x 5 box
// (2000) gets the first. Equal volumes keep the lower index.
int32_t smallest_holding_room(const SceneRecord *s, Vec3 p) {
    int32_t best = -1;
    float best_volume = MAX_ZONE_VOLUME;
    for (int32_t i = 0; i < clamped_count(s->first_count); i++) {
        const Mesh *m = s->first_set[i];
        if (!m || m->kind != MESH_KIND_ORDINARY || !strictly_holds(m->box, p)) continue;
        float v = box_volume(m->box);
        if (v < best_volume) {
            best_volume = v;
            best = i;
        }
    }
    return best;
}

// Measures to the object's position, not to its box, and takes objects of every kind, unlike the
// room search.
int32_t nearest_object(const SceneRecord *s, Vec3 p) {
    int32_t best = -1;
    float best_distance = FAR_DISTANCE;
    for (int32_t i = 0; i < clamped_count(s->first_count); i++) {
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

// The zone of second-set object `object`, or null (with a message).
const Mesh *object_zone(const SceneRecord *s, int32_t object) {
    if (!s || object < 0 || object >= clamped_count(s->second_count) || !s->second_set[object]) {
        log_message("scene", "zone lights: no second-set object %d", int(object));
        return nullptr;
    }
    int32_t z = s->second_set[object]->zone;
    if (z < 0 || z >= clamped_count(s->first_count) || !s->first_set[z]) {
        log_message("scene", "zone lights: object %d stands in no zone (%d)", int(object), int(z));
        return nullptr;
    }
    return s->first_set[z];
}

// Distance from p to light l; a missing light (negative, outside the table,
// or no renderer) is 1e7 away.
float light_distance(const SceneRecord *s, int32_t l, Vec3 p) {
    if (l < 0 || l >= R3D_LIGHT_SLOTS || !s->renderer) return FAR_DISTANCE;
    const float *q = s->renderer->lights[l].position;
    return geo::distance({q[0], q[1], q[2]}, p);
}

struct RankedLight {
    int32_t light;
    float distance;
};

// The zone's slots 0..2 with their distances.
bool zone_lights(const SceneRecord *s, int32_t object, Vec3 p, RankedLight out[3]) {
    const Mesh *z = object_zone(s, object);
    if (!z) return false;
    for (int k = 0; k < 3; k++) {
        // A slot naming a light outside the table is answered as "no light",
        // so no caller indexes past the light table with it.
        int32_t l = z->slots[k] >= R3D_LIGHT_SLOTS ? -1 : z->slots[k];
        out[k] = {l, light_distance(s, l, p)};
    }
    return true;
}

// The exchange lets only the first bad mask through to the log, even from several threads; a
// filter runs per batch and would otherwise repeat the message on every draw.
void report_bad_mask(int32_t mask) {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        log_message("scene", "lightmap filter: light mask %d outside 0-7, lightmap kept", int(mask));
}

bool mask_valid(int32_t m) {
    if (m >= 0 && m <= 7) return true;
    report_bad_mask(m);
    return false;
}

// Steps 2-4 of every filter: the lightmap of the same face group for the
// mask without bit b, `neutral` when no light remains. A result outside the
// lightmap table (a batch whose lightmap does not belong to a group of eight)
// gives the neutral answer too.
int32_t strip_bit(int32_t a, int32_t m, int32_t b, int32_t neutral) {
    // Example with mask 5 and texture 105: the group's mask-1 texture is 105 - 5 = 100, and
    // without bit 1 mask 4 remains, so the answer is 100 + 4 = 104.
    if (!(m & b)) return a;
    // Must come before the arithmetic: mask 0 has no texture, and its offset of -1 would land on
    // the texture in front of the group.
    if (m == b) return neutral;
    // Computed in 64 bits so that an extreme texture index cannot overflow before the range test.
    int64_t r = int64_t(a) - lightmap_variant_offsets[m] + lightmap_variant_offsets[m - b];
    return r >= 0 && r < R3D_TEXTURE_SLOTS ? int32_t(r) : neutral;
}

// The two base textures are answered before the mask is looked at, because they belong to no group
// of eight and offsets from them would reach unrelated textures.
int32_t filter_b(int32_t a, int32_t m, int32_t b) {
    if (a == NEUTRAL_A || a == NEUTRAL_B) return NEUTRAL_B;
    if (!mask_valid(m)) return a;
    return strip_bit(a, m, b, NEUTRAL_B);
}

int32_t filter_zero(int32_t a, int32_t m, int32_t b) {
    if (a == NEUTRAL_A) return NEUTRAL_A;
    if (!mask_valid(m)) return a;
    return strip_bit(a, m, b, NEUTRAL_A);
}

// strnlen bounds the read for a name that fills its whole array without a terminator.
bool name_has(const Mesh *m, const char *word) {
    std::string_view name(m->name, strnlen(m->name, MESH_NAME_SIZE));
    return name.find(word) != std::string_view::npos;
}

LightmapPassChoice filtered(R3dDrawHook f) { return {LIGHTMAP_PASS_FILTERED, f}; }
constexpr LightmapPassChoice NOT_DRAWN = {LIGHTMAP_PASS_NOT_DRAWN, nullptr};

// Choice for a pass without a dynamic light: a zone with UNDERWATER in its name is left out, and
// anything else is drawn with slot 0's light stripped.
LightmapPassChoice unlit_pass(const Mesh *z) {
    return name_has(z, "UNDERWATER") ? NOT_DRAWN : filtered(scene_light_slot1_filter_zero);
}

}  // namespace

void scene_assign_light_zone(SceneRecord *scene, int32_t light) {
    if (!scene || !scene->renderer || light < 0 || light >= R3D_LIGHT_SLOTS) {
        log_message("scene", "light zone: no light %d", int(light));
        return;
    }
    const float *q = scene->renderer->lights[light].position;
    Vec3 p = {q[0], q[1], q[2]};
    int32_t zone = smallest_holding_room(scene, p);
    // Reached when the light stands in no room, for example on a wall or outdoors. An empty first
    // set leaves -1, which is stored as well.
    if (zone < 0) zone = nearest_object(scene, p);
    scene->light_volumes[light].zone = zone;
    scene->light_volumes[light].zone2 = zone;
}

// Strict comparisons keep the lower slot on a tie. The answer -1 can mean a failed lookup as well
// as a zone whose chosen slot holds -1.
int32_t zone_light_nearest(int32_t object, const SceneRecord *scene, float x, float y, float z) {
    RankedLight l[3];
    if (!zone_lights(scene, object, {x, y, z}, l)) return -1;
    RankedLight best = l[0];
    if (best.distance > l[1].distance) best = l[1];
    if (best.distance > l[2].distance) best = l[2];
    return best.light;
}

int32_t zone_light_second_nearest(int32_t object, const SceneRecord *scene, float x, float y, float z) {
    RankedLight l[3];
    if (!zone_lights(scene, object, {x, y, z}, l)) return -1;
    bool swap = l[0].distance > l[1].distance;
    RankedLight a = swap ? l[1] : l[0];
    RankedLight b = swap ? l[0] : l[1];
    // After the swap a is no farther than b, so the second of the three is the nearer of b and the
    // farther of a and slot 2. Distances 5, 3, 4 give a = 3, b = 5, c = 4, and the answer is slot
    // 2.
    RankedLight c = a.distance > l[2].distance ? a : l[2];
    return b.distance > c.distance ? c.light : b.light;
}

int32_t scene_light_slot1_filter(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_b(a, m, 1); }
int32_t scene_light_slot2_filter(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_b(a, m, 2); }
int32_t scene_light_slot3_filter(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_b(a, m, 4); }

// Strips the sun (slot 0) and then light slot 1. A mask without bit 1 has no
// sun to strip and goes on to bit 2 unchanged.
int32_t scene_light_slot12_filter(int32_t, int32_t, int32_t a, int32_t, int32_t m) {
    if (a == NEUTRAL_B) return NEUTRAL_B;
    if (!mask_valid(m)) return a;
    if (m & 1) {
        if (m == 1) return NEUTRAL_B;
        // Texture and mask must change together, since the next strip reads the texture as the
        // variant of m. Mask 7 with texture 107 becomes mask 6 with 106, and taking out bit 2 then
        // gives 104.
        a = strip_bit(a, m, 1, NEUTRAL_B);
        m -= 1;
    }
    return filter_b(a, m, 2);
}

int32_t scene_light_slot1_filter_zero(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_zero(a, m, 1); }
int32_t scene_light_slot2_filter_zero(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_zero(a, m, 2); }
int32_t scene_light_slot3_filter_zero(int32_t, int32_t, int32_t a, int32_t, int32_t m) { return filter_zero(a, m, 4); }

int32_t scene_lightmap_filter_none(int32_t, int32_t, int32_t, int32_t, int32_t) { return SCENE_LIGHTMAP_NONE; }

LightmapPassChoice scene_lightmap_pass_filter(const SceneRecord *scene, int32_t object, int32_t light) {
    if (!scene || object < 0 || object >= clamped_count(scene->first_count) || !scene->first_set[object]) {
        log_message("scene", "lightmap pass: no first-set object %d", int(object));
        return NOT_DRAWN;
    }
    // Tested before the kind and the slots, so a skipped object is drawn in every pass, whatever
    // the light.
    if (scene->lightmap_skip[object] == 1) return {LIGHTMAP_PASS_NO_LIGHTMAP, nullptr};
    const Mesh *z = scene->first_set[object];
    const int32_t *slot = z->slots;
    if (z->kind == MESH_KIND_ZONE) {
        // -1 is tested before the slots, because an empty slot can hold -1 too and would otherwise
        // match as if it were a light.
        if (light == -1) return unlit_pass(z);
        if (light == slot[1]) return filtered(scene_light_slot2_filter_zero);
        if (light == slot[2]) return filtered(scene_light_slot3_filter_zero);
        return NOT_DRAWN;
    }
    // With the sun in slot 0, the pass for slot 1's light strips both, and a light in slot 2 gets
    // no pass for this object.
    if (slot[0] == SCENE_SUN_LIGHT) {
        if (light == -1) return unlit_pass(z);
        if (light == slot[1]) return filtered(scene_light_slot12_filter);
        return NOT_DRAWN;
    }
    // The slots are compared in order, so a light entered twice is stripped from the first slot
    // only. Light -1 draws the object here only when one of these slots holds -1.
    if (light == slot[0]) return filtered(scene_light_slot1_filter);
    if (light == slot[1]) return filtered(scene_light_slot2_filter);
    if (light == slot[2]) return filtered(scene_light_slot3_filter);
    return NOT_DRAWN;
}

void scene_set_lightmap_filter(RendererState *renderer, R3dDrawHook filter) {
    if (!renderer) return;
    r3d_set_indexed_int(reinterpret_cast<void *>(filter), renderer, 1);
}
