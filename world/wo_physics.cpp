/*
 * Runs the rigid-body physics of added objects room by room. A room can have two worlds: the Env
 * world, with the room's collision mesh and the single objects, and the Linked world, with the
 * bones of chains. Worlds are created when a body needs one, filled with joints from
 * scene.object_links and freed once all their bodies rest. wo_physics_level_start prepares the
 * bodies, wo_room_physics_step re-files moving bodies by room, adds wind and steps the worlds, and
 * wo_free_room_physics ends it. Body i in wo_bodies belongs to object i, and the object's zone
 * says which room's world may hold it.
 */
#include "world/wo_physics.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/sound_effects.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "characters/character_projectiles.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh_adjacency.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "physics/physics_cell_grid.h"
#include "physics/physics_collider.h"
#include "physics/physics_joints.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_shapes.h"
#include "physics/physics_step.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"
#include "scene/scene_zone_links.h"
#include "world/camera.h"
#include "world/game_sounds.h"
#include "world/level_state.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"
#include "world/wo_chains.h"
#include "world/wo_transforms.h"
#include "world/world_network.h"

PhysicsWorld *room_physics_worlds[WO_ROOM_CAPACITY];
// Owned together with the Env world of the same room, which refers to the mesh; destroy_env_world
// frees both.
Mesh *room_collision_meshes[WO_ROOM_CAPACITY];
// Idle steps left before the room's Env world is freed, loaded from room_world_linger_frames when
// the world is created.
int32_t room_world_countdowns[WO_ROOM_CAPACITY];
PhysicsWorld *room_linked_worlds[WO_ROOM_CAPACITY];
int32_t room_linked_countdowns[WO_ROOM_CAPACITY];
// Below 5 an object collides with the simple shape 3; from 5 on it collides with its mesh. See
// wo_build_physics_shape.
uint8_t wo_break_stage[SCENE_MAX_OBJECTS];
int32_t room_world_linger_frames = 0;
int32_t room_world_substeps = 5;
int64_t wo_room_steps_taken = 0;

