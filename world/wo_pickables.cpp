#include "world/wo_pickables.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "audio/sound_effects.h"
#include "base/app_state.h"
#include "base/log.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "gamedata/interface_texts.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "scene/scene_lights.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/wo_chains.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_setup.h"
#include "world/world_network.h"

int32_t pickable_texture_slots[PICKABLE_TEMPLATE_COUNT];
int32_t bubble_objects[SCENE_MAX_OBJECTS];
int32_t bubble_count = 0;
int64_t wo_body_snapshot_copies = 0;
int32_t wo_dropped_by[SCENE_MAX_OBJECTS];

namespace {

// The open spawn batches, and whether a spawn in them is still to be copied
// into the snapshot (main thread).
int32_t spawn_batches = 0;
bool snapshot_due = false;

void refresh_after_spawn()
{
    if (spawn_batches > 0)
        snapshot_due = true;
    else
        wo_refresh_body_snapshot();
}

constexpr float PICKABLE_SCALE = 0.15f;
constexpr float PI_F = 3.14159265f;

Mesh *object(int32_t i)
{
    if (i < 0 || i >= scene.second_count || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

bool valid_type(int32_t type) { return type >= 0 && type < PICKABLE_TEMPLATE_COUNT; }

// A copy of the type's template model scaled by 0.15 (and turned half a turn
// about x when `flip`), or null when the type has no model.
Mesh *template_copy(int32_t type, bool flip)
{
    if (!valid_type(type)) return nullptr;
    ModelObjectList &objects = pickable_items[type].objects;
    objects.cursor = objects.first;
    if (!objects.first || !objects.first->mesh) return nullptr;
    Mesh *m = mesh_clone(objects.first->mesh);
    if (!m) return nullptr;
    Matrix4 position, normal;
    mat4_identity(&position);
    mat4_identity(&normal);
    if (flip) {
        mat4_rotate_euler_rad(&position, PI_F, 0.0f, 0.0f);
        mat4_rotate_euler_rad(&normal, PI_F, 0.0f, 0.0f);
    }
    Matrix4 scale;
    mat4_set(&scale, PICKABLE_SCALE, 0, 0, 0, 0, PICKABLE_SCALE, 0, 0, 0, 0, PICKABLE_SCALE, 0, 0, 0, 0, 1);
    Matrix4 both;
    mat4_multiply(&position, &scale, &both);
    mesh_bake_transform(m, both, normal);
    return m;
}

void dress_item(int32_t i, Mesh *m, int32_t type, int32_t kind_word, const char *name)
{
    m->angles = {0.0f, 0.0f, 0.0f};
    mesh_clear_attributes(m);
    m->kind = kind_word;
    m->class_id = type;
    m->scene_index = 0;
    m->link = 0;
    snprintf(m->name, sizeof m->name, "%s", name);
    mesh_set_texture(m, pickable_texture_slots[type]);
    scene_update_object_lights(&scene, i);
    scene_build_mesh_instance(&scene, i);
}

// The pickup sound plays once when loaded and not already playing.
void play_pickup()
{
    if (!sound_on || sound_pickup_index < 0 || sound_pickup_index >= GAME_SOUND_COUNT) return;
    SoundHandle *h = sound_handles[sound_pickup_index];
    if (h && !snd_is_playing(h)) snd_play(h, 0);
}

bool collectable(int32_t i)
{
    const Mesh *m = object(i);
    return m && m->class_id >= 0 && wo_bodies[i].at_rest;
}

// Takes object i out of play: its body leaves the room world, its shape is
// freed and the scene releases its slot.
void release_object(int32_t i)
{
    wo_leave_world(i);
    wo_free_body_shape(i);
    scene_release_object_slot(i, &scene);
}

// Renumbers every holder of an added-object index: `map` gives the new
// index of an old one (-1 for the removed object).
template <typename Map>
void renumber(Map map)
{
    auto fix = [&](int32_t &index) {
        if (index >= 0 && index < SCENE_MAX_OBJECTS) index = map(index);
    };
    for (int32_t k = 0; k < scene.second_count; ++k) {
        Mesh *m = scene.second_set[k];
        if (!m) continue;
        if (m->link < 0) {
            int32_t owner = -1 - m->link;
            fix(owner);
            m->link = owner < 0 ? 0 : -1 - owner;
        }
        if (m->scene_index > 0) {
            // A chain head names its first bone twice: as its chain head and
            // as the base of the bone palette it is drawn with.
            int32_t head = m->scene_index;
            fix(head);
            m->scene_index = head < 0 ? 0 : head;
            m->depth = m->scene_index;
        }
    }
    for (int32_t k = 0; k < bubble_count; ++k) fix(bubble_objects[k]);
    for (int32_t &j : wo_index_map) fix(j);
    for (ListNode<WoLink> *n = scene.object_links.first; n; n = n->next) {
        fix(n->value.first);
        fix(n->value.second);
        fix(n->value.owner);
    }
    for (ListNode<WoMotion> *n = wo_motions.first; n; n = n->next) fix(n->value.object);
    for (int32_t c = 0; c < character_count && c < CHAR_MAX_LIVE; ++c)
        if (CharacterInstance *ch = character_instances[c]) {
            fix(ch->self.Added);
            fix(ch->object_underfoot);
            fix(ch->added_at_change);
        }
}

// Moves the object in slot `from` into the empty slot `to`, its body
// following it into its room world.
void move_object(int32_t from, int32_t to)
{
    // The count may already exclude `from`: the world is found from its mesh.
    const Mesh *m = scene.second_set[from];
    PhysicsWorld *w = nullptr;
    if (m && m->zone >= 0 && m->zone < scene.first_count && m->zone < WO_ROOM_CAPACITY)
        w = m->scene_index < 0 ? room_linked_worlds[m->zone] : room_physics_worlds[m->zone];
    const bool held = w && phys_find_body(w, &wo_bodies[from]);
    if (held) phys_remove_body(w, &wo_bodies[from]);
    scene.second_set[to] = scene.second_set[from];
    for (int32_t k = 0; k < SCENE_SIDE_VECTOR_SETS; ++k) scene.second_buffers[to][k] = scene.second_buffers[from][k];
    scene.second_robj_lit[to] = scene.second_robj_lit[from];
    scene.second_robj_plain[to] = scene.second_robj_plain[from];
    scene.second_robj_alt[to] = scene.second_robj_alt[from];
    scene.second_robj_volume[to] = scene.second_robj_volume[from];
    scene.second_flag[to] = scene.second_flag[from];
    wo_bodies[to] = wo_bodies[from];
    wo_joints_follow_body(from, to);
    wo_break_stage[to] = wo_break_stage[from];
    wo_motion_count[to] = wo_motion_count[from];
    wo_dropped_by[to] = wo_dropped_by[from];
    if (held) phys_add_body(w, &wo_bodies[to], wo_bodies[to].kind);
    scene.second_set[from] = nullptr;
    for (SideVectors *&v : scene.second_buffers[from]) v = nullptr;
    scene.second_robj_lit[from] = scene.second_robj_plain[from] = nullptr;
    scene.second_robj_alt[from] = scene.second_robj_volume[from] = nullptr;
    scene.second_flag[from] = 0;
    wo_motion_count[from] = 0;
    wo_dropped_by[from] = 0;
}

void clear_body(int32_t i)
{
    PhysicsBody &b = wo_bodies[i];
    b.shape_tree = nullptr;
    b.sphere_tree = nullptr;
    b.cell_grid = nullptr;
    b.attached_mesh = nullptr;
}

// Fills the slot of released object i with the last object.
void fill_from_last(int32_t i)
{
    const int32_t last = --scene.second_count;
    if (i != last) {
        move_object(last, i);
        renumber([&](int32_t k) { return k == last ? i : k == i ? -1 : k; });
    } else {
        renumber([&](int32_t k) { return k == i ? -1 : k; });
    }
    scene.second_set[last] = nullptr;
    clear_body(last);
}

// Closes the slot of released object i: every later object moves down by one.
void shift_down(int32_t i)
{
    const int32_t count = --scene.second_count;
    for (int32_t j = i + 1; j <= count; ++j) move_object(j, j - 1);
    renumber([&](int32_t k) { return k == i ? -1 : k > i && k <= count ? k - 1 : k; });
    scene.second_set[count] = nullptr;
    clear_body(count);
}

// Whether object i is a bone of a chain: the six bones of a chain lie in
// consecutive slots, which its head and the physics address as a block.
bool chain_bone(int32_t i)
{
    const Mesh *m = object(i);
    return m && m->scene_index < 0;
}

int32_t push_object(int32_t i, const float push[3], const float point[3])
{
    Mesh *m = object(i);
    if (!m) return 0;
    if (!wo_movable(i)) return m->kind & MESH_KIND_CODE_MASK;
    const bool client = world_send_hooks().is_client();
    if (m->scene_index < 0) {
        const int32_t head = -1 - m->link;
        Mesh *h = object(head);
        if (!h || h->scene_index <= 0 || h->scene_index + 5 >= scene.second_count) return 0;
        const int32_t c = h->scene_index;
        for (int32_t k = 0; k < 6; ++k) {
            PhysicsBody &b = wo_bodies[c + k];
            if (!b.at_rest) continue;
            wo_make_dynamic(c + k, push, 1);
            b.impulse = {0.0f, 0.0f, 0.0f};
            b.impulse_point = {0.0f, 0.0f, 0.0f};
            b.at_rest = 0;
            b.rest_countdown = 5;
            if (client) b.local_motion = 1.0f;
        }
        PhysicsBody &b = wo_bodies[i];
        const float f = 5.0f * std::pow(std::min(b.mass * 0.1f, 1.0f), 1.2f) * 0.2f;
        b.impulse_point = {point[0], point[1], point[2]};
        b.impulse = {push[0] * f, push[1] * f, push[2] * f};
        b.push_pending = 1;
        return 0;
    }
    PhysicsBody &b = wo_bodies[i];
    if (b.at_rest) wo_make_dynamic(i, push, 1);
    float f = 5.0f * std::pow(std::min(b.mass * 0.1f, 1.0f), 1.2f);
    if (b.kind) f *= 0.5f;
    b.impulse = {push[0] * f, push[1] * f, push[2] * f};
    b.impulse_point = {point[0], point[1], point[2]};
    b.push_pending = 1;
    b.at_rest = 0;
    b.rest_countdown = 1;
    if (client) b.local_motion = 1.0f;
    wo_activate_by_key(m->zone);
    return 0;
}

}  // namespace

void wo_mark_dropped(int32_t i, int32_t character)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return;
    wo_dropped_by[i] = character == WO_DROPPED_BY_NOBODY ? 1 : character < 0 ? 0 : character + 2;
}

int32_t wo_dropped_mark(int32_t i)
{
    // A break piece left in a dropped pickable's slot is no pickable.
    const Mesh *m = object(i);
    if (!m || !(m->kind & WO_PICKABLE) || wo_dropped_by[i] == 0) return -1;
    return wo_dropped_by[i] == 1 ? WO_DROPPED_BY_NOBODY : wo_dropped_by[i] - 2;
}

int32_t wo_dropped_count(int32_t character)
{
    int32_t n = 0;
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; ++i) {
        const int32_t mark = wo_dropped_mark(i);
        if (mark != -1 && (character == -1 || mark == character)) ++n;
    }
    return n;
}

