// Dynamic world objects and the room physics: an added object becomes a
// moving rigid body on demand, and each room keeps up to two physics worlds
// for the objects moving inside it (the Env world for ordinary objects, with
// the room's static geometry as its collision mesh, and the Linked world for
// the bones of chains). Worlds are made when the first object moves in a
// room, stepped while the room is near the camera and released some calls
// after everything in them has come to rest.
//
// The per-object game fields live in the added object's Mesh (room key
// `zone`, owner link `link`, chain head `scene_index`, joint chain
// `joint_ref`, OBJECTS type `class_id`) and in its body wo_bodies[i].
#pragma once
#include <cstdint>

#include "physics/physics_tuning.h"
#include "scene/scene_record.h"

struct PhysicsWorld;
struct Mesh;

constexpr int32_t WO_ROOM_CAPACITY = SCENE_MAX_OBJECTS;

// Per room (first-set object): the Env world, its collision mesh and idle
// countdown, and the Linked world with its countdown. Null: no world.
extern PhysicsWorld *room_physics_worlds[WO_ROOM_CAPACITY];
extern Mesh *room_collision_meshes[WO_ROOM_CAPACITY];
extern int32_t room_world_countdowns[WO_ROOM_CAPACITY];
extern PhysicsWorld *room_linked_worlds[WO_ROOM_CAPACITY];
extern int32_t room_linked_countdowns[WO_ROOM_CAPACITY];
// The wind vector the physics steps read: the impulse that the chain solve
// gives every body of a WIND chain in each sub-step. The frame loop clears it
// every frame before the physics; each room physics step starts it again from
// zero and each swaying chain adds its push for that step.
inline Vec3 &physics_wind = phys_chain_impulse;
// Per added object: the blows it has taken (5 and above: a mesh-shaped body).
extern uint8_t wo_break_stage[SCENE_MAX_OBJECTS];
// The countdown a new room world starts with; the frame loop writes it.
extern int32_t room_world_linger_frames;
// Base sub-steps of Env worlds: 5 until the front end's start-up sets 12.
extern int32_t room_world_substeps;
// The room physics steps taken since the program started: the network game
// tells from it whether the physics still moves what this machine moves
// itself (a frame of 15 units or more takes no step).
extern int64_t wo_room_steps_taken;

// The three readings of "movable". For wo_make_dynamic (pickables included):
bool wo_movable_for_dynamic(int32_t i);
// For the step's re-filing: ordinary objects (chain head 0) and bones.
bool wo_movable_in_step(int32_t i);
// For wo_activate_by_key and pushes.
bool wo_movable(int32_t i);

// Makes object i a moving body (mass from its box volume, restitution 0.15,
// motion cleared); with `activate` and a movable kind it also joins its room's
// world, which is made when missing. `push` is not used. Returns the kind bits.
int32_t wo_make_dynamic(int32_t i, const float push[3], uint8_t activate);
// The body's collision shape by break stage, and the object's room key.
void wo_build_physics_shape(int32_t i);
// The joints of the link records whose objects lie in `room`.
void wo_create_joints(int32_t room);
// Level start: every body posed from its mesh, room keys found, every object
// resting except the bones of WIND chains; no world exists afterwards.
void wo_physics_level_start();
// One step of `units` frame-time units for every active room world.
void wo_room_physics_step(float units);
// Level end: every room world released.
void wo_free_room_physics();
// Wakes every resting movable object of `room`.
void wo_activate_by_key(int32_t room);
// The wind on WIND chains: the push on each chain's hanging row, which also
// adds to physics_wind (flag 0 at level start: no distance test).
void wo_push_chains(int32_t flag);

// The world that holds (or would hold) object i's body: the Env or the Linked
// world of its room by its chain head; null when none exists.
PhysicsWorld *wo_world_of(int32_t i);
// Object i leaves play: its body leaves its room world (when that world holds
// it) and takes its joints along from every room world, the bodies they tied
// to it going free when no other joint holds them; the link records no longer
// name it. The slot is then free for another object's body.
void wo_leave_world(int32_t i);
// Frees what object i's body owns for its shape and clears the shape fields.
void wo_free_body_shape(int32_t i);
// Object `from`'s body record has moved to slot `to`: the joints of every
// room world that held it hold the record in its new slot.
void wo_joints_follow_body(int32_t from, int32_t to);
