/*
 * Bends the running character's Dir away from whatever is in its way and leaves the outcome in
 * steering_marker, which the next call reads back. Avoidance goes through characters, then
 * obstacle objects, then wall probes, and a rule set supplies the obstacle test and the probes.
 * Dir, char_position and char_turn_total are shared with the other steps, so the exchange values
 * for current_character must be in place before any entry point runs. The natives at the end
 * forward to these routines, and ia_basic_stuffs chains several of them by flag bits.
 */
#include "characters/ai_steering.h"

#include <cmath>

#include "characters/ai_navigation.h"
#include "characters/ai_vectors.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_segment_casts.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "physics/physics_pair.h"
#include "physics/physics_shapes.h"
#include "physics/physics_world.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

Vec3 surface_hit_point = {0.0f, 0.0f, 0.0f};

namespace {

constexpr float CLOSE_WALL = 0.6f;
constexpr float OBSTACLE_REACH = 3.5f;
constexpr float TURN_LIMIT = 180.0f;

using vec3::add;
using vec3::dot;
using vec3::scale;
// Up is negative y: raising y = 5 by 2 gives 3. A negative h gives a point below, which the ground
// tests use as the lower end of their vertical segment.
Vec3 raised(const Vec3 &p, float h) { return {p.x, p.y - h, p.z}; }

// The plane through the character's position facing along Dir: a point is
// in front when n . p + f exceeds the threshold of its use.
struct FacingPlane {
    Vec3 n;
    float f;
    bool in_front(const Vec3 &p, float threshold) const { return dot(n, p) + f > threshold; }
};

// n . p + f is the signed distance ahead of the character: with Dir (2, 0, 0) at x = 3, n is (1,
// 0, 0) and f is -3, so a point at x = 5 gives 2. A Dir without horizontal length makes the sum 0
// everywhere, so thresholds below 0 accept every point and threshold 0 accepts none.
FacingPlane facing_plane()
{
    const Vec3 n = ai_unit({Dir.x, 0.0f, Dir.z});
    return {n, -dot(n, char_position)};
}

// Step 1 of the avoidance: turn a little away from every character close in
// front that shares a room with the running one.
int32_t avoid_characters(const FacingPlane &plane, int32_t *pending)
{
    CharacterInstance *c = current_character;
    int32_t result = 0;
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *p = ai_character(k);
        if (!p || p == c || p->self.Vie < 0.0f || p->kind == CHAR_KIND_NO_MODEL)
            continue;
        // Either character's current or next room may match, so two characters about to meet in a
        // doorway already count as sharing a room.
        const bool shares = p->room == WO || p->room == NEXT_WO || p->next_room == WO || p->next_room == NEXT_WO;
        if (!shares || !(vec3::distance(p->self.Coo, char_position) < 1.5f) || !plane.in_front(p->self.Coo, -0.05f))
            continue;
        const Vec3 &q = p->self.Coo;
        // Positive when the other character lies on the (-n.z, n.x) side, the same side that probe
        // "one" tests in the wall probes. The turn then goes to -1, away from it.
        const float across = -plane.n.z * (q.x - char_position.x) + plane.n.x * (q.z - char_position.z);
        // A walking neighbour gets +1 whichever side it is on, so two walkers meeting head-on both
        // rotate the same way and pass each other.
        const int32_t side = p->self.State == CHAR_WALK || across < 0.0f ? 1 : -1;
        char_turn_total += 5.0f * DT;
        ai_rotate_dir(static_cast<float>(side) * 3.0f * DT);
        *pending = side;
        result = 1;
        // The other character is bound for the same next room, so this one gives that room up and
        // stays with its current one.
        if (p->next_room == NEXT_WO) {
            NEXT_WO = WO;
            *pending = AI_MARKER_BLOCKED;
        }
    }
    return result;
}

// Step 2: an obstacle object close in front sets marker 668.
bool obstacle_ahead(const FacingPlane &plane, bool (*is_obstacle)(int32_t kind))
{
    bool found = false;
    for (int32_t i = 0; i < ai_added_object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || !is_obstacle(m->kind) || !(vec3::distance(m->position, char_position) < OBSTACLE_REACH))
            continue;
        // A room test is needed besides the distance, because an object can be near in space and
        // yet lie in a room that does not adjoin WO.
        if (ai_rooms_adjacent(m->zone, WO) && plane.in_front(m->position, 0.0f))
            found = true;
    }
    return found;
}

bool blocking_or_loose(int32_t kind) { return (kind & WO_BLOCKING) || mesh_kind_code(kind) == WO_KIND_LOOSE; }
bool cube(int32_t kind) { return (kind & WO_CUBE) != 0; }

