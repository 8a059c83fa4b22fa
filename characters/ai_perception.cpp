/*
 * Gives the bot scripts their senses: who or what is near, how far away it is, and what happens on
 * contact. A search scans the character table or the added objects from the running character's
 * position and stores the index it finds in a field such as Ennemi, Added, hero_index or
 * dead_target. The distance natives and goto_deadperson read those fields afterwards, so a search
 * has to come first. Several successful searches also reset Dir to the character's heading. Other
 * natives act directly: they move characters, end the level, add bolts, take life or control
 * sounds.
 */
#include "characters/ai_perception.h"

#include <cmath>

#include "audio/sound_effects.h"
#include "base/crt_rand.h"
#include "characters/ai_navigation.h"
#include "characters/ai_vectors.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_segment_casts.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"

namespace {

constexpr float SOUND_REACH = 40.0f;

CharacterInstance *me() { return current_character; }
CharacterThis &self() { return current_character->self; }

// Scripts compare whole numbers, and the fraction is cut off, not rounded: 2.349 units become 234.
int32_t hundredths(float d) { return static_cast<int32_t>(100.0f * d); }

bool candidate(const CharacterInstance *c) { return c != me() && c->self.Vie > 0.0f && c->kind != CHAR_KIND_NO_MODEL; }

// True for the same room or a direct neighbour. Distance alone would also accept characters in
// rooms that lie close but are not connected.
bool near_room(const CharacterInstance *c) { return ai_rooms_adjacent(WO, c->room); }

// Whether q lies ahead of the probe point by more than m along Dir.
bool ahead(const Vec3 &q, float m)
{
    const Vec3 n = ai_unit({Dir.x, 0.0f, Dir.z});
    // The dot product is the distance along Dir, so a negative m also admits points behind: with m
    // at -1.3 a character up to 1.3 units back still counts.
    return n.x * (q.x - char_position.x) + n.z * (q.z - char_position.z) > m;
}

// Dir along the heading; walking speed for the kinds that scale.
void face_heading(bool scale)
{
    const Vec3 h = ai_heading_vector(char_heading);
    const float k = scale ? walk_speed : 1.0f;
    Dir = {h.x * k, 0.0f, h.z * k};
}

void face_heading() { face_heading(me()->kind == CHAR_KIND_NON_PLAYER); }

// The nearest live character that the rule accepts, strictly within the
// limit from the point; the earlier one wins ties. -1 when none.
template <class Rule>
int32_t nearest_character(const Vec3 &from, float limit, Rule accept)
{
    // The rule is called on existing characters only, so the lambdas need no null test. The limit
    // itself is excluded: a character at exactly 4.0 is not found with limit 4.
    int32_t best = -1;
    float best_distance = limit;
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *c = character_instances[k];
        if (!c || !accept(c))
            continue;
        const float d = vec3::distance(c->self.Coo, from);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best;
}

// An added object in a near room, within reach, in front, blocking or loose:
// it keeps the character from attacking.
bool object_in_the_way(float reach)
{
    for (int32_t i = 0; i < ai_added_object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || m->zone < 0 || !ai_rooms_adjacent(WO, m->zone))
            continue;
        if (!((m->kind & WO_BLOCKING) || mesh_kind_code(m->kind) == WO_KIND_LOOSE))
            continue;
        if (vec3::distance(m->position, char_position) < reach && ahead(m->position, 0.0f))
            return true;
    }
    return false;
}

// An enemy found: the search's common finish.
int32_t take_enemy(int32_t k)
{
    // On failure nothing is written, which is why the callers set Ennemi to -1 before they search.
    if (k < 0)
        return 0;
    self().Ennemi = k;
    self().Added = -1;
    // This must come after the search, because ahead() measures along the old Dir. It keeps the
    // character on its own heading and does not turn it towards the enemy.
    face_heading();
    return 1;
}

int32_t environment_search(bool room_test, float friend_limit, float hostile_limit)
{
    self().Ennemi = -1;
    const CharacterInstance *s = me();
    // A character with friend_flag set hunts live non-player characters and skips ai_hostile, so
    // players are never chosen. For the others hostility decides. Neither search asks whether the
    // enemy lies ahead.
    if (s->friend_flag) {
        return take_enemy(nearest_character(char_position, friend_limit, [&](const CharacterInstance *c) {
            return c != s && c->kind == CHAR_KIND_NON_PLAYER && c->self.Vie > 0.0f && (!room_test || near_room(c));
        }));
    }
    return take_enemy(nearest_character(char_position, hostile_limit, [&](const CharacterInstance *c) {
        return candidate(c) && ai_hostile(s, c) && (!room_test || near_room(c));
    }));
}

