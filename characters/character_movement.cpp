/*
 * Steps the current character and keeps characters at floor or jump height. A step takes its
 * direction from the heading or from Dir, then goes through wall and ground casts, probes over the
 * world objects and a distance test against other characters; Coo and char_position advance only
 * when these let it through. The two direction flags are shared state that the script natives set
 * before calling char_move. The floor follower writes the same position and remembers the jump
 * lift in jump_offset, which it takes off again at its next call. Y grows downwards, so smaller
 * values are higher.
 */
#include "characters/character_movement.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_effects.h"
#include "base/vec3.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_segment_casts.h"
#include "characters/character_update.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_record.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

int32_t move_along_dir_flag = 0;
int32_t move_side_flag = 0;

namespace {

constexpr float PI = 3.14159265f;
constexpr float OBJECT_REACH = 8.0f;
constexpr float COLLECT_REACH = 2.5f;
constexpr float CHARACTER_REACH = 1.0f;
constexpr float THIN_PROBE_VOLUME = 216.0f;
constexpr float WIDE_PROBE_VOLUME = 64.0f;

int32_t clamp_count(int32_t n, int32_t limit) { return n < 0 ? 0 : (n > limit ? limit : n); }
int32_t room_count() { return clamp_count(scene.first_count, SCENE_MAX_OBJECTS); }
// Capped by WO_BODY_COUNT because the loops below index wo_bodies with the same number as the
// scene's objects.
int32_t object_count() { return clamp_count(scene.second_count, WO_BODY_COUNT); }
bool room_valid(int32_t r) { return r >= 0 && r < room_count() && scene.first_set[r]; }
bool room_visible(int32_t r) { return room_valid(r) && scene.first_set[r]->mark; }
bool room_open(int32_t r) { return room_valid(r) && scene.first_set[r]->kind == MESH_KIND_ZONE; }

using vec3::add;
using vec3::distance;
using vec3::dot;
using vec3::scale;

// A horizontal unit vector (a zero vector stays zero).
Vec3 flat_unit(float x, float z)
{
    const float len = std::sqrt(x * x + z * z);
    return len > 0.0f ? Vec3{x / len, 0.0f, z / len} : Vec3{0.0f, 0.0f, 0.0f};
}

// The step direction of this call, from the two flags (clearing the side flag).
Vec3 step_direction(CharacterInstance *c)
{
    const float h = char_heading * PI / 180.0f;
    // The side flag is read and cleared at once, so it serves a single step.
    const bool side = move_side_flag != 0;
    move_side_flag = 0;
    // Heading 0 gives (1, 0, 0) forwards and (0, 0, -1) sideways; Dir = (1, 0, 0) gives the same
    // pair, so both modes agree on which side is meant.
    Vec3 d;
    if (!move_along_dir_flag)
        d = side ? Vec3{std::sin(h), 0.0f, -std::cos(h)} : Vec3{std::cos(h), 0.0f, std::sin(h)};
    else
        d = side ? flat_unit(Dir.z, -Dir.x) : flat_unit(Dir.x, Dir.z);
    // Written before any collision test, so even a refused step changes move_dir. Only a plain
    // step along Dir leaves it alone.
    if (!move_along_dir_flag || side)
        c->move_dir = d;
    return d;
}

// An upright box: centre and half extents.
struct Probe {
    Vec3 centre;
    Vec3 half;
};

// The world box of added object i: the extremes of its transformed vertices.
bool touches(const Probe &p, const Mesh *m)
{
    // The first vertex seeds the box, so a mesh without vertices must leave here.
    if (m->vertex_count <= 0)
        return false;
    Vec3 lo = m->vertices[0].tpos, hi = lo;
    for (int32_t v = 1; v < m->vertex_count; v++) {
        const Vec3 &q = m->vertices[v].tpos;
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z)};
    }
    // The comparisons are strict: boxes that merely share a face do not touch.
    return lo.x < p.centre.x + p.half.x && hi.x > p.centre.x - p.half.x && lo.y < p.centre.y + p.half.y &&
           hi.y > p.centre.y - p.half.y && lo.z < p.centre.z + p.half.z && hi.z > p.centre.z - p.half.z;
}