// A wall probe: whether the segment hits a wall, and how far the wall lies
// from the probe's start. (Measured from the eye point E, the side probes
// that start a unit ahead could never find a wall closer than 0.6.)
struct Probe {
    bool hit;
    float distance;
};

Probe cast_wall(const Vec3 &from, const Vec3 &to)
{
    if (!char_nearest_world_object_hit(from, to))
        return {false, 0.0f};
    // The distance is taken right after the cast, since wall_hit_point is shared and a later cast
    // can replace it.
    return {true, vec3::distance(wall_hit_point, from)};
}

// The turn the two side probes ask for: -1, +1, or 0 when no wall is close.
int32_t side_turn(const Probe &one, const Probe &two)
{
    // With walls on both sides the turn goes away from the nearer one: distances 0.5 and 0.9 give
    // -1, and 0.9 and 0.5 give +1. Equal distances give -1. Two walls both at 0.6 or more ask for
    // no turn.
    if (one.hit && two.hit) {
        if (one.distance < CLOSE_WALL || two.distance < CLOSE_WALL)
            return one.distance > two.distance ? 1 : -1;
        return 0;
    }
    if (one.hit)
        return one.distance < CLOSE_WALL ? -1 : 0;
    if (two.hit)
        return two.distance < CLOSE_WALL ? 1 : 0;
    return 0;
}

// Step 3 of adjust_orientation: two probes across the way 1.0 ahead at 0.8
// above the feet. False when no wall is close (the routine ends).
bool wall_probes(int32_t *pending)
{
    const Vec3 E = raised(char_position, 0.8f);
    const Vec3 u = ai_unit(Dir);
    const Vec3 D = add(E, u);
    // Perpendicular to a horizontal u and 1.5 long: u = (1, 0, 0) gives (0, 0, 1.5). Probe one
    // takes this side and probe two the opposite one.
    const Vec3 s = scale({-u.z, u.y, u.x}, 1.5f);
    const Probe one = cast_wall(D, add(D, s));
    const Probe two = cast_wall(D, add(D, scale(s, -1.0f)));
    const int32_t t = side_turn(one, two);
    if (t == 0)
        return false;
    ai_rotate_dir(static_cast<float>(t) * 5.0f * DT);
    *pending = t;
    // Dir has already been turned here, so this asks whether a wall still stands within 3.5 along
    // the new direction. Only then does the turn count towards char_turn_total.
    if (char_nearest_world_object_hit(add(E, scale(ai_unit(Dir), 10.0f)), E) &&
        vec3::distance(wall_hit_point, E) < OBSTACLE_REACH) {
        char_turn_total += 5.0f * DT;
        *pending = AI_MARKER_BLOCKED;
    }
    return true;
}

// The same for the avoid part of ia_basic_stuffs: a probe straight ahead and
// two short ones to the sides, 1.1 above the feet.
bool short_wall_probes(int32_t *pending)
{
    const Vec3 E = raised(char_position, 1.1f);
    const Vec3 u = ai_unit(Dir);
    const Vec3 D = add(E, scale(u, 0.4f));
    const Vec3 s = {-u.z, u.y, u.x};
    const Probe ahead = cast_wall(D, add(D, scale(u, 0.3f)));
    const Probe one = cast_wall(D, add(D, scale(s, 0.3f)));
    const Vec3 F = add(E, u);
    // This side probe starts 1.0 ahead, while the other starts 0.4 ahead. Both are 0.3 long, so
    // any hit is nearer than CLOSE_WALL and side_turn gives a turn. A hit of the forward probe
    // alone changes nothing.
    const Probe two = cast_wall(F, add(F, scale(s, -0.3f)));
    const int32_t t = side_turn(one, two);
    if (t == 0)
        return false;
    ai_rotate_dir(static_cast<float>(t) * 5.0f * DT);
    *pending = t;
    if (ahead.hit && vec3::distance(wall_hit_point, E) < OBSTACLE_REACH) {
        char_turn_total += 5.0f * DT;
        *pending = AI_MARKER_BLOCKED;
    }
    return true;
}

struct AvoidRules {
    bool (*is_obstacle)(int32_t kind);
    bool (*probes)(int32_t *pending);
};

int32_t avoid(const AvoidRules &rules)
{
    CharacterInstance *c = current_character;
    // Taken before any turning, so the obstacle test still uses the direction the character had on
    // entry.
    const FacingPlane plane = facing_plane();
    int32_t pending = 0;
    const int32_t result = avoid_characters(plane, &pending);
    // Obstacles are looked for only while the marker is 0. A marker left by the previous call
    // sends this one on to the wall probes instead, unless a character was avoided.
    if (c->steering_marker == 0 && result == 0 && obstacle_ahead(plane, rules.is_obstacle))
        c->steering_marker = pending = AI_MARKER_OBSTACLE;
    // Avoiding a character always leaves pending non-zero, so the probes run only when neither a
    // character nor an obstacle was found. With no wall close the marker is cleared and the turn
    // limit is not consulted.
    if (pending == 0 && !rules.probes(&pending)) {
        c->steering_marker = 0;
        return result;
    }
    // Overrides the chosen side once the accumulated turning passes half a circle, so the
    // character does not circle on the spot for ever.
    if (std::fabs(char_turn_total) > TURN_LIMIT)
        pending = AI_MARKER_BLOCKED;
    c->steering_marker = pending;
    return result;
}