namespace {

// Closing speeds are negative on approach here, so only contacts faster than 3.2 make the sound.
constexpr float TOK_IMPACT = -3.2f;
constexpr float STEP_SECONDS_PER_UNIT = 0.035f;
constexpr int32_t LINKED_SUBSTEPS = 3;  // base sub-steps of a Linked world
constexpr float CHAIN_BONES = 6.0f;    // the bones of a chain, which share its wind

// The units of the room step under way, for the wind the chains add; the push
// at level start counts as one unit.
float push_units = 1.0f;

Mesh *object(int32_t i)
{
    // Returns null for any index out of range, -1 included, which lets cleared link records be
    // skipped without further tests.
    if (i < 0 || i >= scene.second_count || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

Mesh *room(int32_t r)
{
    if (r < 0 || r >= scene.first_count || r >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.first_set[r];
}

bool valid_room(int32_t r) { return room(r) != nullptr; }

int32_t kind_bits(const Mesh *m) { return m->kind & MESH_KIND_CODE_MASK; }

// Compares the whole kind, not just its code, so a light with any flag bit set does not count.
bool light_kind_broken(const Mesh *m, int32_t i) { return m->kind == WO_KIND_LIGHT && wo_break_stage[i] >= 5; }

// A world that cannot take another stepped body says so once per world.
std::vector<const PhysicsWorld *> full_worlds_reported;

// Adds object i's body to world w unless it holds it already. A world at the
// stepped-body limit leaves the body resting.
void add_to_world(PhysicsWorld *w, int32_t i)
{
    PhysicsBody *b = &wo_bodies[i];
    // A null world is accepted, so callers can pass on the result of a failed creation.
    if (!w || phys_find_body(w, b)) return;
    if (w->body_count >= PHYS_MAX_STEPPED_BODIES) {
        b->at_rest = 1;
        if (std::find(full_worlds_reported.begin(), full_worlds_reported.end(), w) == full_worlds_reported.end()) {
            full_worlds_reported.push_back(w);
            log_message("game", "room world full: object %d stays at rest", i);
        }
        return;
    }
    phys_add_body(w, b, b->kind);
}

void set_common_settings(PhysicsWorld *w)
{
    w->gravity = 9.81f;
    w->step_variant = 0;
    w->step_mode = 1;
    w->tree_depth_limit = 0;
    // step_world reads the contact log to decide on the impact sound.
    w->record_contacts = 1;
    w->final_pair_separation = 1;
    w->rest_frames = 1;
}

// Which joints a new world takes: the Env world the pins and object links,
// the Linked world the chains.
enum class JointSet { Env, Linked };
void create_joints(int32_t r, JointSet set);

// Builds room r's collision mesh and a world around it. Returns null, with the room's table
// entries untouched, when the room yields no mesh or the world has no work buffer.
PhysicsWorld *create_env_world(int32_t r)
{
    scene.collision_depth = 2;
    // The collected geometry lands in the scene's shared work_builder, which is turned into a mesh
    // on the next line before anything else can reuse it.
    zone_collect_collision_mesh(&scene, -1, r, 0);
    Mesh *collision = meshop_builder_to_mesh(&scene.work_builder);
    if (!collision) return nullptr;
    collision->position = {0.0f, 0.0f, 0.0f};
    collision->angles = {0.0f, 0.0f, 0.0f};
    mesh_compute_normals_all(collision);
    mesh_build_edge_table(collision);
    PhysicsWorld *w = phys_world_new();
    if (!w || !w->work_buffer) {
        phys_world_delete(w);
        mesh_destroy(collision);
        return nullptr;
    }
    room_collision_meshes[r] = collision;
    room_world_countdowns[r] = room_world_linger_frames;
    phys_world_clear(w);
    phys_add_static_mesh(w, collision);
    set_common_settings(w);
    w->substeps = room_world_substeps;
    w->adaptive_substeps = 1;
    w->substep_ceiling = 4;
    // The table entry has to be set before create_joints, which looks the world up there;
    // otherwise no joint would be made.
    room_physics_worlds[r] = w;
    create_joints(r, JointSet::Env);
    phys_world_reset_bodies(w);
    return w;
}

// `from_step`: the step makes it adaptive with ceiling 4; wo_make_dynamic
// leaves adaptive sub-steps off and the world's default ceiling.
PhysicsWorld *create_linked_world(int32_t r, bool from_step)
{
    PhysicsWorld *w = phys_world_new();
    if (!w || !w->work_buffer) {
        phys_world_delete(w);
        return nullptr;
    }
    room_linked_countdowns[r] = room_world_linger_frames;
    // No static mesh is added, so chains do not collide with the room.
    phys_world_clear(w);
    set_common_settings(w);
    w->substeps = LINKED_SUBSTEPS;
    w->adaptive_substeps = from_step ? 1 : 0;
    if (from_step) w->substep_ceiling = 4;
    room_linked_worlds[r] = w;
    create_joints(r, JointSet::Linked);
    phys_world_reset_bodies(w);
    return w;
}

void destroy_env_world(int32_t r)
{
    PhysicsWorld *w = room_physics_worlds[r];
    if (!w) return;
    // The world is cleared before the collision mesh it refers to is destroyed. Objects' joint_ref
    // pointers are not touched here, so the caller must null those that named joints of this
    // world.
    phys_world_clear(w);
    if (Mesh *m = room_collision_meshes[r]) mesh_destroy(m);
    room_collision_meshes[r] = nullptr;
    // Forgetting the world here matters because a later one may get the same address and would
    // then be taken as already reported.
    full_worlds_reported.erase(std::remove(full_worlds_reported.begin(), full_worlds_reported.end(), w),
                               full_worlds_reported.end());
    phys_world_delete(w);
    room_physics_worlds[r] = nullptr;
}

void destroy_linked_world(int32_t r)
{
    PhysicsWorld *w = room_linked_worlds[r];
    if (!w) return;
    full_worlds_reported.erase(std::remove(full_worlds_reported.begin(), full_worlds_reported.end(), w),
                               full_worlds_reported.end());
    phys_world_delete(w);
    room_linked_worlds[r] = nullptr;
}

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }

// A direction in object i's body frame (the rotation only).
Vec3 direction_to_local(int32_t i, Vec3 d)
{
    const Vec3 origin = wo_bodies[i].position;
    // Subtracting two transformed points cancels the translation and leaves the rotation.
    return sub(body_point_to_local(i, add(origin, d)), body_point_to_local(i, origin));
}

void joint_pin(int32_t r, const WoLink &link, int32_t *group)
{
    Mesh *m = object(link.owner);
    PhysicsWorld *w = room_physics_worlds[r];
    // Records of objects in other rooms are passed over; they get their joints when that room's
    // world is made.
    if (!m || !w || m->zone != r) return;
    PhysicsBody *b = &wo_bodies[link.owner];
    const Vec3 at = {link.a[0], link.a[1], link.a[2]};
    const Vec3 local = body_point_to_local(link.owner, at);
    // An object holds one joint_ref, the first joint of a chain. Further pins are hung on that
    // joint instead of replacing it.
    if (!m->joint_ref)
        m->joint_ref = phys_joint_add_anchor(w, b, at, local);
    else
        phys_joint_chain_anchor(m->joint_ref, b, at, local);
    b->axial_damping = 0.005f;
    b->group_number = (*group)++;
    b->joint_word = 1;
    b->world_collision = 0;
}

// Hangs the six bones of one chain: each of the three columns gets an anchor at its pin and a
// joint between its upper and lower bone.
void joint_chain(int32_t r, const WoLink &link, int32_t *group)
{
    Mesh *head = object(link.owner);
    PhysicsWorld *w = room_linked_worlds[r];
    if (!head || !w || head->zone != r) return;
    const int32_t c = head->scene_index;
    // The first bone's slot comes from the head. All six must lie below second_count, so for c =
    // 40 slots 40 to 45 are needed.
    if (c <= 0 || c + 5 >= scene.second_count) return;
    // The order is b, a, c because setup_chain stores the middle pin in a; this lines the points
    // up with columns 0, 1, 2.
    const Vec3 points[3] = {{link.b[0], link.b[1], link.b[2]},
                            {link.a[0], link.a[1], link.a[2]},
                            {link.c[0], link.c[1], link.c[2]}};
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t top = c + k, below = c + k + 3;
        PhysicsJoint *chain =
            phys_joint_add_anchor(w, &wo_bodies[top], points[k], body_point_to_local(top, points[k]));
        if (!chain) continue;
        // The two bones of a column are joined halfway between their centres.
        const Vec3 mid = scale(add(wo_bodies[top].position, wo_bodies[below].position), 0.5f);
        phys_joint_chain_two_point(chain, &wo_bodies[top], &wo_bodies[below], body_point_to_local(top, mid),
                                   body_point_to_local(below, mid));
    }
    for (int32_t k = 0; k < 6; ++k) {
        PhysicsBody &b = wo_bodies[c + k];
        b.axial_damping = 0.25f;
        // All six bones share one group number, and the counter moves on only after the chain.
        b.group_number = *group;
        b.joint_word = 0;
        b.world_collision = 0;
        if (Mesh *bone = object(c + k)) bone->link = -1 - link.owner;
    }
    ++*group;
}

// Kind 1: a ball joint at point A; kind 2: a hinge through points A and B.
// The points are in world space.
void joint_objects(int32_t r, const WoLink &link, int32_t *group)
{
    Mesh *ma = object(link.first);
    Mesh *mb = object(link.second);
    PhysicsWorld *w = room_physics_worlds[r];
    // Only the first object has to be in room r. An object linked to itself gets no joint.
    if (!ma || !mb || !w || ma->zone != r || link.first == link.second) return;
    PhysicsBody *a = &wo_bodies[link.first];
    PhysicsBody *b = &wo_bodies[link.second];
    const Vec3 pa = {link.a[0], link.a[1], link.a[2]};
    if (link.kind == 1) {
        const Vec3 lb = body_point_to_local(link.second, pa), la = body_point_to_local(link.first, pa);
        if (ma->joint_ref)
            phys_joint_chain_two_point(ma->joint_ref, b, a, lb, la);
        else
            ma->joint_ref = phys_joint_add_two_point(w, b, a, lb, la);
        a->axial_damping = b->axial_damping = 0.005f;
        // Group 0 means none yet. An object that already has a group, from a pin for example,
        // passes it on, so linked objects end up in one group.
        if (a->group_number == 0) a->group_number = (*group)++;
        b->group_number = a->group_number;
        // The second object inherits the joint word of the first, so a pin on the first must be
        // processed earlier. wo_setup_chains_and_links appends an object's pins before its object
        // link.
        b->joint_word = a->joint_word;
        mb->zone = ma->zone;
        mb->link = -1 - link.first;
        return;
    }
    const Vec3 pb = {link.b[0], link.b[1], link.b[2]};
    // The hinge sits midway between the two points and turns about the line through them: (0, 0,
    // 0) and (0, 2, 0) give the centre (0, 1, 0) and the axis (0, 1, 0).
    const Vec3 mid = scale(add(pa, pb), 0.5f);
    Vec3 axis = sub(pb, pa);
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    // Coinciding points leave a zero axis instead of dividing by zero.
    if (length > 0.0f) axis = scale(axis, 1.0f / length);
    const Vec3 la = body_point_to_local(link.first, mid), lb = body_point_to_local(link.second, mid);
    const Vec3 xa = direction_to_local(link.first, axis), xb = direction_to_local(link.second, axis);
    if (ma->joint_ref)
        phys_joint_chain_three_point(ma->joint_ref, a, b, la, xa, lb, xb);
    else
        ma->joint_ref = phys_joint_add_three_point(w, a, b, la, xa, lb, xb);
    a->axial_damping = b->axial_damping = 0.05f;
    a->joint_word = b->joint_word = -1;
    a->support_push = b->support_push = 0;
    if (a->group_number == 0) a->group_number = (*group)++;
    b->group_number = a->group_number;
}

// Resets the joint state of the objects in room r that belong to this kind of world, then makes
// the joints from the link list in order. The reset comes first because the joint functions chain
// onto any joint_ref they find, and an old one would point into an earlier world.
void create_joints(int32_t r, JointSet set)
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = object(i);
        if (!m || m->zone != r) continue;
        // A negative scene_index marks a bone. The Linked set handles only bones and the Env set
        // only the rest.
        if ((set == JointSet::Linked) != (m->scene_index < 0)) continue;
        if (set == JointSet::Env) m->joint_ref = nullptr;
        wo_bodies[i].group_number = 0;
        wo_bodies[i].anchor_count = 0;
        wo_bodies[i].joint_word = 0;
    }
    int32_t group = 1;
    for (ListNode<WoLink> *n = scene.object_links.first; n; n = n->next) {
        const WoLink &link = n->value;
        if (set == JointSet::Linked) {
            if (link.kind == 3) joint_chain(r, link, &group);
            else if (link.kind == 0) ++group;  // keep the numbering of the whole list
            continue;
        }
        if (link.kind == 0) joint_pin(r, link, &group);
        else if (link.kind == 1 || link.kind == 2) joint_objects(r, link, &group);
    }
}