bool pushable_kind(int32_t kind)
{
    const int32_t k = kind & MESH_KIND_CODE_MASK;
    return k == WO_KIND_PLAIN || k == WO_KIND_LOOSE || k == WO_KIND_PUSHABLE;
}

// Carries one step through the probe passes and gathers their verdict. Once set, blocked stays
// set, while candidate is overwritten, so the last object taken is the one pushed.
struct ObjectProbe {
    Vec3 d;          // unit step direction
    float s;         // +1 forwards, -1 backwards
    Vec3 step;       // d x t x walk_speed
    bool blocked = false;
    int32_t candidate = -1;
    Vec3 towards = {0.0f, 0.0f, 0.0f};  // unit vector from the character to the candidate
};

bool ahead(const ObjectProbe &k, const Vec3 &q)
{
    // The factor s turns the test round for a backward step. The direction is horizontal, so
    // height plays no part, and an object exactly beside the character gives 0 and is not ahead.
    return k.s * dot(k.d, {q.x - char_position.x, q.y - char_position.y, q.z - char_position.z}) > 0.0f;
}

// Whether object i lies in a visible room, is small enough and within reach.
bool near_small(int32_t i, float volume_limit)
{
    // The caller must have checked that slot i holds a mesh. The limit is on the box volume: 216
    // admits anything smaller than a 6 x 6 x 6 box, 64 anything smaller than 4 x 4 x 4.
    const Mesh *m = scene.second_set[i];
    return room_visible(m->zone) && mesh_box_volume(m) < volume_limit &&
           distance(wo_bodies[i].position, char_position) <= OBJECT_REACH;
}

void take_candidate(ObjectProbe &k, int32_t i)
{
    const Vec3 &q = wo_bodies[i].position;
    Vec3 u = {q.x - char_position.x, q.y - char_position.y, q.z - char_position.z};
    const float len = std::sqrt(dot(u, u));
    // A body exactly at the character's position has no direction; the zero vector is kept, and
    // push can still divide by its length.
    if (len > 0.0f)
        u = scale(u, 1.0f / len);
    k.candidate = i;
    k.towards = u;
}

// First pass: the thin probe 1.5 above the feet; the hero collects what it
// walks into.
void probe_thin(CharacterInstance *c, ObjectProbe &k)
{
    const Probe probe = {add({c->self.Coo.x, c->self.Coo.y - 1.5f, c->self.Coo.z}, k.step), {0.125f, 0.85f, 0.125f}};
    for (int32_t i = 0; i < object_count(); i++) {
        Mesh *m = scene.second_set[i];
        if (!m || (m->kind & WO_LADDER))
            continue;
        // Handled before the room and size tests, so the player collects within COLLECT_REACH
        // whatever the object's zone or volume, and an object too far away or behind never blocks
        // the player.
        if ((m->kind & WO_BUBBLE) && c->kind == CHAR_KIND_PLAYER) {
            if (distance(wo_bodies[i].position, char_position) <= COLLECT_REACH && ahead(k, wo_bodies[i].position)) {
                const int32_t before = object_count();
                wo_collect(i);
                if (object_count() < before)
                    i--;  // a later object moved into this slot
            }
            continue;
        }
        // Only objects with scene_index 0 are weighed here. Negative ones are left to probe_wide;
        // positive ones take part in neither pass.
        if (m->scene_index != 0 || !near_small(i, THIN_PROBE_VOLUME))
            continue;
        if (m->kind & WO_BLOCKING) {
            // The object the character stands on is no obstacle, or it could hold the character in
            // place.
            if (i != c->object_underfoot && touches(probe, m))
                k.blocked = true;
        } else if (pushable_kind(m->kind) && ahead(k, wo_bodies[i].position) && touches(probe, m)) {
            // An object at rest becomes the one to push; one that is not at rest bars the way
            // instead.
            if (wo_bodies[i].at_rest)
                take_candidate(k, i);
            else
                k.blocked = true;
        }
    }
}