// Flag 1 of ia_basic_stuffs: the nearest opponent close in front becomes the
// enemy, unless an obstacle object stands in front.
void engage()
{
    CharacterInstance *c = current_character;
    CharacterThis &s = c->self;
    // Cleared first, so each early return below leaves the character without an enemy.
    s.Ennemi = -1;
    const FacingPlane plane = facing_plane();
    if (obstacle_ahead(plane, blocking_or_loose))
        return;
    int32_t best = -1;
    float best_distance = 10000.0f;
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *p = ai_character(k);
        if (!p || p == c || !(p->self.Vie > 0.0f) || p->kind == CHAR_KIND_NO_MODEL || p->friend_flag != 0)
            continue;
        // A player opposes everyone and everyone opposes a player. Between two others, only a
        // CHAR_KIND_NON_PLAYER with parasite 1 counts.
        const bool opponent = c->kind == CHAR_KIND_PLAYER || p->kind == CHAR_KIND_PLAYER ||
                              (p->kind == CHAR_KIND_NON_PLAYER && p->parasite == 1);
        const float d = vec3::distance(p->self.Coo, char_position);
        // The threshold of -1.3 also admits opponents up to 1.3 behind the facing plane.
        if (!opponent || !(d < 8.0f) || !plane.in_front(p->self.Coo, -1.3f) || !ai_rooms_adjacent(p->room, WO))
            continue;
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    if (best < 0)
        return;
    s.Ennemi = best;
    s.Added = -1;
    const float speed = c->kind == CHAR_KIND_NON_PLAYER ? walk_speed : 1.0f;
    // Dir follows the character's heading here, not the direction to the enemy; the slot in Ennemi
    // is what later aiming uses.
    Dir = scale(ai_heading_vector(char_heading), speed);
}

// Aims at the target and carries out one step of a running side step.
int32_t side_step_around(const CharacterInstance *target)
{
    if (!target)
        return 0;
    CharacterInstance *c = current_character;
    Dir = ai_head_for(char_position, target->self.Coo, walk_speed);
    if (!(c->recoil_time > 0.0f))
        return 1;
    c->recoil_time -= DT;
    // One step sideways to the target, walk_speed x DT long. A recoil_side of 0 or less goes to
    // (-Dir.z, Dir.x), a positive one to the opposite side.
    const Vec3 S = c->recoil_side <= 0 ? Vec3{-Dir.z * DT, 0.0f, Dir.x * DT} : Vec3{Dir.z * DT, 0.0f, -Dir.x * DT};
    const Vec3 aside = add(char_position, scale(S, 5.0f));
    // Ground is sought five steps out, so side-stepping stops before the edge is reached. A
    // refused step still uses up recoil time and still returns 1.
    if (ai_cast_segment(char_position, raised(aside, 1.5f), raised(aside, -4.0f)))
        c->self.Coo = add(c->self.Coo, S);
    // A recoil_side of 2 or -2 also backs away at half speed, with its own ground test three full
    // steps behind.
    if (c->recoil_side == 2 || c->recoil_side == -2) {
        const Vec3 behind = add(char_position, scale(Dir, -3.0f * DT));
        if (ai_cast_segment(char_position, raised(behind, 1.5f), raised(behind, -4.0f)))
            c->self.Coo = add(c->self.Coo, scale(Dir, -0.5f * DT));
    }
    return 1;
}

}  // namespace

bool ai_room_surface_hit(int32_t room, const Vec3 &p0, const Vec3 &p1, float k)
{
    if (!ai_room_valid(room))
        return false;
    Mesh *m = scene.first_set[room];
    if (!m->mark)
        return false;
    // Written before any face is tested, so surface_hit_point is meaningful only after a true
    // result.
    surface_hit_point.y = m->box[2] - 10.0f;
    const float a[3] = {p0.x, p0.y, p0.z}, b[3] = {p1.x, p1.y, p1.z};
    for (int32_t f = 0; f < m->face_count; f++) {
        const float ny = m->faces[f].tnormal.y * k;
        // Near-vertical faces are dropped by the 0.1 margin. For kind 0 a normal y of 0.9 passes
        // with k = -1 (-0.9) and fails with k = 1; other kinds take the opposite sign.
        if ((m->kind == 0 ? !(ny < -0.1f) : !(ny > 0.1f)) || !mesh_face_segment_hit_margin(f, m, a, b))
            continue;
        if (m->hit_point.y > surface_hit_point.y)
            surface_hit_point = m->hit_point;
        return true;
    }
    return false;
}