bool world_idle(const PhysicsWorld *w)
{
    // A world without bodies counts as idle.
    for (int32_t k = 0; k < w->body_count; ++k)
        if (w->bodies[k] && !w->bodies[k]->at_rest) return false;
    return true;
}

// Counts an idle world down; true when it is to be released now.
bool idle_countdown(const PhysicsWorld *w, int32_t *countdown)
{
    if (!w || !world_idle(w)) return false;
    // A countdown of 2 survives two idle steps, reaching 0, and the third one releases the world.
    // At 0 the first idle step does.
    if (*countdown > 0) {
        --*countdown;
        return false;
    }
    return true;
}

void release_idle_worlds()
{
    for (int32_t r = 0; r < scene.first_count && r < WO_ROOM_CAPACITY; ++r) {
        if (idle_countdown(room_physics_worlds[r], &room_world_countdowns[r])) {
            destroy_env_world(r);
            // The joints went with the world, so the objects of the room must not keep pointing at
            // them.
            for (int32_t i = 0; i < scene.second_count; ++i)
                if (Mesh *m = object(i); m && m->zone == r) m->joint_ref = nullptr;
        }
        if (idle_countdown(room_linked_worlds[r], &room_linked_countdowns[r])) destroy_linked_world(r);
    }
}

bool room_near(int32_t r)
{
    const Mesh *m = room(r);
    // Near means marked with 1 and no farther from the camera than the view distance.
    if (!m || m->mark != 1) return false;
    const float dx = m->position.x - camera_position[0], dy = m->position.y - camera_position[1],
                dz = m->position.z - camera_position[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= view_far_distance;
}

void play_tok()
{
    if (!sound_on || sound_type_tok < 0 || sound_type_tok >= GAME_SOUND_COUNT) return;
    if (SoundHandle *h = sound_handles[sound_type_tok]) snd_play(h, 0);
}

void step_world(PhysicsWorld *w, float units)
{
    w->time_step = units * STEP_SECONDS_PER_UNIT;
    phys_world_step(w);
    // One hard contact is enough: the loop stops there, so a world makes at most one such sound
    // per step.
    for (ListNode<ContactRecord> *n = w->contact_log.first; n; n = n->next)
        if (n->value.closing_speed < TOK_IMPACT) {
            play_tok();
            break;
        }
}

bool room_steps_now(int32_t r, int32_t target_room, bool server_rule)
{
    const Mesh *m = room(r);
    if (!m) return false;
    // With server_rule a server also steps rooms that are not near. The step uses this for Env
    // worlds but not for Linked ones.
    if (!(room_near(r) || (server_rule && world_send_hooks().is_server()))) return false;
    // A room of kind 2 is stepped only while the view target is in a room of kind 2 as well.
    if (m->kind == 2) {
        const Mesh *t = room(target_room);
        if (!t || t->kind != 2) return false;
    }
    return true;
}

// Re-files one awake (or just activated) body by the room it is in now.
void refile(int32_t i, Mesh *m, std::vector<int32_t> *entered)
{
    PhysicsBody &b = wo_bodies[i];
    const bool linked = m->scene_index < 0;
    const bool moving = !b.at_rest;
    b.just_activated = 0;
    // A resting body keeps its room without a new lookup.
    const int32_t now = b.at_rest ? m->zone : wo_find_object_room(i);
    if (moving && valid_room(now)) scene.first_set[now]->has_moving_objects = 1;
    PhysicsWorld **table = linked ? room_linked_worlds : room_physics_worlds;
    if (now == m->zone) {
        // An awake body its room's world does not hold (the world was full
        // when it was woken) joins it now, or rests while it still cannot:
        // outside every world it is never stepped, so it would stay awake,
        // and be placed and looked up again, every step for good.
        if (moving && !linked && valid_room(now) && !(table[now] && phys_find_body(table[now], &b))) {
            if (!table[now]) create_env_world(now);
            add_to_world(table[now], i);
        }
        return;
    }
    // The room is noted so that its resting objects can be woken after all worlds have been
    // stepped.
    if (valid_room(now)) entered->push_back(now);
    // Must use the old zone, so it comes before the zone is overwritten below. A body that has
    // left every room is taken out of its world and joins none.
    if (valid_room(m->zone) && table[m->zone]) phys_remove_body(table[m->zone], &b);
    if (valid_room(now)) {
        if (!table[now]) linked ? create_linked_world(now, true) : create_env_world(now);
        add_to_world(table[now], i);
    }
    m->zone = now;
}

}  // namespace

