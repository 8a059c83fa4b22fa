/*
 * Keeps a text log of game calls and carries out just enough of some of them to be observable. The
 * functions that act pass a formatted line to record, which appends it to hero_standin_calls in
 * call order; the room queries and the fireball test answer without leaving a line. wo_collect
 * also edits the scene's object list, and game_fireball_add fills the fireballs array that
 * game_fireball_hits_character later searches. hero_standins_reset empties the log and the
 * fireball list between runs, but does not restore the scene or the casters' charges.
 */
#include "characters/hero_standins.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "characters/character_instance.h"
#include "game/static_arrays.h"
#include "gamerender/gamerender_standins.h"
#include "scene/scene_record.h"

std::vector<std::string> hero_standin_calls;
int32_t mouse_x_previous = 0;

namespace {

void record(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    // Text beyond 255 characters is cut off and still terminated, so a long call leaves a
    // shortened line.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    hero_standin_calls.emplace_back(text);
}

// The range tests come before the first_set read, so a negative or too large room number gives
// false instead of an outside read.
bool valid_room(int32_t r) { return r >= 0 && r < scene.first_count && r < SCENE_MAX_OBJECTS && scene.first_set[r]; }

// Searches b's own list, so a link counts in that direction alone. b is used as an index untested;
// callers pass it through valid_room first.
bool linked(int32_t a, int32_t b)
{
    const ZoneLinkList &l = scene.zone_links[b];
    for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++)
        if (l.zone[k] == a)
            return true;
    return false;
}

}  // namespace

void hero_standins_reset()
{
    hero_standin_calls.clear();
    // Old entries stay in the array, but the loops stop at the count and new fireballs overwrite
    // them.
    fireball_count = 0;
    mouse_x_previous = 0;
}

int32_t ai_room_between(int32_t a, int32_t b)
{
    if (a == b || !valid_room(b) || scene.zone_links[b].count <= 0 || linked(a, b))
        return -1;
    const ZoneLinkList &l = scene.zone_links[b];
    int32_t found = -1;
    // The search does not stop at a match: if b links to 2, 3 and 7 and a links to 3 and 7, the
    // result is 7.
    for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++)
        if (valid_room(a) && linked(l.zone[k], a))
            found = l.zone[k];
    return found;
}

int32_t ai_rooms_adjacent(int32_t a, int32_t b) { return a == b || (valid_room(b) && linked(a, b)) ? 1 : 0; }

int32_t ai_next_room_reached() { return 0; }
int32_t ai_side_step_around_hero() { return 0; }
int32_t ai_side_step_around_target() { return 0; }
int32_t ai_nearest_wo_with_key(int32_t) { return -1; }
void char_play_type_sound(CharacterInstance *, int32_t sound) { record("char_play_type_sound %d", sound); }

void wo_collect(int32_t i)
{
    record("wo_collect %d", i);
    if (i < 0 || i >= scene.second_count)
        return;
    // Removal by moving the last entry keeps the list dense: with 5 objects and i = 1, object 4
    // becomes object 1 and the count drops to 4. Indices held elsewhere can therefore go stale.
    // wo_bodies runs parallel to second_set and must move with it. The mesh is saved first and
    // destroyed once no slot here refers to it, which also covers i == last.
    const int32_t last = scene.second_count - 1;
    Mesh *gone = scene.second_set[i];
    scene.second_set[i] = scene.second_set[last];
    wo_bodies[i] = wo_bodies[last];
    scene.second_set[last] = nullptr;
    wo_bodies[last] = PhysicsBody();
    scene.second_count = last;
    mesh_destroy(gone);
}

void wo_pick_up(int32_t i, CharacterInstance *) { record("wo_pick_up %d", i); }

void wo_apply_push(int32_t i, const float p[3], const float q[3])
{
    record("wo_apply_push %d %.3f %.3f %.3f at %.3f %.3f %.3f", i, p[0], p[1], p[2], q[0], q[1], q[2]);
}

void wo_apply_push_2(int32_t i, const float p[3], const float q[3])
{
    record("wo_apply_push_2 %d %.3f %.3f %.3f at %.3f %.3f %.3f", i, p[0], p[1], p[2], q[0], q[1], q[2]);
}

void game_fireball_add(CharacterInstance *caster, const float p[3], const float d[3])
{
    // A caster without charges adds nothing and leaves no log line. The charge is spent and the
    // call logged before the capacity test, so a full list still costs a charge.
    if (caster) {
        if (caster->fireball_charges <= 0)
            return;
        caster->fireball_charges--;
    }
    record("game_fireball_add %d %.3f %.3f %.3f dir %.3f %.3f %.3f", caster ? caster->slot_index : -1, p[0], p[1],
           p[2], d[0], d[1], d[2]);
    if (fireball_count >= FIREBALL_CAPACITY)
        return;
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    Fireball &f = fireballs[fireball_count++];
    for (int k = 0; k < 3; k++) {
        f.position[k] = p[k];
        // The direction is stored at unit length, (0, 3, 4) becoming (0, 0.6, 0.8); a zero vector
        // stays zero rather than dividing by zero.
        f.direction[k] = len > 0.0f ? d[k] / len : 0.0f;
    }
    f.strength = 10.0f;
    f.owner = caster ? caster->slot_index : -1;
    f.kind = 0;
}

bool game_fireball_hits_character(float x, float y, float z, int32_t character)
{
    const CharacterInstance *c =
        character >= 0 && character < CHAR_MAX_LIVE ? character_instances[character] : nullptr;
    if (!c || c->kind == CHAR_KIND_NO_MODEL || c->attacking)
        return false;
    for (int32_t k = 0; k < fireball_count && k < FIREBALL_CAPACITY; k++) {
        const Fireball &f = fireballs[k];
        // A character is not hit by its own fireballs, and fireballs without an owner (-1) can hit
        // only the player kind.
        if (f.owner == character || (f.owner < 0 && c->kind != CHAR_KIND_PLAYER))
            continue;
        const float dx = f.position[0] - x, dy = f.position[1] - y, dz = f.position[2] - z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) < 2.0f)
            return true;
    }
    return false;
}

void netgame_send_update_thunders(int32_t slot, const float s[3], const float e[3])
{
    record("netgame_send_update_thunders %d %.3f %.3f %.3f to %.3f %.3f %.3f", slot, s[0], s[1], s[2], e[0], e[1],
           e[2]);
}

void netgame_send_update_fireballs(int32_t slot, const float s[3], const float d[3])
{
    record("netgame_send_update_fireballs %d %.3f %.3f %.3f dir %.3f %.3f %.3f", slot, s[0], s[1], s[2], d[0], d[1],
           d[2]);
}

void netgame_send_instant_push_move(int32_t object, const float p[3], const float q[3])
{
    record("netgame_send_instant_push_move %d %.3f %.3f %.3f at %.3f %.3f %.3f", object, p[0], p[1], p[2], q[0],
           q[1], q[2]);
}

void netgame_send_object_update_kind3(int32_t slot, int32_t object)
{
    record("netgame_send_object_update_kind3 %d %d", slot, object);
}

void netgame_send_pushmove(int32_t slot, int32_t object, const float v[3])
{
    record("netgame_send_pushmove %d %d %.3f %.3f %.3f", slot, object, v[0], v[1], v[2]);
}

const char *speech_line = nullptr;
int32_t speech_time = 0;