void wo_orphan_dropped(int32_t character)
{
    if (character < 0) return;
    for (int32_t &mark : wo_dropped_by)
        if (mark == character + 2) mark = 1;
}

void wo_clear_dropped_marks()
{
    for (int32_t &c : wo_dropped_by) c = 0;
}

int32_t wo_append_object(Mesh *m)
{
    if (!m) return -1;
    if (scene.second_count >= SCENE_MAX_OBJECTS) {
        log_message("game", "no room for another world object (%d in use)", scene.second_count);
        mesh_destroy(m);
        return -1;
    }
    const int32_t i = scene.second_count++;
    scene.second_set[i] = m;
    wo_break_stage[i] = 0;
    wo_motion_count[i] = 0;
    wo_dropped_by[i] = 0;
    PhysicsBody &b = wo_bodies[i];
    phys_body_release(&b);
    b = PhysicsBody();
    phys_body_init(&b);
    return i;
}

void wo_refresh_body_snapshot()
{
    if (game_network_mode == 0) return;
    std::lock_guard<std::recursive_mutex> lock(*world_send_hooks().lock);
    ++wo_body_snapshot_copies;
    for (int32_t k = 0; k < WO_BODY_COUNT; ++k) {
        // The send thread reads the motion only. The shape data stays with
        // the live body that owns it: a copied pointer would be freed twice,
        // once by the live body and once when the snapshot is released. The
        // snapshot's own blending toward what the network sent stays too:
        // the live body's fields of those names are the physics' own, and a
        // copy of them would have the network game blend a body that no move
        // has reached (on the host, every body, until the next exchange).
        PhysicsBody &s = wo_bodies_snapshot[k];
        const float blend = s.net_blend;
        const Vec3 target = s.predicted_position, start = s.position_start;
        const Quaternion target_turn = s.orientation_copy, start_turn = s.orientation_start;
        s = wo_bodies[k];
        s.shape_tree = nullptr;
        s.sphere_tree = nullptr;
        s.cell_grid = nullptr;
        s.net_blend = blend;
        s.predicted_position = target;
        s.position_start = start;
        s.orientation_copy = target_turn;
        s.orientation_start = start_turn;
    }
}