bool wo_movable_for_dynamic(int32_t i)
{
    const Mesh *m = object(i);
    if (!m) return false;
    // Pickables count here but not in wo_movable_in_step, so they can be put into a world on
    // request while the step does not re-file them for being pickable.
    const int32_t k = kind_bits(m);
    return k == 0 || k == 1 || k == 7 || (m->kind & WO_PICKABLE) || light_kind_broken(m, i);
}

bool wo_movable_in_step(int32_t i)
{
    const Mesh *m = object(i);
    if (!m) return false;
    const int32_t k = kind_bits(m);
    // For code 7 both sign tests ask the same thing: that the top bit of kind is clear.
    if (m->scene_index < 0) return k == 0 || k == 1 || (k == 7 && m->kind >= 0);
    return k == 0 || k == 1 || (k == 7 && m->kind > 0) || light_kind_broken(m, i);
}

bool wo_movable(int32_t i)
{
    const Mesh *m = object(i);
    if (!m) return false;
    const int32_t k = kind_bits(m);
    // Unlike the test for the step, this one ignores the sign of kind.
    return k == 0 || k == 1 || k == 7 || light_kind_broken(m, i);
}

PhysicsWorld *wo_world_of(int32_t i)
{
    const Mesh *m = object(i);
    if (!m || !valid_room(m->zone)) return nullptr;
    // The sign of scene_index picks the world: bones are in the Linked one, the others in the Env
    // one. The result is null when the room has no such world at present.
    return m->scene_index < 0 ? room_linked_worlds[m->zone] : room_physics_worlds[m->zone];
}