int32_t distance_to_character(int32_t index)
{
    const CharacterInstance *c = ai_character(index);
    // A missing character gives AI_NO_DISTANCE, so scripts can ask without checking the index
    // first.
    return c ? hundredths(vec3::distance(c->self.Coo, char_position)) : AI_NO_DISTANCE;
}

// The nearest player character within the reach of s's feet, or null.
CharacterInstance *player_within(float reach, bool alive)
{
    // Measured from Coo and not from char_position, which the sight searches use.
    const int32_t k = nearest_character(me()->self.Coo, reach, [&](const CharacterInstance *c) {
        return c != me() && c->kind == CHAR_KIND_PLAYER && (!alive || c->self.Vie > 0.0f);
    });
    return k < 0 ? nullptr : character_instances[k];
}

int32_t final_contact(int32_t code)
{
    // The altered flag makes the contact count once: after it is set, further touches return 0
    // until something clears it.
    if (self().altered != 0 || !player_within(3.0f, true))
        return 0;
    self().altered = 1;
    level_end_code = code;
    return 1;
}

// Drops the player touching s into room r: at the top of the room's box
// above its position, then onto the floor found below.
int32_t teleport_player(int32_t r)
{
    CharacterInstance *player = player_within(3.0f, false);
    if (!player || !ai_room_valid(r))
        return 0;
    const Mesh *m = scene.first_set[r];
    // Heights grow downwards, so box[2] is the top of the room and adding 100 below moves the end
    // of the cast down.
    const Vec3 top = {m->position.x, m->box[2], m->position.z};
    player->self.Coo = top;
    // The room tests take the segment's lower end, so that the rooms whose
    // tops lie above it (the dropped-into room among them) are searched. The
    // cast is the player's, standing in room r: a floor is then never
    // refused for lying two rooms away from the trap that sent it there.
    const Vec3 bottom = {top.x, top.y + 100.0f, top.z};
    // If the cast finds no floor, the player stays at the top of the box and the call still
    // returns 1.
    if (ai_cast_segment_for(player, r, bottom, top, bottom))
        player->self.Coo.y = cast_hit_point.y;
    return 1;
}

bool in_shared_rooms(const CharacterInstance *c)
{
    // Rooms being walked to count as well, so two characters about to meet in a doorway notice
    // each other before either has changed rooms.
    return c->room == WO || c->room == NEXT_WO || c->next_room == WO || c->next_room == NEXT_WO;
}

// Another character standing within 1.0 of s in a room it shares with s.
bool bot_in_the_way(const CharacterInstance *c)
{
    return c != me() && c->self.Vie >= 0.0f && c->kind != CHAR_KIND_NO_MODEL && in_shared_rooms(c) &&
           vec3::distance(c->self.Coo, me()->self.Coo) < 1.0f;
}

int32_t thunderbolt(int32_t rnd, bool harmful)
{
    // A higher argument makes bolts rarer: with 990 only the draws 991 to 999 pass, nine in a
    // thousand, and from 999 on none do.
    if (!(crt_rand() % 1000 > rnd))
        return 0;
    const Vec3 &coo = self().Coo;
    const float start[3] = {coo.x, coo.y - 1.4f, coo.z};
    float end[3];
    // Each axis is shifted by -2.5 to 2.45 units in steps of 0.05, drawn in the order x, y, z.
    for (int k = 0; k < 3; k++)
        end[k] = start[k] + static_cast<float>(crt_rand() % 100 - 50) * 0.05f;
    if (harmful)
        bolt_add_returning_offset(start, end, me()->slot_index);
    else
        bolt_add(start, end, me()->slot_index);
    return 0;
}

SoundHandle *type_sound(int32_t snd)
{
    if (!sound_on || snd < 0 || snd >= CHAR_SOUNDS || !me()->type)
        return nullptr;
    // The handle belongs to the character type, so characters that share a type also share the
    // sound and its playing state.
    return me()->type->sounds[snd];
}

}  // namespace

