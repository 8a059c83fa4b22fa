/*
 * Carries out the combat steps of a character: launching an attack by mode, taking damage from
 * projectiles and arcs, choosing a melee opponent, landing blows and leaving a copy in the death
 * pose. The chosen opponent is stored as an index in self.Ennemi, which the blow step reads back.
 * Life losses are scaled by DT, so they add up over the calls during which contact lasts. Launches
 * draw on the charge counts and set attack_done, and in a network game thunders, single fireballs
 * and object strikes are also sent out.
 */
#include "characters/character_attacks.h"

#include <algorithm>
#include <cmath>

#include "base/crt_rand.h"
#include "base/vec3.h"
#include "characters/ai_navigation.h"
#include "characters/character_create.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "characters/character_projectiles.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_record.h"
#include "world/fireballs.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/wo_break.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float HURT_TIME = 10.0f;
constexpr float FIREBALL_DAMAGE = 0.6f;
constexpr float ARC_DAMAGE = 0.4f;
constexpr float BLOW_REACH = 3.0f;
// Compared with along_heading, so this is a length and not a cosine. At 60 degrees off the
// heading, an enemy 1 unit away gives 0.5 and is missed, while one 2 units away gives 1.0 and can
// be struck.
constexpr float BLOW_CONE = 0.7f;
constexpr float CORPSE_REACH = 2.5f;
constexpr float CORPSE_CONE = 0.8f;
constexpr float MELEE_REACH = 4.0f;
constexpr float MELEE_BEHIND = -1.3f;
constexpr int32_t THUNDER_ARCS = 32;
constexpr int32_t METEORS = 25;
constexpr float OBJECT_PUSH = 8.0f;
constexpr int32_t BURSTS = 8;
// Position, normal and one texture coordinate pair: the death copy is lit by
// its normals with shared effect 0.
constexpr uint32_t DEATH_COPY_FORMAT = 0x8D;

bool network_game() { return game_network_mode != 0; }

// Blood sound and particle bursts where a blow or a projectile lands.
void bleed(const Vec3 &sound_at, const Vec3 &burst_at)
{
    snd_play_at_point(sound_at.x, sound_at.y, sound_at.z);
    for (int32_t k = 0; k < BURSTS; k++)
        particle_spawn_burst(burst_at.x, burst_at.y, burst_at.z);
}

// Switches v to HURT, saving the state it was in once.
void hurt(CharacterInstance *v)
{
    // state_before_hurt is negative while nothing is saved. Further hits must leave it alone, or
    // HURT itself would be saved as the state to return to.
    if (v->state_before_hurt >= 0 || v->self.State == CHAR_HURT)
        return;
    v->state_before_hurt = v->self.State;
    v->self.State = CHAR_HURT;
    v->anim_frame = 0;
    v->anim_phase = 0.0f;
    if (v->kind != CHAR_KIND_NO_MODEL)
        char_select_keyframes(v);
}

void take_hit(CharacterInstance *c, const Vec3 &at, float rate)
{
    bleed(at, at);
    // Life is not clamped at zero and death is not handled here. The timer restarts with each hit,
    // even when the character is already in HURT.
    c->self.Vie -= DT * rate;
    c->hurt_timer = HURT_TIME;
    hurt(c);
}

// The bound is the array size, not the live count. An index of -1, used for no target, gives null,
// and so may an empty entry, so callers test the result.
CharacterInstance *character_at(int32_t index)
{
    return index >= 0 && index < CHAR_MAX_LIVE ? character_instances[index] : nullptr;
}

void launch_thunders(CharacterInstance *c, float h)
{
    c->attack_done = 1;
    // One charge pays for the whole fan of 32 arcs.
    c->thunder_charges--;
    const Vec3 &p = c->self.Coo;
    // Y grows downwards: the arcs start half a unit ahead of the position and 1.7 above it, and
    // aim one unit further ahead and 0.5 lower.
    const float start[3] = {p.x + 0.5f * std::cos(h), p.y - 1.7f, p.z + 0.5f * std::sin(h)};
    const float end[3] = {start[0] + std::cos(h), start[1] + 0.5f, start[2] + std::sin(h)};
    for (int32_t k = 0; k < THUNDER_ARCS; k++) {
        float to[3];
        // The scatter on an axis runs from -1.00 (draw 0) to +0.98 (draw 99, 1.98 - 1).
        for (int axis = 0; axis < 3; axis++)
            to[axis] = end[axis] + static_cast<float>(crt_rand() % 100) * 0.02f - 1.0f;
        if (network_game())
            world_send_hooks().send_update_thunders(c->slot_index, start, to);
        bolt_add_returning_offset(start, to, c->slot_index);
    }
}