namespace {

// The objects that name a chain by its first joint name, once the joints
// holding b have gone, the first joint of the chain that stays (null when none
// does).
void follow_dropped_first_joints(const PhysicsWorld *w, const PhysicsBody *b)
{
    // Must run while the joints still exist, since it walks from a joint holding b to the next one
    // that does not. With J1 holding b and J2 not, objects naming J1 are switched to J2.
    for (int32_t c = 0; c < w->joint_chain_count && c < PHYS_MAX_JOINT_CHAINS; ++c) {
        PhysicsJoint *first = w->joint_chains[c];
        if (!first || !phys_joint_holds(first, b)) continue;
        PhysicsJoint *kept = first->next;
        while (kept && phys_joint_holds(kept, b)) kept = kept->next;
        for (int32_t k = 0; k < scene.second_count; ++k)
            if (Mesh *m = object(k); m && m->joint_ref == first) m->joint_ref = kept;
    }
}

// The link records that joint object i no longer name it, so that a room world
// made later gives no joint to the object that takes its slot. A chain's link
// names its head, whose bones hold the joints, and stays.
void forget_links_of(int32_t i)
{
    for (ListNode<WoLink> *n = scene.object_links.first; n; n = n->next) {
        WoLink &link = n->value;
        if (link.kind == 3) continue;
        // With -1 in place of the object, object() returns null and the joint functions skip the
        // record.
        if (link.owner == i) link.owner = -1;
        if (link.first == i) link.first = -1;
        if (link.second == i) link.second = -1;
    }
}

}  // namespace

