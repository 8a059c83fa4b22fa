/*
 * Finds the room, an index into scene.first_set, that a point or an object belongs to, or -1. Both
 * searches run a chain of passes from strict to loose and stop at the first that yields a room, so
 * the order of the passes is the priority: closed rooms that hold the point come first, then open
 * rooms within growing margins. The point search ends with the nearest centre, while the object
 * search first settles resting and linked objects from stored zones. Surface tests leave their
 * result in the mesh's hit_point.
 */
#include "world/room_lookup.h"

#include <cmath>

#include "geometry/mesh_contact.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

namespace {

// Each axis stores its min and max side by side. Up is -Y, so BOX_MAX_Y is the floor and BOX_MIN_Y
// the top.
enum { BOX_MIN_X, BOX_MAX_X, BOX_MIN_Y, BOX_MAX_Y, BOX_MIN_Z, BOX_MAX_Z };

constexpr int32_t OPEN_ROOM_KIND = 2;

int32_t room_count() { return scene.first_count; }
Mesh *room(int32_t r) { return scene.first_set[r]; }
bool is_open(const Mesh *m) { return m->kind == OPEN_ROOM_KIND; }

// Strictly inside the box grown by `margin` on every side.
bool inside_grown(const Mesh *m, const float p[3], float margin)
{
    const float *b = m->box;
    return b[BOX_MIN_X] - margin < p[0] && p[0] < b[BOX_MAX_X] + margin && b[BOX_MIN_Y] - margin < p[1] &&
           p[1] < b[BOX_MAX_Y] + margin && b[BOX_MIN_Z] - margin < p[2] && p[2] < b[BOX_MAX_Z] + margin;
}

float distance_sq_to_centre(const Mesh *m, const float p[3])
{
    const float dx = m->position.x - p[0], dy = m->position.y - p[1], dz = m->position.z - p[2];
    return dx * dx + dy * dy + dz * dz;
}

// A closed room holds the point between L and its floor, L reaching only
// 4 units above the floor for a room no taller than that.
bool closed_room_holds(const Mesh *m, const float p[3])
{
    const float *b = m->box;
    // A box from y 0 to 3 is only 3 tall, so low becomes -1; one from 0 to 10 keeps low at 0.
    const float low = b[BOX_MAX_Y] - b[BOX_MIN_Y] > 4.0f ? b[BOX_MIN_Y] : b[BOX_MAX_Y] - 4.0f;
    return b[BOX_MIN_X] < p[0] && p[0] < b[BOX_MAX_X] && low < p[1] && p[1] < b[BOX_MAX_Y] &&
           b[BOX_MIN_Z] < p[2] && p[2] < b[BOX_MAX_Z];
}

int32_t first_open_room_within(const float p[3], float margin)
{
    // The lowest index wins, not the nearest room.
    for (int32_t r = 0; r < room_count(); ++r)
        if (is_open(room(r)) && inside_grown(room(r), p, margin))
            return r;
    return -1;
}

// Among closed rooms passing `holds`, the one with the greatest max y (the
// lowest floor); a strictly greater value replaces the best.
template <typename Holds>
int32_t lowest_floor_closed_room(float start_bound, Holds holds)
{
    int32_t best = -1;
    float best_floor = start_bound;
    for (int32_t r = 0; r < room_count(); ++r) {
        const Mesh *m = room(r);
        if (!is_open(m) && holds(m) && m->box[BOX_MAX_Y] > best_floor) {
            best_floor = m->box[BOX_MAX_Y];
            best = r;
        }
    }
    return best;
}

// A jointed body: the open room within 4.0 whose centre is nearest.
int32_t nearest_open_room_within4(const float p[3])
{
    int32_t best = -1;
    float best_d = 0.0f;
    for (int32_t r = 0; r < room_count(); ++r) {
        const Mesh *m = room(r);
        if (!is_open(m) || !inside_grown(m, p, 4.0f))
            continue;
        const float d = distance_sq_to_centre(m, p);
        if (best < 0 || d < best_d) {
            best = r;
            best_d = d;
        }
    }
    return best;
}

// A free body: of the open rooms within 4.0 with a floor area over 2.0, the
// one whose surface crossed by a vertical segment through p lies highest
// (smallest y); failing that, the last open room within 4.0.
int32_t open_room_under_free_body(const float p[3])
{
    const float top[3] = {p[0], p[1] - 15.0f, p[2]};
    const float bottom[3] = {p[0], p[1] + 15.0f, p[2]};
    int32_t best = -1;
    float best_y = 1000000.0f;
    int32_t last_within = -1;
    for (int32_t r = 0; r < room_count(); ++r) {
        Mesh *m = room(r);
        if (!is_open(m) || !inside_grown(m, p, 4.0f))
            continue;
        // Noted before the area and surface tests, so a small room or one the segment misses can
        // still be the fallback.
        last_within = r;
        const float *b = m->box;
        const float area = (b[BOX_MAX_X] - b[BOX_MIN_X]) * (b[BOX_MAX_Z] - b[BOX_MIN_Z]);
        // hit_point is read only after the call reports a crossing, since it belongs to the latest
        // test on that mesh.
        if (area > 2.0f && mesh_segment_hit(m, top, bottom, top) && m->hit_point.y < best_y) {
            best_y = m->hit_point.y;
            best = r;
        }
    }
    return best >= 0 ? best : last_within;
}

int32_t object_room(int32_t i, bool use_resting)
{
    if (i < 0 || i >= scene.second_count || i >= WO_BODY_COUNT || !scene.second_set[i])
        return -1;
    const Mesh *object = scene.second_set[i];
    const PhysicsBody &body = wo_bodies[i];
    // A resting body keeps its stored zone without a search; the forced variant skips this
    // shortcut.
    if (use_resting && body.at_rest)
        return object->zone;
    // A negative link encodes the owner's index: -1 means object 0 and -4 means object 3. The
    // owner's stored zone is used as it stands, so it must be current before this call.
    if (object->link < 0) {
        const int32_t owner = -1 - object->link;
        if (owner < scene.second_count && scene.second_set[owner])
            return scene.second_set[owner]->zone;
        return -1;
    }
    const float p[3] = {body.position.x, body.position.y, body.position.z};
    // The floor alone gets 0.25 of slack, so a body sunk slightly into it still counts as inside.
    int32_t r = lowest_floor_closed_room(-1000000.0f, [&](const Mesh *m) {
        const float *b = m->box;
        return b[BOX_MIN_X] < p[0] && p[0] < b[BOX_MAX_X] && b[BOX_MIN_Y] < p[1] &&
               p[1] < b[BOX_MAX_Y] + 0.25f && b[BOX_MIN_Z] < p[2] && p[2] < b[BOX_MAX_Z];
    });
    if (r >= 0)
        return r;
    r = body.kind != 0 ? nearest_open_room_within4(p) : open_room_under_free_body(p);
    if (r >= 0)
        return r;
    r = lowest_floor_closed_room(-100000.0f, [&](const Mesh *m) { return inside_grown(m, p, 1.0f); });
    if (r >= 0)
        return r;
    r = first_open_room_within(p, 6.0f);
    if (r >= 0)
        return r;
    // The last pass ignores height altogether: any open room within 6 units in x and z will do.
    for (int32_t k = 0; k < room_count(); ++k) {
        const float *b = room(k)->box;
        if (is_open(room(k)) && b[BOX_MIN_X] - 6.0f < p[0] && p[0] < b[BOX_MAX_X] + 6.0f &&
            b[BOX_MIN_Z] - 6.0f < p[2] && p[2] < b[BOX_MAX_Z] + 6.0f)
            return k;
    }
    return -1;
}

} // namespace