bool ai_hostile(const CharacterInstance *s, const CharacterInstance *c)
{
    // The relation is not symmetric. An ordinary non-player character is hostile to one whose
    // parasite is 1, but the latter is hostile to the former only if that one also has parasite 1.
    // A player on either side always makes it true.
    return s->kind == CHAR_KIND_PLAYER || c->kind == CHAR_KIND_PLAYER ||
           (c->kind == CHAR_KIND_NON_PLAYER && c->parasite == 1);
}

int32_t ai_distance_to_ennemi() { return distance_to_character(self().Ennemi); }

int32_t ai_distance_to_object()
{
    const int32_t added = self().Added;
    // With Added at -1 the result is the distance to the world origin. AI_NO_DISTANCE is kept for
    // an index that names no object.
    if (added == -1)
        return hundredths(vec3::horizontal_distance({0.0f, 0.0f, 0.0f}, char_position));
    if (added < 0 || added >= ai_added_object_count() || !scene.second_set[added])
        return AI_NO_DISTANCE;
    return hundredths(vec3::horizontal_distance(scene.second_set[added]->position, char_position));
}

int32_t ai_nearest_wo_with_key(int32_t room)
{
    // The turn total is cleared even when no object is found; Dir changes only on success.
    char_turn_total = 0.0f;
    int32_t best = -1;
    float best_distance = 100000.0f;
    for (int32_t i = 0; i < ai_added_object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || m->zone != room || mesh_kind_code(m->kind) != WO_KIND_PLAIN)
            continue;
        const float d = vec3::distance(m->position, char_position);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    if (best >= 0)
        Dir = ai_head_for(char_position, scene.second_set[best]->position, walk_speed);
    return best;
}

void char_play_type_sound(int32_t snd)
{
    SoundHandle *sound = type_sound(snd);
    if (!sound)
        return;
    const Vec3 eye = {camera_position[0], camera_position[1], camera_position[2]};
    const float d = vec3::distance(char_position, eye);
    // A sound that is still playing is left alone, so repeated calls do not restart it.
    if (!(d < SOUND_REACH) || snd_is_playing(sound))
        return;
    // The side vector: the horizontal perpendicular of the look direction.
    const Vec3 side = ai_unit({-(view_target[2] - eye.z), 0.0f, view_target[0] - eye.x});
    const Vec3 u = ai_unit({char_position.x - eye.x, char_position.y - eye.y, char_position.z - eye.z});
    // Full volume up to 8 units, then a straight fall to silence at 40, which matches SOUND_REACH:
    // at 24 units the volume is 0.5.
    snd_set_volume(sound, 1.0f - std::fmax(0.0f, d - 8.0f) / 32.0f);
    // A source straight along the side vector gives 0, one directly ahead 0.5 and one on the
    // opposite side 1.
    snd_set_pan(sound, (1.0f - (side.x * u.x + side.y * u.y + side.z * u.z)) * 0.5f);
    snd_play(sound, 0);
}

