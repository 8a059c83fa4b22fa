/*
 * Moves and fights for computer-driven characters, working on whichever character
 * current_character points to, which must be set before any call. The basic fighter wanders from
 * room to room, goes for an object or fights an enemy, depending on which targets it holds; the
 * wisp picks its own target and otherwise drifts on. Steering passes through the shared Dir: the
 * navigation helpers or the target picker set it, then the heading and the step are taken from it.
 * The script natives at the end expose these behaviours, and some hand their result back as a
 * state or a side.
 */
#include "characters/ai_fight.h"

#include <cmath>

#include "base/crt_rand.h"
#include "characters/ai_navigation.h"
#include "characters/ai_perception.h"
#include "characters/ai_steering.h"
#include "characters/ai_vectors.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_update.h"
#include "world/fireballs.h"

namespace {

constexpr float RECOIL_TIME = 35.0f;
constexpr int32_t FAR = 300;     // hundredths: far enough to walk on, or backed off
constexpr int32_t STRIKE = 150;  // hundredths: close enough to strike after a charge

constexpr float DEG = 3.14159265f / 180.0f;

CharacterThis &self() { return current_character->self; }

// Dir is used at its own length, so k scales a speed rather than setting a distance; a negative k
// walks backwards without changing the heading.
void move_by(float k)
{
    Vec3 &coo = self().Coo;
    coo = {coo.x + Dir.x * k, coo.y + Dir.y * k, coo.z + Dir.z * k};
}

void recoil(int32_t side)
{
    current_character->recoil_time = RECOIL_TIME;
    // Remainders 51 to 99 keep the given side and 0 to 50 flip it, so the odds are close to even.
    current_character->recoil_side = crt_rand() % 100 > 50 ? side : -side;
}

// Whether the enemy, attacking or not, is turned away from the character.
bool turned_away(const CharacterInstance *e)
{
    const float a = e->self.Angle * DEG;
    // This is the offset to the enemy measured along the enemy's heading, a length and not a
    // cosine. With the enemy at angle 0, standing 1.0 further along x counts as turned away, while
    // 0.5 does not.
    return std::cos(a) * (e->self.Coo.x - char_position.x) + std::sin(a) * (e->self.Coo.z - char_position.z) > 0.8f;
}

// The side of the character seen from the enemy: -1 or 1.
int32_t enemy_side(const CharacterInstance *e)
{
    const float a = e->self.Angle * DEG;
    // The unit vector at right angles to the enemy's heading. At angle 0 it is +z, so a character
    // with the smaller z gets -1; one exactly on the line gets 1.
    const Vec3 s = ai_unit({-std::sin(a), 0.0f, std::cos(a)});
    const Vec3 &p = self().Coo, &q = e->self.Coo;
    return s.x * (p.x - q.x) + s.z * (p.z - q.z) < 0.0f ? -1 : 1;
}

void wander()
{
    CharacterThis &s = self();
    if (!ai_next_room_reached()) {
        s.Angle = ai_heading_of_dir();
        move_by(DT);
        return;
    }
    // Shifted oldest first, so that each value is copied before it is overwritten.
    s.prev3 = s.prev2;
    s.prev2 = s.prev1;
    s.prev1 = s.actual;
    if (s.State == CHAR_HURT)
        return;
    s.State = CHAR_IDLE;
    // Fatigue counts arrivals. With Rest = 2, two arrivals end in CHAR_IDLE and the third resets
    // the count and ends in CHAR_REST.
    if (s.Fatigue >= s.Rest) {
        s.Fatigue = 0;
        s.State = CHAR_REST;
    } else {
        s.Fatigue += 1;
    }
}

void go_for_object()
{
    CharacterThis &s = self();
    s.Angle = ai_heading_of_dir();
    move_by(DT);
    ai_nearest_wo_with_key(WO);
    if (ai_distance_to_object() < 200 && s.State != CHAR_HIT && s.State != CHAR_HURT)
        ai_start_attack();
}

// var1 holds the phase: 0 keeps watch, 1 charges, -1 backs off. The tests run in that order
// without else, so a move from 0 to 1 or from 1 to -1 takes effect within the same call, while the
// return to 0 waits for the next.
void fight()
{
    CharacterThis &s = self();
    ai_side_step_around_target();
    s.Angle = ai_heading_of_dir();
    const CharacterInstance *e = ai_character(s.Ennemi);
    if (s.var1 == 0) {
        if (ai_distance_to_ennemi() >= FAR) {
            move_by(DT);
        } else {
            // An enemy striking towards the character is answered with a charge at once; otherwise
            // a charge starts at random, on about 24 calls in 1000.
            if (e && e->self.State == CHAR_HIT && !turned_away(e)) {
                s.var1 = 1;
                move_by(DT);
            }
            if (crt_rand() % 100 > 90)
                recoil(2);
            if (crt_rand() % 1000 > 975)
                s.var1 = 1;
        }
    }
    if (s.var1 == 1) {
        if (ai_distance_to_ennemi() >= STRIKE) {
            move_by(1.4f * DT);
        } else if (crt_rand() % 100 > 80) {
            char_play_type_sound(1);
            // A blow already under way, or a hurt state, is not restarted, yet the sound has
            // played and the retreat below still follows.
            if (s.State != CHAR_HIT && s.State != CHAR_HURT)
                ai_start_attack();
            s.var1 = -1;
        } else {
            recoil(2);
        }
    }
    if (s.var1 == -1) {
        if (ai_distance_to_ennemi() < FAR) {
            move_by(-DT);
            return;
        }
        current_character->recoil_time = RECOIL_TIME;
        s.var1 = 0;
        current_character->recoil_side = crt_rand() % 100 > 50 ? 1 : -1;
    }
}

}  // namespace