void wo_spawn_pickable(int32_t type, const float position[3], int32_t value)
{
    const int32_t i = wo_append_object(template_copy(type, false));
    if (i < 0) return;
    Mesh *m = scene.second_set[i];
    m->position = {position[0], position[1] - 0.15f, position[2]};
    dress_item(i, m, type, WO_WORD_PICKABLE_ITEM, "PICKABLE");
    PhysicsBody &b = wo_bodies[i];
    b.orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    wo_break_stage[i] = 5;
    phys_body_set_euler(&b, 180.0f, 0.0f, 0.0f);
    clear_body(i);
    b.kind = 0;
    wo_make_dynamic(i, nullptr, 1);
    b.impulse = {0.0f, -1.5f, 0.0f};
    b.impulse_point = b.position;
    b.push_pending = 1;
    b.at_rest = 0;
    b.rest_countdown = 1;
    b.local_motion = float(value);
    b.support_push = 0;
    refresh_after_spawn();
}

void wo_spawn_bubble(int32_t type, float x, float y, float z)
{
    const int32_t i = wo_append_object(template_copy(type, true));
    if (i < 0) return;
    bubble_objects[bubble_count++] = i;
    Mesh *m = scene.second_set[i];
    m->position = {x, y, z};
    dress_item(i, m, type, WO_WORD_BUBBLE, "BUBBLE");
    refresh_after_spawn();
}