namespace char_natives {

int32_t ennemi_close(ScriptVariable *)
{
    self().Ennemi = -1;
    // An object in the way ends the search with Ennemi already cleared, while Added keeps its
    // value.
    if (object_in_the_way(2.0f))
        return 0;
    const CharacterInstance *s = me();
    return take_enemy(nearest_character(char_position, 4.0f, [&](const CharacterInstance *c) {
        return candidate(c) && ai_hostile(s, c) && near_room(c) && c->friend_flag == 0 && ahead(c->self.Coo, -1.3f);
    }));
}

int32_t ennemi_close_near_death(ScriptVariable *args)
{
    self().Ennemi = -1;
    // The search runs only while Vie is above the script's argument; at or below it, the character
    // gives up both its enemy and its object.
    if (!(self().Vie > static_cast<float>(args[0].int_value)) || object_in_the_way(3.5f)) {
        self().Added = -1;
        return 0;
    }
    const CharacterInstance *s = me();
    return take_enemy(nearest_character(char_position, 8.0f, [&](const CharacterInstance *c) {
        // Looks twice as far as ennemi_close but needs the enemy at least 0.3 units ahead, and
        // characters with friend_flag set are accepted too.
        return candidate(c) && ai_hostile(s, c) && near_room(c) && ahead(c->self.Coo, 0.3f);
    }));
}

int32_t ennemi_close_wisp(ScriptVariable *)
{
    self().Ennemi = -1;
    self().Added = -1;
    const CharacterInstance *s = me();
    const int32_t k = nearest_character(char_position, 4.0f, [&](const CharacterInstance *c) {
        return candidate(c) && ai_hostile(s, c) && near_room(c) && c->friend_flag == 0 && ahead(c->self.Coo, -1.3f);
    });
    if (k < 0)
        return 0;
    // The index found is not stored: Ennemi stays -1, and the script learns only that someone is
    // there.
    face_heading(s->kind != CHAR_KIND_PLAYER);
    return 1;
}

int32_t ennemi_in_environment(ScriptVariable *) { return environment_search(true, 25.0f, 30.0f); }

int32_t ennemi_in_environment_far(ScriptVariable *) { return environment_search(false, 70.0f, 70.0f); }

int32_t under_attack(ScriptVariable *)
{
    self().Ennemi = -1;
    self().Added = -1;
    const CharacterInstance *s = me();
    // The hurt timer shows that a blow landed but not whose it was, so the nearest hostile
    // character within 10 units is taken, in whatever room or direction.
    if (!(s->hurt_timer > 0.0f))
        return 0;
    const int32_t k = nearest_character(char_position, 10.0f,
                                        [&](const CharacterInstance *c) { return candidate(c) && ai_hostile(s, c); });
    if (k < 0)
        return 0;
    self().Ennemi = k;
    return 1;
}

int32_t friend_close(ScriptVariable *)
{
    CharacterInstance *s = me();
    // The result goes to commanded. When nobody is found, Ennemi and Added keep their values.
    s->commanded = -1;
    const int32_t k = nearest_character(char_position, 4.0f, [&](const CharacterInstance *c) {
        return candidate(c) && ai_hostile(s, c) && near_room(c) && c->friend_flag != 0 && ahead(c->self.Coo, -1.3f);
    });
    if (k < 0)
        return 0;
    s->commanded = k;
    self().Ennemi = self().Added = -1;
    face_heading();
    return 1;
}

int32_t hero_in_environment(ScriptVariable *)
{
    CharacterInstance *s = me();
    s->hero_index = -1;
    const int32_t k = nearest_character(char_position, 30.0f, [&](const CharacterInstance *c) {
        const bool heroic = c->kind == CHAR_KIND_PLAYER || (c->kind == CHAR_KIND_NON_PLAYER && c->parasite == 1);
        return c != s && heroic && c->self.Vie > 0.0f && near_room(c);
    });
    if (k < 0)
        return 0;
    s->hero_index = k;
    self().Added = -1;
    face_heading();
    return 1;
}

int32_t dead_near(ScriptVariable *)
{
    CharacterInstance *s = me();
    self().Ennemi = -1;
    s->dead_target = -1;
    // A body that another character has already chosen is skipped, so two bots do not go for the
    // same one.
    auto claimed = [&](int32_t k) {
        for (int32_t j = 0; j < ai_character_count(); j++) {
            const CharacterInstance *o = character_instances[j];
            if (o && o != s && o->dead_target == k)
                return true;
        }
        return false;
    };
    int32_t best = -1;
    float best_distance = 10.0f;
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *c = character_instances[k];
        // Dead means Vie below zero. A character at exactly 0 fails this test and the test for the
        // living alike.
        if (!c || c == s || !(c->self.Vie < 0.0f) || c->kind == CHAR_KIND_NO_MODEL || !ai_hostile(s, c) ||
            !near_room(c) || claimed(k))
            continue;
        const float d = vec3::distance(c->self.Coo, char_position);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    if (best < 0)
        return 0;
    s->dead_target = best;
    self().Added = -1;
    face_heading();
    return 1;
}

int32_t target_place_hero(ScriptVariable *)
{
    // The limit is far beyond ordinary distances, so in effect the nearest player is taken
    // wherever it is, dead or alive. Its room becomes the target that goto_target_place walks to.
    const int32_t k = nearest_character(self().Coo, 1.0e6f,
                                        [](const CharacterInstance *c) { return c->kind == CHAR_KIND_PLAYER; });
    if (k < 0)
        return 0;
    self().target = character_instances[k]->room;
    return self().target >= 0 ? 1 : 0;
}

int32_t distance_to_hero(ScriptVariable *) { return distance_to_character(me()->hero_index); }

int32_t distance_to_ennemi(ScriptVariable *) { return ai_distance_to_ennemi(); }

int32_t distance_to_deadperson(ScriptVariable *) { return distance_to_character(me()->dead_target); }

int32_t distance_to_object(ScriptVariable *) { return ai_distance_to_object(); }

int32_t distance_to_wo(ScriptVariable *args)
{
    const int32_t r = args[0].int_value;
    if (!ai_room_valid(r))
        return AI_NO_DISTANCE;
    return hundredths(vec3::horizontal_distance(scene.first_set[r]->position, char_position));
}

int32_t search_objects(ScriptVariable *)
{
    // An object already held is dropped and the search waits for the next call, so successive
    // calls alternate between finding and forgetting. The return value is always 0; the result is
    // read from Added.
    if (self().Added != -1) {
        self().Added = -1;
        return 0;
    }
    int32_t best = -1;
    float best_distance = 2.5f;
    // The same index is used for the mesh and for its body, so the loop has to stay within both
    // tables.
    for (int32_t i = 0; i < ai_added_object_count() && i < WO_BODY_COUNT; i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || mesh_kind_code(m->kind) > WO_KIND_LOOSE)
            continue;
        const Vec3 &body = wo_bodies[i].position;
        const float d = vec3::distance(body, char_position);
        if (d < best_distance && ahead(body, 0.0f)) {
            best_distance = d;
            best = i;
        }
    }
    if (best >= 0) {
        self().Added = best;
        Dir = ai_head_for(char_position, scene.second_set[best]->position, walk_speed);
    }
    return 0;
}

