// The hero's control natives (keys and mouse), the orientation natives, the
// seat test, the use of the nearest object, the weapon model sets and the
// natives that forward to navigation, steering and perception.
#include "characters/character_natives_control.h"

#include <cmath>

#include "base/app_state.h"
#include "characters/ai_navigation.h"
#include "characters/ai_perception.h"
#include "characters/ai_steering.h"
#include "characters/character_create.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_segment_casts.h"
#include "characters/character_type.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_flags.h"
#include "render/render_object.h"
#include "scene/scene_record.h"
#include "world/game_sounds.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/wo_tags.h"
#include "world/world_network.h"

namespace {

constexpr float PI = 3.14159265f;
constexpr float OBJECT_REACH = 8.0f;
constexpr float USE_REACH = 4.0f;
// Virtual-key codes.
constexpr int32_t KEY_TAB = 9, KEY_SPACE = 32, KEY_PAGE_DOWN = 34, KEY_END = 35, KEY_LEFT = 37, KEY_UP = 38,
                  KEY_RIGHT = 39, KEY_DOWN = 40, KEY_DIGIT_0 = 48, KEY_P = 80, KEY_W = 87, KEY_X = 88, KEY_F8 = 119,
                  KEY_F9 = 120;

// Set while the P press that Potions consumed is still held.
bool potion_key_held = false;

bool down(int32_t code) { return key_states[code] != 0; }

int32_t object_count()
{
    // Bounds the scene's own array only; loops that also read wo_bodies test WO_BODY_COUNT
    // besides.
    const int32_t n = scene.second_count < 0 ? 0 : scene.second_count;
    return n < SCENE_MAX_OBJECTS ? n : SCENE_MAX_OBJECTS;
}

bool room_visible(int32_t r)
{
    return r >= 0 && r < scene.first_count && r < SCENE_MAX_OBJECTS && scene.first_set[r] && scene.first_set[r]->mark;
}

// The heading of the running character as a unit vector.
Vec3 heading_vector()
{
    const float h = char_heading * PI / 180.0f;
    return {std::cos(h), 0.0f, std::sin(h)};
}

// The heading of Dir in degrees.
float dir_heading()
{
    // Avoids dividing by zero. A zero Dir ends up here too and gives 90.
    if (Dir.x == 0.0f)
        return Dir.z < 0.0f ? -90.0f : 90.0f;
    float d = std::atan(Dir.z / Dir.x) * 180.0f / PI;
    // atan covers only -90 to 90, so directions with negative x are turned by half a circle: Dir =
    // (-1, 0, -1) gives 45 + 180 = 225. Results run from -90 to 270.
    if (Dir.x < 0.0f)
        d += 180.0f;
    return d;
}

int32_t weapon_key(int32_t digit)
{
    // Only a matching digit is consumed, so the other weapon natives can still find theirs;
    // clearing the code makes one key press answer once.
    if (last_key_code != KEY_DIGIT_0 + digit)
        return 0;
    last_key_code = 0;
    return 1;
}

void release_model_objects(CharacterInstance *c)
{
    // Needs a type on the character, since has_weapon is read through it. The smooth model's
    // object is left alone in low detail.
    robj_release(&c->render_objects[CHAR_ROBJ_MODEL]);
    if (!char_low_detail)
        robj_release(&c->render_objects[CHAR_ROBJ_SMOOTH]);
    robj_release(&c->render_objects[CHAR_ROBJ_SHADOW]);
    if (c->type->has_weapon) {
        robj_release(&c->render_objects[CHAR_ROBJ_WEAPON]);
        robj_release(&c->render_objects[CHAR_ROBJ_WEAPON_SHADOW]);
    }
}

// The usable object nearest to c within reach, -1 for none.
int32_t nearest_usable_object(const CharacterInstance *c)
{
    int32_t best = -1;
    // The reach doubles as the first best distance. The comparison is strict, so an object at
    // exactly 4 is out of reach and of two equally near ones the lower index wins.
    float best_distance = USE_REACH;
    for (int32_t i = 0; i < object_count() && i < WO_BODY_COUNT; i++) {
        const Mesh *m = scene.second_set[i];
        if (!m || m->scene_index > 0)
            continue;
        const int32_t kind = m->kind & MESH_KIND_CODE_MASK;
        // Usable means a kind code from 2 to 6, or the pickable flag with any code.
        if (!((kind >= 2 && kind <= 6) || (m->kind & WO_PICKABLE)))
            continue;
        const Vec3 &p = wo_bodies[i].position;
        // Distance is measured on the ground plane; an object far above or below counts as near.
        const float dx = p.x - c->self.Coo.x, dz = p.z - c->self.Coo.z;
        const float d = std::sqrt(dx * dx + dz * dz);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

int32_t char_seat_test(const Vec3 &a, const Vec3 &b)
{
    CharacterInstance *c = current_character;
    // Results of an earlier test are wiped first. Y grows downwards, so 100000 is far below, and
    // char_follow_floor reads a height beyond 1000 as no floor.
    c->object_underfoot = -1;
    cast_hit_point.y = 100000.0f;
    char_work_box();
    const float s0[3] = {a.x, a.y, a.z}, s1[3] = {b.x, b.y, b.z};
    int32_t seated = 0;
    for (int32_t i = 0; i < object_count() && i < WO_BODY_COUNT; i++) {
        Mesh *m = scene.second_set[i];
        if (!m || !room_visible(m->zone) || m->kind == 666)
            continue;
        const int32_t kind = m->kind & MESH_KIND_CODE_MASK;
        // Kind codes above 1 count only for a character that is already seated, so they can keep a
        // seat but not start one.
        if (kind > 1 && !c->seated)
            continue;
        const Vec3 &p = wo_bodies[i].position;
        const float dx = p.x - char_position.x, dy = p.y - char_position.y, dz = p.z - char_position.z;
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > OBJECT_REACH)
            continue;
        // The first face hit settles the answer; faces of later objects are then no longer tested.
        for (int32_t f = 0; f < m->face_count && !seated; f++)
            if (mesh_face_segment_hit_margin(f, m, s0, s1))
                seated = 1;
    }
    return seated;
}

int32_t char_use_nearest_object(CharacterInstance *c)
{
    // A character that has an enemy set uses no objects.
    if (c->self.Ennemi >= 0)
        return 0;
    // Only the nearest object is considered: if it turns out to offer nothing, the next nearest is
    // not tried.
    const int32_t i = nearest_usable_object(c);
    if (i < 0)
        return 0;
    Mesh *m = scene.second_set[i];
    if ((m->kind & WO_PICKABLE) && wo_bodies[i].at_rest) {
        // Outside network play the object is taken at once; otherwise it is asked for. Both count
        // as a use, so 1 does not prove that the character holds it yet.
        if (game_network_mode == 0) {
            wo_pick_up(i, c);
            return 1;
        }
        wo_ask_to_take(i, c);
        return 1;
    }
    // A pickable object that is not at rest also arrives here and is used through its tags, if it
    // has any.
    if (!m->tag_text || !m->tag_text[0] || m->kind == 666)
        return 0;
    // Sent before the tags are processed, so it goes out even when they then yield nothing. The
    // zero vector means that no push goes with it.
    if (game_network_mode < 0) {
        const float none[3] = {0.0f, 0.0f, 0.0f};
        world_send_hooks().send_pushmove(c->slot_index, i, none);
    }
    if (!wo_process_tags(c, i, WO_TAGS_ACTION))
        return 0;
    game_play_sound_action();
    // Only a successful use puts the character into the hit state, with style 0.
    c->self.style = 0;
    c->self.Mode = 666;
    c->self.State = char_code_hit;
    return 1;
}

void char_change_weapon_model(CharacterInstance *c, int32_t n)
{
    CharacterType *t = c->type;
    if (c->kind == CHAR_KIND_NO_MODEL || !t || t->weapon3 == 0)
        return;
    // Starts from the current set, so an n other than 0, 1 or 2 keeps the meshes and merely
    // rebuilds the render objects.
    Mesh *model = c->model, *smooth = c->smooth_model, *weapon = c->weapon_model;
    if (n == 0)
        model = t->model, smooth = t->smooth_model, weapon = t->weapon_model;
    else if (n == 1)
        model = t->w1_model, smooth = t->w1_smooth_model, weapon = t->w1_weapon_model;
    else if (n == 2)
        model = t->w2_model, smooth = t->w2_smooth_model, weapon = t->w2_weapon_model;
    // A set without its model keeps the current one: objects are never built
    // from a missing mesh.
    if (!model)
        model = c->model, smooth = c->smooth_model, weapon = c->weapon_model;
    // The old render objects go before the mesh pointers change, and the new ones are built after,
    // since building works from the character's current meshes.
    release_model_objects(c);
    c->model = model;
    c->smooth_model = smooth;
    c->weapon_model = weapon;
    char_build_render_objects(c);
    // No frame has the index -1, so what was recorded as uploaded for the old meshes is not taken
    // to hold for the new ones.
    c->uploaded_a = c->uploaded_b = c->uploaded_counter = -1;
}

// The held flag belongs to no character and so outlasts a change of character; this forgets it.
void char_reset_potion_key() { potion_key_held = false; }

namespace char_natives {

// ---- Player control ----

int32_t Step(ScriptVariable *)
{
    // The direction and sign are stored whether or not the key is down; the result alone tells the
    // script if a step is wanted.
    current_character->move_dir = heading_vector();
    current_character->net_float = 1.0f;
    return down(KEY_UP) ? 1 : 0;
}

int32_t BackStep(ScriptVariable *)
{
    current_character->move_dir = heading_vector();
    current_character->net_float = -1.0f;
    return down(KEY_DOWN) ? 1 : 0;
}

int32_t Right(ScriptVariable *)
{
    current_character->move_dir = heading_vector();
    // Mouse movement turns like the key. An unchanged mouse_x turns neither way.
    return down(KEY_RIGHT) || mouse_x > mouse_x_previous ? 1 : 0;
}

int32_t Left(ScriptVariable *)
{
    current_character->move_dir = heading_vector();
    return down(KEY_LEFT) || mouse_x < mouse_x_previous ? 1 : 0;
}

int32_t Action(ScriptVariable *) { return down(KEY_SPACE) || mouse_left ? 1 : 0; }
int32_t Action2(ScriptVariable *) { return down(KEY_TAB) || mouse_right ? 1 : 0; }
int32_t LeftStep(ScriptVariable *) { return down(KEY_END) || down(KEY_W) || down(KEY_F8) ? 1 : 0; }
int32_t RightStep(ScriptVariable *) { return down(KEY_PAGE_DOWN) || down(KEY_X) || down(KEY_F9) ? 1 : 0; }

int32_t Weapon1(ScriptVariable *) { return weapon_key(1); }
int32_t Weapon2(ScriptVariable *) { return weapon_key(2); }
int32_t Weapon3(ScriptVariable *) { return weapon_key(3); }
int32_t Weapon4(ScriptVariable *) { return weapon_key(4); }
int32_t Weapon5(ScriptVariable *) { return weapon_key(5); }
int32_t Weapon6(ScriptVariable *) { return weapon_key(6); }
int32_t Weapon7(ScriptVariable *) { return weapon_key(7); }
int32_t Weapon8(ScriptVariable *) { return weapon_key(8); }
int32_t Weapon9(ScriptVariable *) { return weapon_key(9); }

// The window procedure raises the pending flag again on every auto-repeat:
// a potion is drunk only for a press of P made after the last one was released.
int32_t Potions(ScriptVariable *)
{
    // Runs at every call, before the early exit, so a release is noticed even when no key press is
    // pending.
    if (!down(KEY_P))
        potion_key_held = false;
    if (last_key_code != KEY_P || !key_press_pending)
        return 0;
    // The press is used up even when no potion is drunk.
    key_press_pending = 0;
    CharacterInstance *c = current_character;
    const int32_t potion = game_find_object_type("POTION");
    if (!potion_key_held && potion >= 0 && potion < CHAR_CARRIED_TYPES && c->carried[potion] > 0) {
        // Life is capped at max_life: 80 of 100 becomes 100, not 130. The potion is spent even at
        // full life.
        c->self.Vie = std::fmin(c->self.Vie + 50.0f, c->max_life);
        c->carried[potion]--;
    }
    // If P is already up again by now, the flag stays false and the next press counts. It is also
    // set when no potion was carried, so one picked up while P is held is not drunk until P is
    // pressed anew.
    potion_key_held = down(KEY_P);
    return 0;
}

// ---- Orientation ----

int32_t rotation(ScriptVariable *)
{
    float d = dir_heading();
    const int32_t h = static_cast<int32_t>(char_heading);
    const int32_t g = h - (7 * h + static_cast<int32_t>(d)) / 8;
    if (std::abs(g) > 180)
        d -= 360.0f;
    return static_cast<int32_t>(d);
}

int32_t rotation_update(ScriptVariable *)
{
    // Copies Angle into char_heading before turning, which rotation does not do.
    const float angle = current_character->self.Angle;
    char_heading = angle;
    float d = dir_heading();
    // Brings Dir's heading round so that the turn takes the short way: with angle 0 and 225 it
    // becomes -135.
    if (std::abs(static_cast<int32_t>(angle) - static_cast<int32_t>(d)) > 179)
        d -= 360.0f;
    // Goes a quarter of the way to Dir at each call, cut towards zero: angle 0 and 90 give 22,
    // angle 0 and -135 give -33.
    return static_cast<int32_t>((3.0f * angle + d) / 4.0f);
}

// ---- Steering, objects, weapons and sounds ----

int32_t goto_object(ScriptVariable *args) { return ai_nearest_wo_with_key(args[0].int_value); }
int32_t goto_hero(ScriptVariable *) { return ai_side_step_around_hero(); }
int32_t goto_ennemi(ScriptVariable *) { return ai_side_step_around_target(); }
int32_t new_room(ScriptVariable *) { return ai_next_room_reached(); }

int32_t sit_on_chair(ScriptVariable *)
{
    CharacterInstance *c = current_character;
    const Vec3 &p = c->self.Coo;
    // A vertical segment from 10 above the position to 5 below. The test still reads the previous
    // value of seated, which is replaced only once it returns.
    c->seated = char_seat_test({p.x, p.y - 10.0f, p.z}, {p.x, p.y + 5.0f, p.z});
    return c->seated;
}

int32_t run_script_object_closer(ScriptVariable *) { return char_use_nearest_object(current_character); }

int32_t change_weapon(ScriptVariable *args)
{
    char_change_weapon_model(current_character, args[0].int_value);
    return 0;
}

int32_t sound_play(ScriptVariable *args)
{
    char_play_type_sound(args[0].int_value);
    return 0;
}

// Plays once, like sound_play: the type's sounds do not loop.
int32_t sound_loop(ScriptVariable *args)
{
    char_play_type_sound(args[0].int_value);
    return 0;
}

}  // namespace char_natives