void ai_rotate_dir(float degrees)
{
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_euler_deg(&m, 0.0f, degrees, 0.0f);
    Dir = mesh_transform_point(m, Dir);
}

int32_t ai_adjust_orientation() { return avoid({blocking_or_loose, wall_probes}); }

void ai_rest_prevent_fall()
{
    CharacterInstance *c = current_character;
    // A standing character has no direction to test, so its heading is used. Dir keeps that unit
    // vector even when ground is found.
    if (vec3::length(Dir) < 0.01f)
        Dir = ai_heading_vector(char_heading);
    const Vec3 P = add(char_position, scale(ai_unit(Dir), 1.2f));
    if (ai_cast_segment(char_position, raised(P, 2.0f), raised(P, -4.0f)))
        return;
    Dir = scale(Dir, -1.0f);
    c->steering_marker = AI_MARKER_LEDGE;
    c->hurt_timer = -1.0f;
}

void ai_test_throw_objects()
{
    CharacterInstance *c = current_character;
    PhysicsBody probe;
    phys_body_init(&probe);
    phys_body_set_axis(&probe, 0.9f, 0.0f, 1.0f, 0.0f);
    probe.length = 1.0f;
    probe.shape_type = PHYS_SHAPE_CYLINDER;
    // The cylinder's box answers the touch test until cylinder pairs exist.
    probe.box_axes[0] = {1, 0, 0}, probe.box_axes[1] = {0, 1, 0}, probe.box_axes[2] = {0, 0, 1};
    probe.half_extents = {0.9f, 0.5f, 0.9f};
    phys_body_set_euler(&probe, 0.0f, 0.0f, 0.0f);
    probe.position = raised(c->self.Coo, 1.25f);
    // The probe is a local body, so it must leave the world again before this function returns.
    phys_add_body(&physics_world_static, &probe, 0);
    int32_t touched = -1;
    // The index serves both second_set and wo_bodies, hence the two bounds.
    for (int32_t i = 0; i < ai_added_object_count() && i < WO_BODY_COUNT; i++) {
        const Mesh *m = scene.second_set[i];
        PhysicsBody *body = &wo_bodies[i];
        if (!m || mesh_kind_code(m->kind) > WO_KIND_LOOSE || !body->shape_tree ||
            !(vec3::distance(body->position, char_position) < 8.0f))
            continue;
        phys_add_body(&physics_world_static, body, 0);
        const int32_t shape = body->shape_type;
        // The touch test is to use the object's box tree, so its shape type is switched for the
        // call and put back straight after.
        body->shape_type = PHYS_SHAPE_BOX_TREE;
        if (phys_bodies_touch(body, &probe))
            touched = i;
        body->shape_type = shape;
        phys_remove_body(&physics_world_static, body);
    }
    phys_remove_body(&physics_world_static, &probe);
    phys_body_release(&probe);
    if (touched < 0)
        return;
    const PhysicsBody &body = wo_bodies[touched];
    const float speed = vec3::length(body.velocity);
    // Only the last touching object counts. Mass 2 at speed 3 takes 6 from Vie, and there is no DT
    // factor, so a lasting contact costs that on every call.
    if (speed > 0.8f)
        c->self.Vie -= body.mass * speed;
}

int32_t ai_side_step_around_hero() { return side_step_around(ai_character(current_character->hero_index)); }

int32_t ai_side_step_around_target() { return side_step_around(ai_character(current_character->self.Ennemi)); }

namespace char_natives {

int32_t adjust_orientation(ScriptVariable *) { return ai_adjust_orientation(); }

int32_t rest_prevent_fall(ScriptVariable *)
{
    ai_rest_prevent_fall();
    return 0;
}

int32_t test_throw_objects(ScriptVariable *)
{
    ai_test_throw_objects();
    return 0;
}

int32_t ia_basic_stuffs(ScriptVariable *args)
{
    // The bits are handled in ascending order, and the order matters: engage may reset Dir, avoid
    // then turns it, and the ledge test checks the turned direction. Flags 7 runs those three.
    const int32_t flags = args[0].int_value;
    if (flags & 1)
        engage();
    if (flags & 2)
        avoid({cube, short_wall_probes});
    if (flags & 4)
        ai_rest_prevent_fall();
    if (flags & 8)
        ai_update_moving_or_rest();
    if (flags & 16)
        ai_test_throw_objects();
    return 0;
}

}  // namespace char_natives
