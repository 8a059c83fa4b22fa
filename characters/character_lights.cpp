/*
 * Ties a character to the scene around it by picking the lights that light it and setting the room
 * marks for its script run. Room and light numbers may be -1 or out of range, so they are checked
 * before they index a table. Lights are re-chosen only when the zone differs from the character's
 * room, and a non-hero's marks are recomputed only when its saved set cannot be reused.
 */
#include "characters/character_lights.h"

#include <cmath>

#include "base/vec3.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_rooms.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"

namespace {

// How far a missing light counts when the entries are sorted.
constexpr float MISSING_LIGHT_DISTANCE = 10000000.0f;

int32_t room_count()
{
    const int32_t n = scene.first_count;
    return n < 0 ? 0 : (n > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : n);
}

bool room_valid(int32_t r) { return r >= 0 && r < room_count() && scene.first_set[r]; }

bool light_valid(int32_t slot) { return slot >= 0 && slot < R3D_LIGHT_SLOTS; }

float light_distance(int32_t slot, const Vec3 &p)
{
    // The value is far above the distance of any light that is kept, so sorting moves empty
    // entries to the end.
    if (!light_valid(slot))
        return MISSING_LIGHT_DISTANCE;
    return vec3::distance(vec3::from(renderer_state.lights[slot].position), p);
}

// A light lights the character when it is within the scene's light radius
// and the point just above the feet lies inside its light volume.
bool light_reaches(int32_t slot, const Vec3 &p)
{
    if (!light_valid(slot) || slot >= SCENE_MAX_OBJECTS || light_distance(slot, p) > scene.light_fade_distance)
        return false;
    return bsp_point_inside_volume(&scene.light_volumes[slot], p.x, p.y - 1.0f, p.z);
}

void order_pair(int32_t *entry, int i, int j, const Vec3 &p)
{
    // Strictly nearer only: two lights at the same distance keep their order.
    if (light_distance(entry[j], p) < light_distance(entry[i], p)) {
        const int32_t t = entry[i];
        entry[i] = entry[j];
        entry[j] = t;
    }
}

bool is_sphere_zone(const Mesh *m) { return m->kind == MESH_KIND_ZONE && m->plane_count > 0; }

void mark_reachable_in_front(CharacterInstance *c)
{
    Vec3 v = c->move_dir;
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // Without a direction the plane has no normal: nothing beyond WO is in front.
    v = len > 0.0f ? Vec3{v.x / len, v.y / len, v.z / len} : Vec3{0.0f, 0.0f, 0.0f};
    const Vec3 &p = c->self.Coo;
    // The plane lies 3 units behind the character and faces the way it moves. For a character at
    // the origin moving along +x, o is (-3, 0, 0) and the last coefficient is 3, so a point at x =
    // -2 gives 1, in front, and one at x = -4 gives -1, behind.
    const Vec3 o = {p.x - CHAR_MARK_PLANE_BACK * v.x, p.y - CHAR_MARK_PLANE_BACK * v.y,
                    p.z - CHAR_MARK_PLANE_BACK * v.z};
    const float plane[4] = {v.x, v.y, v.z, -(o.x * v.x + o.y * v.y + o.z * v.z)};
    zone_mark_reachable(&scene, -1, WO, 0, 2, plane);
}

}  // namespace

int32_t char_zone_of(const CharacterInstance *c)
{
    const Vec3 &p = c->self.Coo;
    // Up is -Y, so the subtraction raises the point.
    return char_find_room_at_point_simple(p.x, p.y - 1.5f, p.z);
}

void char_choose_lights(CharacterInstance *c, int32_t z)
{
    // c->room is read but not set here. The caller has to store z itself, and only after this
    // call, or the choice is skipped.
    if (z == c->room)
        return;
    const Vec3 &p = c->self.Coo;
    int32_t entry[3] = {-1, -1, -1};
    if (room_valid(z))
        for (int k = 0; k < 3; k++) {
            const int32_t slot = scene.first_set[z]->slots[k + 1];
            if (light_valid(slot) && light_distance(slot, p) <= CHAR_LIGHT_KEEP_DISTANCE)
                entry[k] = slot;
        }
    // Three exchanges sort three entries: the first two bring the nearest to the front, the third
    // orders the other two.
    order_pair(entry, 0, 1, p);
    order_pair(entry, 0, 2, p);
    order_pair(entry, 1, 2, p);
    // The second light is tested before the first, so that whatever moves up when the first fails
    // is already tested or -1.
    if (!light_reaches(entry[1], p))
        entry[1] = -1;
    if (!light_reaches(entry[0], p)) {
        entry[0] = entry[1];
        entry[1] = -1;
    }
    c->room_light_1 = entry[0];
    c->room_light_2 = entry[1];
    c->room_light_3 = entry[2];
}

void char_mark_rooms(CharacterInstance *c, int32_t z)
{
    const int32_t n = room_count() < CHAR_ZONE_MARKS ? room_count() : CHAR_ZONE_MARKS;
    if (c->kind == CHAR_KIND_PLAYER) {
        char_mark_rooms_near(c->self.Coo.x, c->self.Coo.y, c->self.Coo.z, WO);
    } else if (room_valid(WO)) {
        // Restoring saves the zone walk. The saved marks still include sphere zones, so the
        // clearing loop at the end has to run after either branch.
        if (WO == z && c->zone_marks_stale == 0) {
            for (int32_t r = 0; r < n; r++)
                if (scene.first_set[r])
                    scene.first_set[r]->mark = c->zone_marks[r];
        } else {
            c->zone_marks_stale = 0;
            mark_reachable_in_front(c);
            for (int32_t r = 0; r < n; r++)
                c->zone_marks[r] = scene.first_set[r] ? static_cast<uint8_t>(scene.first_set[r]->mark != 0) : 0;
        }
    }
    for (int32_t r = 0; r < room_count(); r++) {
        Mesh *m = scene.first_set[r];
        if (m && m->mark && is_sphere_zone(m))
            m->mark = 0;
    }
}