// Second pass: the wide probe 1.25 above the feet, for the chain bones.
void probe_wide(CharacterInstance *c, ObjectProbe &k)
{
    const Probe probe = {add({c->self.Coo.x, c->self.Coo.y - 1.25f, c->self.Coo.z}, k.step), {0.5f, 0.85f, 0.5f}};
    for (int32_t i = 0; i < object_count(); i++) {
        Mesh *m = scene.second_set[i];
        if (!m || (m->kind & (WO_LADDER | WO_BUBBLE)) || m->scene_index >= 0 || !near_small(i, WIDE_PROBE_VOLUME))
            continue;
        if (m->kind & WO_BLOCKING) {
            if (touches(probe, m))
                k.blocked = true;
        } else if (pushable_kind(m->kind) && ahead(k, wo_bodies[i].position) && touches(probe, m)) {
            // Here at_rest is not asked. As this pass runs second, its candidate replaces one
            // taken by the thin pass.
            take_candidate(k, i);
        }
    }
}

// The probe of `move`: solid obstacles only.
void probe_solid(CharacterInstance *c, ObjectProbe &k)
{
    // Same box as the thin probe, but no candidate is ever set and nothing is collected, so a step
    // made by `move` pushes no object.
    const Probe probe = {add({c->self.Coo.x, c->self.Coo.y - 1.5f, c->self.Coo.z}, k.step), {0.125f, 0.85f, 0.125f}};
    for (int32_t i = 0; i < object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || !(m->kind & WO_BLOCKING) || (m->kind & WO_BUBBLE) || m->scene_index != 0 ||
            i == c->object_underfoot || !near_small(i, THIN_PROBE_VOLUME))
            continue;
        if (touches(probe, m))
            k.blocked = true;
    }
}

void push(CharacterInstance *c, int32_t i, const Vec3 &u)
{
    game_play_sound_move();
    const Mesh *m = scene.second_set[i];
    // A negative scene_index gets the stronger push, and an object without a link gets double: 4.5
    // becomes 9, 10 becomes 20.
    float strength = m->scene_index < 0 ? 10.0f : 4.5f;
    if (m->link < 0)
        strength *= 2.0f;
    // The 0.01 keeps the divisor above zero when the object is straight above or below. With u =
    // (1, 0, 0) and strength 4.5, n is about 4.48 and the vector about (4.48, -0.45, 0), slightly
    // upwards. With no horizontal part n is 45 and the vector is (0, -4.5, 0).
    const float n = strength / std::sqrt(u.x * u.x + 0.01f + u.z * u.z);
    const float vector[3] = {u.x * n, -0.1f * n, u.z * n};
    const float point[3] = {c->self.Coo.x, c->self.Coo.y - 1.3f, c->self.Coo.z};
    wo_apply_push_2(i, vector, point);
    // The push has already been applied here; the same vector and point are passed on only with
    // two or more connections.
    if (world_send_hooks().connection_count() >= 2)
        world_send_hooks().send_instant_push_move(i, vector, point);
}

bool character_in_the_way(CharacterInstance *c, const Vec3 &d)
{
    // During a jump Coo.y is already lifted by jump_offset. Adding half of it back measures from
    // midway between the lifted position and its base.
    const Vec3 from = {c->self.Coo.x, c->self.Coo.y + 0.5f * c->jump_offset, c->self.Coo.z};
    // Entries past the live count are left over from a screen or level that
    // is over: their instances are gone.
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; k++) {
        const CharacterInstance *o = character_instances[k];
        // Characters without life left or without a model do not stand in the way.
        if (!o || o == c || o->self.Vie <= 0.0f || o->kind == CHAR_KIND_NO_MODEL)
            continue;
        const Vec3 &q = o->self.Coo;
        if (distance(q, from) <= CHARACTER_REACH &&
            dot(d, {q.x - char_position.x, q.y - char_position.y, q.z - char_position.z}) > 0.0f)
            return true;
    }
    return false;
}