// Takes object i out of the physics before its slot is given up: first the body, then its joints,
// then the link records that name it.
void wo_leave_world(int32_t i)
{
    if (PhysicsWorld *w = wo_world_of(i)) phys_remove_body(w, &wo_bodies[i]);
    const PhysicsBody *b = &wo_bodies[i];
    // All rooms are searched, not just the object's own, because a joint may be held by another
    // room's world.
    for (int32_t r = 0; r < scene.first_count && r < WO_ROOM_CAPACITY; ++r)
        for (PhysicsWorld *w : {room_physics_worlds[r], room_linked_worlds[r]}) {
            if (!w) continue;
            // The order matters: once the joints are dropped, their successors could no longer be
            // found.
            follow_dropped_first_joints(w, b);
            phys_joints_drop_body(w, b);
        }
    forget_links_of(i);
}

void wo_free_body_shape(int32_t i)
{
    PhysicsBody &b = wo_bodies[i];
    phys_body_release(&b);
    b.attached_mesh = nullptr;
    b.overlap_body = nullptr;
}

// Joints refer to bodies by address in wo_bodies, so moving an object to another slot has to
// redirect them.
void wo_joints_follow_body(int32_t from, int32_t to)
{
    for (int32_t r = 0; r < scene.first_count && r < WO_ROOM_CAPACITY; ++r)
        for (PhysicsWorld *w : {room_physics_worlds[r], room_linked_worlds[r]})
            phys_joints_replace_body(w, &wo_bodies[from], &wo_bodies[to]);
}

// Gives body i its collision shape for its break stage and looks up its room. Calling it again
// keeps the tree, attached mesh and cell grid already built.
void wo_build_physics_shape(int32_t i)
{
    Mesh *m = object(i);
    if (!m) return;
    PhysicsBody &b = wo_bodies[i];
    if (!b.shape_tree) {
        for (int32_t f = 0; f < m->face_count; ++f) m->faces[f].group = 0;
        ObbBuildContext context;
        b.shape_tree = phys_obb_tree_build(&context, m, 0, 0);
    }
    // Stages 1 to 4 fall back to 0 here, so only a stage of 5 or more survives the call.
    if (wo_break_stage[i] < 5) {
        phys_body_set_shape3(&b);
        mat4_identity(&b.spare_matrix_b);
        wo_break_stage[i] = 0;
        b.mesh_collision = 0;
        b.attached_mesh = nullptr;
    } else {
        if (wo_break_stage[i] == 5)
            phys_body_set_shape6_plain(&b);
        else
            phys_body_set_shape6(&b);
        if (!b.attached_mesh) {
            // A child mesh, where there is one, stands in for the visible mesh in collisions.
            Mesh *collision = m->child_mesh ? m->child_mesh : m;
            mesh_build_edge_table(collision);
            if (collision == m->child_mesh) mesh_link_faces(collision);
            b.attached_mesh = collision;
        }
        // Only meshes of more than 20 faces get a grid.
        if (!b.cell_grid && b.attached_mesh->face_count > 20) b.cell_grid = phys_build_mesh_cell_grid(b.attached_mesh);
    }
    b.radius = m->bound_radius;
    b.overlap_body = nullptr;
    m->zone = wo_find_object_room(i);
}