void launch_fireball(CharacterInstance *c, const Vec3 &f)
{
    c->attack_done = 1;
    const Vec3 &p = c->self.Coo;
    const float start[3] = {p.x, p.y - c->scale * 0.04f, p.z};
    const float direction[3] = {f.x, f.y, f.z};
    // Sent before the add, because the add uses up a charge: with the last one gone this test
    // would fail and the launch would not be sent.
    if (network_game() && c->fireball_charges > 0)
        world_send_hooks().send_update_fireballs(c->slot_index, start, direction);
    game_fireball_add(c, start, direction);
}

// A blow at the object targeted when the attack began: a breakable object
// breaks, any other is pushed.
void strike_object(CharacterInstance *c, int32_t o)
{
    c->attack_done = 1;
    c->self.Added = -1;
    // Only the upper bounds are checked; the caller passes an index of 0 or more.
    const Mesh *m = o < scene.second_count && o < SCENE_MAX_OBJECTS ? scene.second_set[o] : nullptr;
    if (!m)
        return;
    if ((m->kind & MESH_KIND_CODE_MASK) == WO_KIND_PLAIN) {
        // Outside a network game the object breaks at once. In one, nothing is broken here: a
        // request goes out, provided it can reach the host.
        if (!network_game())
            wo_break(o, c);
        else if (world_request_reaches_host())
            world_send_hooks().send_object_update(c->slot_index, o);
        return;
    }
    game_play_sound_move();
    const float a = c->self.Angle * PI / 180.0f;
    // The vector (cos, -0.1, sin) has a squared length of 1.01, so n is about 7.96 and the push is
    // exactly OBJECT_PUSH long, with about 0.8 of it upwards.
    const float n = OBJECT_PUSH / std::sqrt(std::cos(a) * std::cos(a) + 0.01f + std::sin(a) * std::sin(a));
    const float push[3] = {n * std::cos(a), -0.1f * n, n * std::sin(a)};
    const float point[3] = {c->self.Coo.x, c->self.Coo.y - 1.3f, c->self.Coo.z};
    wo_apply_push(o, push, point);
    if (network_game())
        world_send_hooks().send_instant_push_move(o, push, point);
}

// How far q lies along the heading h from p (not divided by the distance).
float along_heading(float h, const Vec3 &p, const Vec3 &q)
{
    return std::cos(h) * (q.x - p.x) + std::sin(h) * (q.z - p.z);
}

using vec3::horizontal_distance;

}  // namespace

// A launch needs a charge of the right sort or, in mode 0, an object recorded in added_at_change
// and no command in force. When that is lacking, attack_done keeps its value.
void char_attack_launch(CharacterInstance *c)
{
    const float h = char_heading * PI / 180.0f;
    const Vec3 f = {std::cos(h), 0.0f, std::sin(h)};
    const int32_t mode = c->self.Mode;
    if (mode == 2 && c->thunder_charges > 0)
        launch_thunders(c, h);
    else if (mode == 1 && c->fireball_charges > 0)
        launch_fireball(c, f);
    else if (mode == 3 && c->fireball_charges > 0) {
        c->attack_done = 1;
        char_spray_fireballs(c, c->self.Coo, f);
    } else if (mode == 0 && c->added_at_change >= 0 && c->commanded < 0)
        strike_object(c, c->added_at_change);
}

void char_take_damage(CharacterInstance *c, const Vec3 &probe)
{
    if (c->friend_flag)
        return;
    // Both tests can succeed in one call, in which case the life lost is DT x (0.6 + 0.4).
    if (game_fireball_hits_character(probe.x, probe.y, probe.z, c->slot_index))
        take_hit(c, probe, FIREBALL_DAMAGE);
    if (bolt_near_point(c->slot_index, probe.x, probe.y, probe.z))
        take_hit(c, probe, ARC_DAMAGE);
}

int32_t char_pick_melee_target()
{
    CharacterInstance *c = current_character;
    if (!c)
        return 0;
    // The look direction is flattened to the ground plane. If it has no horizontal part, the
    // product below is 0 for each candidate and passes, so distance alone decides.
    float ux = Dir.x, uz = Dir.z;
    const float len = std::sqrt(ux * ux + uz * uz);
    if (len > 0.0f)
        ux /= len, uz /= len;
    int32_t best = -1;
    float best_distance = MELEE_REACH;
    // Only the live entries: those past the count are left over and gone.
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; k++) {
        const CharacterInstance *q = character_instances[k];
        if (!q || q == c || !ai_rooms_adjacent(q->room, WO))
            continue;
        // A player on either side makes the pair hostile. Between two others, the candidate must
        // be a non-player whose parasite value is 1.
        const bool hostile = c->kind == CHAR_KIND_PLAYER || q->kind == CHAR_KIND_PLAYER ||
                             (q->kind == CHAR_KIND_NON_PLAYER && q->parasite == 1);
        if (!hostile || q->self.Vie <= 0.0f || q->kind == CHAR_KIND_NO_MODEL || q->friend_flag != 0)
            continue;
        const Vec3 &p = q->self.Coo;
        const float dx = p.x - char_position.x, dy = p.y - char_position.y, dz = p.z - char_position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        // The limit starts at the reach of 4 and shrinks with each better candidate; on a tie the
        // earlier slot stays. The product is a length, so someone less than 1.3 units behind still
        // qualifies.
        if (d < best_distance && ux * dx + uz * dz > MELEE_BEHIND) {
            best_distance = d;
            best = k;
        }
    }
    if (best < 0)
        return 0;
    c->self.Ennemi = best;
    c->self.Added = -1;
    return 1;
}