void play_walk_sound()
{
    if (!sound_on || sound_walk_index < 0 || sound_walk_index >= GAME_SOUND_COUNT)
        return;
    SoundHandle *walk = sound_handles[sound_walk_index];
    // Started only when silent, so steps in quick succession let the sound run on instead of
    // restarting it.
    if (walk && !snd_is_playing(walk))
        snd_play(walk, 0);
}

// Wall and ground tests; false when the character may not step at all.
bool surroundings_allow(CharacterInstance *c, const Vec3 &d, float s, float *t, bool *wall)
{
    const Vec3 feet = c->self.Coo;
    if (FLY == 1) {
        *t *= 1.5f;
        // When flying, the player is excused from the height test while outside a valid room or in
        // an open zone; otherwise the step is refused if the feet lie below cast_hit_point.
        const bool exempt = c->kind == CHAR_KIND_PLAYER && (!room_valid(c->room) || room_open(c->room));
        const Vec3 from = {feet.x, feet.y - 0.25f, feet.z};
        *wall = char_nearest_world_object_hit(from, add(from, scale(d, 1.5f))) ||
                char_nearest_world_object_hit(from, add(from, scale(d, 0.9f)));
        return exempt || !(feet.y > cast_hit_point.y);
    }
    // Only characters other than the player need ground: a vertical cast from 0.4 above the feet
    // to 3.6 below, made where the character stands now, not where the step would end.
    bool ground = true;
    if (c->kind != CHAR_KIND_PLAYER)
        ground = ai_cast_segment(char_position, {feet.x, feet.y - 0.4f, feet.z}, {feet.x, feet.y + 3.6f, feet.z});
    // Casts at two heights, 1.7 and 1.4 above the feet; one hit is enough for a wall. The sign s
    // points them backwards for a backward step.
    const Vec3 high = {feet.x, feet.y - 1.7f, feet.z}, low = {feet.x, feet.y - 1.4f, feet.z};
    *wall = char_nearest_world_object_hit(high, add(high, scale(d, 1.2f * s))) ||
            char_nearest_world_object_hit(low, add(low, scale(d, 0.7f * s))) ||
            char_nearest_world_object_hit(low, add(low, scale(d, 0.3f * s)));
    return ground;
}

}  // namespace

int32_t char_move(float t)
{
    CharacterInstance *c = current_character;
    if (!c)
        return 0;
    const Vec3 d = step_direction(c);
    // Taken before surroundings_allow may stretch t by 1.5 in flight, which leaves the sign as it
    // is. A t of 0 counts as backwards.
    const float s = t > 0.0f ? 1.0f : -1.0f;
    bool wall = false;
    if (!surroundings_allow(c, d, s, &t, &wall))
        return 0;
    if (!wall) {
        ObjectProbe k;
        k.d = d;
        k.s = s;
        k.step = scale(d, t * walk_speed);
        if (move_along_dir_flag) {
            probe_solid(c, k);
        } else {
            probe_thin(c, k);
            probe_wide(c, k);
        }
        // The push comes before the blocking tests are answered, so the object is shoved even when
        // the step is then refused. A step that pushes never moves the character.
        if (k.candidate >= 0)
            push(c, k.candidate, k.towards);
        if (character_in_the_way(c, d) || k.blocked) {
            // An object in the way leaves Dir as it was; a character or a wall still turns Dir to
            // the step direction.
            if (!k.blocked)
                Dir = {d.x, 0.0f, d.z};
            return 0;
        }
        Dir = {d.x, 0.0f, d.z};
        if (k.candidate >= 0)
            return 0;
    } else {
        Dir = {d.x, 0.0f, d.z};
        return 0;
    }
    c->self.Coo = add(c->self.Coo, scale(d, t * walk_speed));
    // The probes read both Coo and char_position, so the two must advance together.
    char_position = c->self.Coo;
    if (c->self.State != CHAR_JUMP && c->self.State != CHAR_SURF)
        play_walk_sound();
    return 1;
}