// Sets up object i's body at rest velocity from its mesh and, when activate is set and the object
// can move, puts it into its room's world, creating that world if needed. Returns the kind code
// whether or not the body was added, and 0 for an empty slot.
int32_t wo_make_dynamic(int32_t i, const float push[3], uint8_t activate)
{
    (void)push;
    Mesh *m = object(i);
    if (!m) return 0;
    wo_build_physics_shape(i);
    PhysicsBody &b = wo_bodies[i];
    // Mass runs from 10 to 150: a volume of 60 gives sqrt(4) * 10 = 20, volumes up to 15 give 10,
    // and those from 3375 on give 150.
    b.mass = std::clamp(std::sqrt(m->volume / 15.0f), 1.0f, 15.0f) * 10.0f;
    b.restitution = 0.15f;
    phys_body_clear_motion(&b);
    // Comes after the shape and the mass are set.
    phys_body_compute_inertia(&b);
    b.position = m->position;
    b.velocity = {0.0f, 0.0f, 0.0f};
    // Makes the next step re-file the body even if it is resting.
    b.just_activated = 1;
    const int32_t bits = kind_bits(m);
    if (!valid_room(m->zone) || !wo_movable_for_dynamic(i) || !activate) return bits;
    // A chain's head has no place in a world; its bones stand for it.
    if (m->scene_index > 0) return bits;
    const int32_t r = m->zone;
    PhysicsWorld *w = m->scene_index == 0 ? room_physics_worlds[r] : room_linked_worlds[r];
    if (!w) w = m->scene_index == 0 ? create_env_world(r) : create_linked_world(r, false);
    add_to_world(w, i);
    return bits;
}

// Adds joints only to worlds that room r already has.
void wo_create_joints(int32_t r)
{
    create_joints(r, JointSet::Env);
    create_joints(r, JointSet::Linked);
}

void wo_physics_level_start()
{
    // The level's tables start empty. A world made before this (the pieces of
    // an object that a level-start tag breaks are made dynamic) is freed, not
    // forgotten, and with it the joints that objects name.
    wo_free_room_physics();
    for (int32_t i = 0; i < scene.second_count; ++i)
        if (Mesh *m = object(i)) m->joint_ref = nullptr;
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = object(i);
        if (!m) continue;
        PhysicsBody &b = wo_bodies[i];
        b.local_motion = b.net_aux = -1.0f;
        b.position = m->position;
        phys_body_set_euler(&b, m->angles.x, m->angles.y, m->angles.z);
    }
    wo_reset_link_states();
    // Objects with a negative link, such as chain bones, get their room in the second pass, when
    // the objects they name already have theirs.
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t i = 0; i < scene.second_count; ++i)
            if (Mesh *m = object(i); m && (m->link < 0) == (pass == 1)) m->zone = wo_find_object_room_forced(i);
    // Flag 0 ignores the distance to the camera, so WIND chains everywhere get their worlds now.
    wo_push_chains(0);
    for (int32_t i = 0; i < scene.second_count; ++i) {
        if (!object(i)) continue;
        wo_make_dynamic(i, nullptr, 0);
        PhysicsBody &b = wo_bodies[i];
        b.rest_countdown = 0;
        // Everything starts at rest except the bones of WIND chains.
        b.at_rest = b.accumulate_impulse == 0 ? 1 : 0;
    }
}

// Advances the physics by `units`, each worth 0.035 seconds. Bodies are filed by room first, then
// the wind is set, idle worlds are freed and the remaining ones stepped; rooms that a body entered
// are woken last.
void wo_room_physics_step(float units)
{
    ++wo_room_steps_taken;
    for (int32_t r = 0; r < scene.first_count && r < WO_ROOM_CAPACITY; ++r)
        if (Mesh *m = room(r)) m->has_moving_objects = 0;
    std::vector<int32_t> entered;
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = object(i);
        if (!m) continue;
        PhysicsBody &b = wo_bodies[i];
        // The body is the master for position. Code that moves an object must therefore write the
        // body too, or the move is undone here.
        m->position = b.position;
        if (m->scene_index > 0) continue;
        if (!wo_movable_in_step(i)) {
            // Objects that cannot move only have their room kept up to date.
            m->zone = wo_find_object_room(i);
            continue;
        }
        if (b.just_activated || !b.at_rest) refile(i, m, &entered);
    }
    // Each step raises the wind of its own length: the steps of one frame
    // adding theirs up would make the wind stronger the fewer frames a second.
    physics_wind = {0.0f, 0.0f, 0.0f};
    push_units = units;
    wo_push_chains(1);
    push_units = 1.0f;
    // Comes after the re-filing, so a world that a moving body has just joined is judged with that
    // body in it.
    release_idle_worlds();
    phys_rest_speed = 0.9f;
    phys_rest_torque = 0.25f;
    const int32_t target_room = wo_find_room_at_point(view_target[0], view_target[1], view_target[2]);
    for (int32_t r = 0; r < scene.first_count && r < WO_ROOM_CAPACITY; ++r) {
        PhysicsWorld *env = room_physics_worlds[r];
        if (env && env->body_count > 0 && room_steps_now(r, target_room, true)) step_world(env, units);
        PhysicsWorld *linked = room_linked_worlds[r];
        if (linked && linked->body_count > 0 && room_steps_now(r, target_room, false)) step_world(linked, units);
    }
    // Woken only now, so these objects take part from the next step on.
    for (int32_t r : entered) wo_activate_by_key(r);
}