void char_melee_blows(CharacterInstance *c)
{
    const float h = char_heading * PI / 180.0f;
    const Vec3 &p = c->self.Coo;
    CharacterInstance *e = character_at(c->self.Ennemi);
    if (e && !c->friend_flag && along_heading(h, p, e->self.Coo) > BLOW_CONE &&
        horizontal_distance(p, e->self.Coo) < BLOW_REACH) {
        const Vec3 &q = e->self.Coo;
        bleed(q, {q.x, q.y - 1.5f, q.z});
        // The attacker's own life sets the force: at 100 the factor is 2.0 and the loss DT x 1.0,
        // while at 37.5 or less the factor stays at 0.75 and the loss is DT x 0.375.
        e->self.Vie -= DT * 0.5f * std::max(0.75f, c->self.Vie * 0.02f);
        hurt(e);
        e->hurt_timer = HURT_TIME;
    }
    const CharacterInstance *t = character_at(c->dead_target);
    // The dead target just bleeds: its life, state and timer are not touched.
    if (t && along_heading(h, p, t->self.Coo) > CORPSE_CONE && horizontal_distance(p, t->self.Coo) < CORPSE_REACH) {
        const Vec3 &q = t->self.Coo;
        bleed(q, {q.x, q.y - 1.5f, q.z});
    }
}

void char_spray_fireballs(CharacterInstance *c, const Vec3 &p, const Vec3 &v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (c->fireball_charges < 1)
        return;
    c->fireball_charges--;
    const float n = len > 0.0f ? 1.0f / len : 0.0f;
    const float ux = v.x * n, uz = v.z * n;
    for (int32_t k = 0; k < METEORS; k++) {
        // Drawn up front in a fixed order, because the offset below uses r3 before r2. The
        // distances along v run from 1.00 to 4.99 and the height from 0 to 6.49 above p.
        const int32_t r1 = crt_rand(), r2 = crt_rand(), r3 = crt_rand();
        const Vec3 o = {(static_cast<float>(r1 % 400) * 0.01f + 1.0f) * ux, static_cast<float>(r3 % 650) * -0.01f,
                        (static_cast<float>(r2 % 400) * 0.01f + 1.0f) * uz};
        const float olen = std::sqrt(o.x * o.x + o.y * o.y + o.z * o.z);
        const float kx = olen > 0.0f ? o.x / olen : 0.0f, kz = olen > 0.0f ? o.z / olen : 0.0f;
        // Makes (kx, 0.5, kz) a unit vector before the speed of 1.00 to 1.99 is applied. An offset
        // of (3, -4, 0) gives kx 0.6 and m about 1.28, so the direction is about (0.77, 0.64, 0):
        // a higher start falls more steeply.
        const float m = 1.0f / std::sqrt(kx * kx + 0.25f + kz * kz);
        const float speed = static_cast<float>(crt_rand() % 100 + 100) * 0.01f;
        const int32_t kind = (crt_rand() & 1) + 1;
        if (fireball_count >= FIREBALL_CAPACITY)
            continue;  // the draws stay in order whether or not the list has room
        Fireball &b = fireballs[fireball_count++];
        b.position[0] = p.x + o.x;
        b.position[1] = p.y + o.y;
        b.position[2] = p.z + o.z;
        b.direction[0] = kx * m * speed;
        b.direction[1] = 0.5f * m * speed;
        b.direction[2] = kz * m * speed;
        b.strength = 10.0f;
        b.owner = c->slot_index;
        b.kind = kind;
    }
}

// The pose is written into c->model, which characters of one type share, so the mesh stays in that
// pose until something poses it again. The object has to be built after the posing.
void char_spawn_death_copy(CharacterInstance *c)
{
    if (c->kind == CHAR_KIND_NO_MODEL || !c->model)
        return;
    // A type without a DEATH frame leaves its current pose.
    if (c->anim_first_frames[FIRST_DEATH] >= 0 && c->anim_first_frames[FIRST_DEATH] < c->model->frame_count)
        char_copy_keyframe_vertices(c->model, c->anim_first_frames[FIRST_DEATH]);
    // Allocated here and handed to char_add_projectile; this function does not release it.
    RenderObject *object = robj_init(new RenderObject());
    robj_set_renderer(object, &renderer_state);
    robj_from_mesh(object, DEATH_COPY_FORMAT, c->model);
    if (character_shared_effects[0])
        robj_share_effect(object, character_shared_effects[0]);
    char_add_projectile(c->self.Coo.x, c->self.Coo.y, c->self.Coo.z, c->self.Angle, object);
}