void char_follow_floor(CharacterInstance *c)
{
    CharacterThis &s = c->self;
    const Vec3 at = char_position;
    // Takes off the lift of the previous call, so the height below is worked out from the base of
    // the jump, not from its arc.
    s.Coo.y += c->jump_offset;
    // The centre is cast first, then four points 0.25 to the sides; the first hit ends the search.
    // This keeps a character up when its centre is over a gap but its edge is not.
    static const float offsets[5][2] = {{0.0f, 0.0f}, {-0.25f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.25f}, {0.0f, -0.25f}};
    for (const auto &o : offsets)
        if (ai_cast_segment(char_position, {at.x + o[0], at.y - 2.1f, at.z + o[1]},
                            {at.x + o[0], at.y + 5.0f, at.z + o[1]}))
            break;
    const float f = cast_hit_point.y;
    // A height beyond 1000 is read as no floor. The flag is cleared only in the jump branch below.
    if (f > 1000.0f)
        c->no_floor = 1;
    if (level_magic_carpet && (c->kind == CHAR_KIND_PLAYER || c->kind == 2))
        return;
    float &y = s.Coo.y;
    if (s.State == CHAR_JUMP) {
        const int32_t frames = c->frame_counts[COUNT_JUMP];
        // The lift follows half a sine wave over the jump animation: with 10 frames, frame 5 gives
        // phase 0.5 and the full 1.7, and both ends give 0. A frame count of 0 gives no lift.
        const float phase = frames > 0 ? (static_cast<float>(c->anim_frame) + c->anim_phase) / frames : 0.0f;
        const float p = std::sin(phase * PI) * 1.7f;
        c->jump_offset = p;
        if (c->no_floor && (!room_valid(c->room) || room_open(c->room))) {
            c->no_floor = 0;
            // Over open ground without a floor the base sinks by 0.2 at each call, while the arc
            // is still laid on top.
            y += 0.2f;
            y -= p;
        } else {
            const float g = f > y + 0.1f ? std::min(f, y + 0.2f) : f;
            const float m = (y + g) * 0.5f;
            const float before = y;
            // Matters when the floor rises under the jump. With y = 10, f = 9 and p = 0.3, m is
            // 9.5 and 9.7 lies below it, so y becomes 9.5 and the lift 0.5. With p = 1.2 the arc
            // clears the floor and y is 8.8.
            if (y - p > m) {
                y = m;
                c->jump_offset = before - m;
            } else {
                y -= p;
            }
            // Below the floor means landed: the lift is dropped so that the next call does not add
            // it to y, and the jump ends.
            if (y > f) {
                c->jump_offset = 0.0f;
                s.State = CHAR_IDLE;
            }
        }
    } else {
        // Goes half the way to the floor at each call, which smooths steps. A drop of more than
        // 0.25 is taken as 0.2, so y = 10 over f = 12 sinks to 10.1, while f = 9 lifts it to 9.5.
        const float g = f > y + 0.25f ? y + 0.2f : f;
        y = (y + g) * 0.5f;
        c->jump_offset = 0.0f;
    }
    char_position.y = y;
}

namespace char_natives {

int32_t step(ScriptVariable *args)
{
    // Clears a side flag left by a sidestep that ended before its direction was worked out.
    move_side_flag = 0;
    return char_move(args[0].float_value);
}

int32_t sidestep(ScriptVariable *args)
{
    move_side_flag = 1;
    return char_move(args[0].float_value);
}

int32_t move(ScriptVariable *args)
{
    move_along_dir_flag = 1;
    char_move(args[0].float_value);
    // Must be reset, or later steps would follow Dir instead of the heading. The native answers 0
    // whether or not the character moved.
    move_along_dir_flag = 0;
    return 0;
}

}  // namespace char_natives