int32_t wo_find_room_at_point(float x, float y, float z)
{
    const float p[3] = {x, y, z};
    int32_t found = -1;
    // There is no early exit, so where closed rooms overlap the highest index wins, unlike the
    // lowest-floor choice for objects.
    for (int32_t r = 0; r < room_count(); ++r)
        if (!is_open(room(r)) && closed_room_holds(room(r), p))
            found = r;
    if (found >= 0)
        return found;
    // The narrow margin goes first so that a room within 2.5 beats a lower-numbered one that is
    // only within 4.0.
    if ((found = first_open_room_within(p, 2.5f)) >= 0)
        return found;
    if ((found = first_open_room_within(p, 4.0f)) >= 0)
        return found;
    // Last resort over open and closed rooms alike, by distance to the centre; with no rooms the
    // result stays -1.
    float best_d = 10000000.0f;
    for (int32_t r = 0; r < room_count(); ++r) {
        const Mesh *m = room(r);
        const float dx = m->position.x - x, dy = m->position.y - y, dz = m->position.z - z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d < best_d) {
            best_d = d;
            found = r;
        }
    }
    return found;
}

int32_t wo_find_object_room(int32_t i) { return object_room(i, true); }
// Searches even for a body at rest, but a linked object still takes its owner's zone.
int32_t wo_find_object_room_forced(int32_t i) { return object_room(i, false); }