void wo_begin_spawns() { ++spawn_batches; }

void wo_end_spawns()
{
    if (spawn_batches > 0 && --spawn_batches == 0 && snapshot_due) {
        snapshot_due = false;
        wo_refresh_body_snapshot();
    }
}

void wo_ask_to_take(int32_t i, CharacterInstance *character)
{
    Mesh *m = object(i);
    if (!m || !character || (m->kind & WO_TAKEN) || !world_request_reaches_host()) return;
    if (world_send_hooks().ask_to_take(character->slot_index, i)) m->kind |= WO_TAKEN;
}

void wo_collect(int32_t i)
{
    if (game_network_mode != 0) {
        if (collectable(i)) wo_ask_to_take(i, current_character);
        return;
    }
    wo_collect_for(i, current_character);
}

void wo_collect_for(int32_t i, CharacterInstance *character)
{
    play_pickup();
    if (!collectable(i)) return;
    Mesh *m = scene.second_set[i];
    if (character && m->class_id < CHAR_CARRIED_TYPES) character->carried[m->class_id] += 1;
    for (int32_t k = 0; k < bubble_count; ++k)
        if (bubble_objects[k] == i) bubble_objects[k] = -1;
    // The last object moving into the hole would take one bone out of its
    // chain's block; then the later objects move down instead, the block
    // with them.
    const bool keep_block = chain_bone(scene.second_count - 1);
    release_object(i);
    clear_body(i);
    if (keep_block)
        shift_down(i);
    else
        fill_from_last(i);
}

void wo_remove_object(int32_t i)
{
    if (!object(i) || !wo_bodies[i].at_rest) return;
    wo_discard_object(i);
}

void wo_discard_object(int32_t i)
{
    if (!object(i)) return;
    release_object(i);
    clear_body(i);
    shift_down(i);
}

void wo_pick_up(int32_t i, CharacterInstance *character, bool tell)
{
    if (tell) play_pickup();
    if (!collectable(i)) return;
    const int32_t type = scene.second_set[i]->class_id;
    if (character && type < CHAR_CARRIED_TYPES) character->carried[type] += 1;
    wo_remove_object(i);
    if (!tell) return;
    const char *line = interface_texts[22] ? interface_texts[22] : "";
    const char *name = type < OBJECT_TYPE_CAPACITY && object_type_names[type] ? object_type_names[type] : "";
    snprintf(level_message_text, sizeof level_message_text, "%s %s", line, name);
    // The key that dismisses the message must be pressed anew.
    level_message_shown = 1;
    key_states[13] = 0;
    key_states[32] = 0;
}

int32_t wo_apply_push(int32_t i, const float push[3], const float point[3]) { return push_object(i, push, point); }
int32_t wo_apply_push_2(int32_t i, const float push[3], const float point[3])
{
    return push_object(i, push, point);
}