float ai_heading_of_dir()
{
    // Avoids dividing by zero; a zero Dir also lands here and gives 90.
    if (Dir.x == 0.0f)
        return Dir.z < 0.0f ? -90.0f : 90.0f;
    float d = std::atan(Dir.z / Dir.x) * 180.0f / 3.14159265f;
    // atan covers only the half-plane with positive x, so the other half is turned by 180: Dir
    // (-1, 0, 1) gives -45 + 180 = 135. Results therefore lie between -90 and 270.
    if (Dir.x < 0.0f)
        d += 180.0f;
    return d;
}

// In Mode 0 successive attacks cycle through the poses: with 3 poses, style 2 is followed by 0.
// Having no poses gives style 0 and avoids a modulo by zero. A Mode outside 0 to 3 leaves State
// untouched.
void ai_start_attack()
{
    CharacterInstance *c = current_character;
    CharacterThis &s = c->self;
    if (s.Mode == 0)
        s.style = c->attack_poses >= 1 ? (s.style + 1) % c->attack_poses : 0;
    else if (s.Mode >= 1 && s.Mode <= 3)
        s.style = 0;
    else
        return;
    s.State = CHAR_HIT;
}

int32_t ai_wisp_pick_target()
{
    CharacterInstance *w = current_character;
    w->self.Ennemi = -1;
    const Vec3 u = ai_unit({Dir.x, 0.0f, Dir.z});
    int32_t best = -1;
    float best_distance = 20.0f;
    for (int32_t k = 0; k < ai_character_count(); k++) {
        const CharacterInstance *q = character_instances[k];
        if (!q || q == w || !ai_rooms_adjacent(q->room, WO) || !(q->self.Vie > 0.0f) ||
            q->kind == CHAR_KIND_NO_MODEL || !ai_hostile(w, q))
            continue;
        const Vec3 &p = q->self.Coo;
        const float d = vec3::distance(p, char_position);
        const float along = u.x * (p.x - char_position.x) + u.y * (p.y - char_position.y) + u.z * (p.z - char_position.z);
        // Keeps the nearest candidate under 20 units, allowing those up to 1.3 behind the
        // direction of travel; on a tie the lower index stays.
        if (d < best_distance && along > -1.3f) {
            best_distance = d;
            best = k;
        }
    }
    if (best < 0)
        return 0;
    w->self.Ennemi = best;
    w->self.Added = -1;
    const Vec3 h = ai_heading_vector(char_heading);
    const float k = w->kind == CHAR_KIND_NON_PLAYER ? walk_speed : 1.0f;
    // Dir becomes the character's present heading, not the line to the target. Without a target
    // the function has returned earlier and Dir is unchanged.
    Dir = {h.x * k, 0.0f, h.z * k};
    return 1;
}

namespace char_natives {

int32_t ia_basic_fight1(ScriptVariable *)
{
    const CharacterThis &s = self();
    // An enemy takes precedence over an object; -1 stands for none in both fields.
    if (s.Ennemi == -1 && s.Added == -1)
        wander();
    else if (s.Ennemi == -1)
        go_for_object();
    else
        fight();
    return 0;
}

int32_t ennemi_hit_move(ScriptVariable *)
{
    const CharacterInstance *e = ai_character(self().Ennemi);
    if (!e)
        return 0;
    current_character->recoil_time = RECOIL_TIME;
    current_character->recoil_side = enemy_side(e);
    return 0;
}

int32_t ennemi_hit_move_backward(ScriptVariable *)
{
    const CharacterInstance *e = ai_character(self().Ennemi);
    if (!e)
        return 0;
    current_character->recoil_time = RECOIL_TIME;
    current_character->recoil_side = 2 * enemy_side(e);
    return 0;
}

// Returns 666 without an enemy, 0 when the enemy is turned away, and otherwise the side, -1 or 1.
int32_t ennemi_direction(ScriptVariable *)
{
    const CharacterInstance *e = ai_character(self().Ennemi);
    if (!e)
        return 666;
    return turned_away(e) ? 0 : enemy_side(e);
}

int32_t circle_fireballs(ScriptVariable *)
{
    CharacterInstance *c = current_character;
    const Vec3 &coo = c->self.Coo;
    for (int32_t i = 0; i < 6; i++) {
        // Set again before every one of the six casts, 60 degrees apart, and cleared after the
        // last, so any earlier charge is lost.
        c->fireball_charges = 1;
        const float a = static_cast<float>(i * 60) * DEG;
        const float position[3] = {coo.x, coo.y - 1.0f, coo.z};
        const float direction[3] = {std::cos(a), 0.0f, std::sin(a)};
        game_fireball_add(c, position, direction);
    }
    c->fireball_charges = 0;
    return 0;
}

int32_t ia_wisp(ScriptVariable *args)
{
    const int32_t state = args[0].int_value;
    const float dt = args[1].float_value;
    if (state == CHAR_WALK) {
        // Picking comes first because it sets Dir for the step below; the room test is skipped
        // when no target is found.
        if (!ai_wisp_pick_target() || ai_next_room_reached())
            return ai_wisp_next_room() ? CHAR_WALK : CHAR_IDLE;
        self().Angle = static_cast<float>(rotation_update(nullptr));
        move_by(dt);
        return CHAR_REST;
    }
    if (state == CHAR_IDLE)
        return ai_wisp_next_room() ? CHAR_WALK : CHAR_REST;
    return CHAR_REST;
}

}  // namespace char_natives