int32_t goto_deadperson(ScriptVariable *)
{
    const CharacterInstance *dead = ai_character(me()->dead_target);
    if (!dead)
        return 0;
    Dir = ai_head_for(char_position, dead->self.Coo, walk_speed);
    return 1;
}

int32_t hazard_move(ScriptVariable *)
{
    // The two draws must stay in this order, x before z, to keep the random sequence. Each gives
    // -50 to 49.
    const float a = static_cast<float>(crt_rand() % 100 - 50);
    const float b = static_cast<float>(crt_rand() % 100 - 50);
    const Vec3 u = ai_unit({a, 0.0f, b});
    Dir = {u.x * walk_speed, 0.0f, u.z * walk_speed};
    return 0;
}

int32_t resume(ScriptVariable *)
{
    // Dir is aimed at the waypoint again only if avoidance has turned the character; otherwise it
    // is left as it is.
    if (std::fabs(char_turn_total) > 0.01f)
        Dir = ai_head_for(char_position, char_subtarget_point, walk_speed);
    char_turn_total = 0.0f;
    return 1;
}

int32_t follow_hero(ScriptVariable *)
{
    const CharacterInstance *s = me();
    // The side is taken from the follower's own heading and not from the player's, so the point
    // beside the player shifts as the follower turns.
    const Vec3 side = ai_heading_vector(char_heading + 90.0f);
    int32_t result = 0;
    Vec3 follow = {0.0f, 0.0f, 0.0f};
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *c = character_instances[k];
        if (!c || c == s || c->kind != CHAR_KIND_PLAYER ||
            (c->self.State != CHAR_WALK && c->self.State != CHAR_JUMP))
            continue;
        const Vec3 point = {c->self.Coo.x + 3.0f * side.x, c->self.Coo.y, c->self.Coo.z + 3.0f * side.z};
        // Within 4 units of that point the character does not follow. If several players qualify,
        // the last one in the table wins.
        if (vec3::distance(point, s->self.Coo) > 4.0f) {
            result = 1;
            follow = point;
        }
    }
    if (result) {
        // The direction is normalised with its height and the height is then dropped, so a
        // difference in level slows the approach: 3 units across and 4 up leave 0.6 of the speed.
        const Vec3 u = ai_unit({follow.x - s->self.Coo.x, follow.y - s->self.Coo.y, follow.z - s->self.Coo.z});
        const float k = s->kind == CHAR_KIND_NON_PLAYER ? walk_speed : 1.0f;
        Dir = {u.x * k, 0.0f, u.z * k};
    }
    return result;
}