void wo_free_room_physics()
{
    // Covers the whole table whatever the scene's room count is, so no world is left behind.
    for (int32_t r = 0; r < WO_ROOM_CAPACITY; ++r) {
        destroy_env_world(r);
        destroy_linked_world(r);
        room_world_countdowns[r] = room_linked_countdowns[r] = 0;
    }
    full_worlds_reported.clear();
}

// Wakes the resting movable objects of room r; the key is a room number.
void wo_activate_by_key(int32_t r)
{
    for (int32_t i = 0; i < scene.second_count; ++i) {
        Mesh *m = object(i);
        if (!m || m->zone != r || !wo_bodies[i].at_rest || !wo_movable(i)) continue;
        wo_make_dynamic(i, nullptr, 1);
        // Set after wo_make_dynamic, which clears the body's motion.
        if (world_send_hooks().is_client()) wo_bodies[i].local_motion = 1.0f;
    }
}

// Keeps each chain in its head's room and blows on the WIND chains. Flag 1 limits the wind to
// rooms near the camera; flag 0 does not.
void wo_push_chains(int32_t flag)
{
    for (int32_t h = 0; h < scene.second_count; ++h) {
        Mesh *head = object(h);
        if (!head || head->scene_index <= 0 || !valid_room(head->zone)) continue;
        const int32_t c = head->scene_index;
        if (c + 5 >= scene.second_count) continue;
        // The first bone's flag tells a WIND chain from a DYNAMIC one.
        if (wo_bodies[c].accumulate_impulse) {
            // A client leaves WIND chains alone altogether.
            if (world_send_hooks().is_client()) continue;
            wo_bodies[h].position = head->position;
            head->zone = wo_find_object_room(h);
            const int32_t r = head->zone;
            if (!valid_room(r)) continue;
            // Out of view, the bones' rooms and forces stay as they were, but the room is still
            // woken below.
            if (!(flag == 1 && !room_near(r))) {
                // Puts back the base count, by which the wind share below is divided.
                if (room_linked_worlds[r]) room_linked_worlds[r]->substeps = LINKED_SUBSTEPS;
                for (int32_t k = 0; k < 6; ++k)
                    if (Mesh *bone = object(c + k)) bone->zone = r;
                float pushed = 0.0f;
                // Only the lower row, bones 3 to 5, is pushed directly.
                for (int32_t k = 3; k < 6; ++k) {
                    // Swings between 35 and 65. The head's index shifts the phase, so chains do
                    // not sway together.
                    const float a = (std::sin(0.15f * float(h) + level_wind_phase) * 0.3f + 1.0f) * 50.0f;
                    const int32_t d100 = crt_rand() % 100;
                    // Random gust from 0 to 1.98; a second draw of 0 gives no push at all.
                    const float g = float(d100 * (crt_rand() % 3)) * 0.01f;
                    wo_bodies[c + k].force = {0.0f, 0.0f, g * a};
                    pushed += g * a;
                }
                // The wind gains the hanging row's push over one base sub-step,
                // shared among the six bones: the chain solve gives the wind
                // to every bone of a WIND chain, the pinned row too, in each
                // sub-step.
                physics_wind.z += pushed / CHAIN_BONES * (push_units * STEP_SECONDS_PER_UNIT / LINKED_SUBSTEPS);
            }
            // Reached with or without wind. It wakes every resting movable object in the room, not
            // just the bones.
            wo_activate_by_key(r);
        } else if (room_linked_worlds[head->zone]) {
            head->zone = wo_find_object_room(h);
            // The bones of a DYNAMIC chain follow the head's room, but no force is added.
            for (int32_t k = 0; k < 6; ++k)
                if (Mesh *bone = object(c + k)) bone->zone = head->zone;
            if (valid_room(head->zone) && room_linked_worlds[head->zone])
                room_linked_worlds[head->zone]->substeps = LINKED_SUBSTEPS;
        }
    }
}