int32_t side_move(ScriptVariable *args)
{
    const float dt = args[0].float_value;
    Vec3 &coo = self().Coo;
    // A horizontal vector as long as Dir and at right angles to it; adding the two gives a
    // diagonal step.
    const Vec3 t = {Dir.z, 0.0f, -Dir.x};
    const CharacterInstance *obstacle = nullptr;
    for (int32_t k = 1; k < ai_character_count(); k++) {
        const CharacterInstance *c = character_instances[k];
        if (c && bot_in_the_way(c))
            obstacle = c;
    }
    if (!obstacle) {
        coo = {coo.x + Dir.x * dt, coo.y + Dir.y * dt, coo.z + Dir.z * dt};
        return 0;
    }
    const Vec3 &q = obstacle->self.Coo;
    // The step always leads away from the obstacle's side. With Dir (1, 0, 0), t is (0, 0, -1): an
    // obstacle at z -0.5 gives sense -1 and a step back and towards +z, while one at z 0.5 gives a
    // step forward and towards -z.
    const float sense = t.x * (q.x - char_position.x) + t.z * (q.z - char_position.z) > 0.0f ? -1.0f : 1.0f;
    coo = {coo.x + sense * (Dir.x + t.x) * dt, coo.y + sense * Dir.y * dt, coo.z + sense * (Dir.z + t.z) * dt};
    return 0;
}

int32_t test_collision_hero(ScriptVariable *) { return player_within(6.0f, false) ? 1 : 0; }

int32_t test_collision_hero_final(ScriptVariable *) { return final_contact(1); }

int32_t test_collision_hero_final2(ScriptVariable *) { return final_contact(2); }

int32_t test_collision_hero_random(ScriptVariable *)
{
    // The player is looked for before the room is drawn, so no random number is used up while
    // nobody is near.
    if (self().altered != 0 || scene.first_count <= 0 || !player_within(3.0f, false))
        return 0;
    return teleport_player(crt_rand() % scene.first_count);
}

int32_t test_collision_hero_random_context(ScriptVariable *)
{
    const CharacterInstance *s = me();
    // The count is capped at the size of the array, because it also bounds the random index below.
    const int32_t count = s->context_room_count < CHAR_CONTEXT_ROOMS ? s->context_room_count : CHAR_CONTEXT_ROOMS;
    if (self().altered != 0 || count <= 0 || !player_within(3.0f, false))
        return 0;
    return teleport_player(s->context_rooms[crt_rand() % count]);
}

int32_t intuition(ScriptVariable *)
{
    const int32_t k = nearest_character(self().Coo, 4.0f, [](const CharacterInstance *c) {
        // Characters without a model are what this native looks for, although the other searches
        // leave them out.
        return c != current_character && c->kind == CHAR_KIND_NO_MODEL;
    });
    if (k < 0)
        return 0;
    self().altered = 1;
    return 1;
}

int32_t close_to_other_bot(ScriptVariable *)
{
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *c = character_instances[k];
        if (c && bot_in_the_way(c))
            return 1;
    }
    return 0;
}

int32_t damage_from_fog(ScriptVariable *)
{
    // The tested point lies 1.3 units above char_position, since heights grow downwards.
    const Vec3 p = {char_position.x, char_position.y - 1.3f, char_position.z};
    for (int32_t r = 0; r < particle_room_count; r++) {
        const ParticleSystem *fog = particle_room_systems ? particle_room_systems[r] : nullptr;
        if (!fog)
            continue;
        const float *b = fog->box;
        // This box stores its three minima first and then its three maxima, unlike a mesh box,
        // which stores a minimum and maximum pair for each axis.
        if (p.x > b[0] && p.x < b[3] && p.y > b[1] && p.y < b[4] && p.z > b[2] && p.z < b[5]) {
            // Costs one point per call, not scaled by time. The first box that contains the point
            // ends the scan, so overlapping fogs do not add up.
            self().Vie -= 1.0f;
            return 1;
        }
    }
    return 0;
}

int32_t random_thunderbolt(ScriptVariable *args) { return thunderbolt(args[0].int_value, true); }

int32_t random_thunderbolt_nopain(ScriptVariable *args) { return thunderbolt(args[0].int_value, false); }

int32_t sound_stop(ScriptVariable *args)
{
    SoundHandle *sound = type_sound(args[0].int_value);
    // Since the handle is the type's, this also silences the sound when another character of the
    // same type started it.
    if (sound && snd_is_playing(sound))
        snd_stop(sound);
    return 0;
}

}  // namespace char_natives
