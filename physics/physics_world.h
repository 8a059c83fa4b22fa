// Physics worlds: construction, clearing, the body table (add, find, remove)
// and the global static world used for body-against-body queries.
#pragma once
#include "physics/physics_records.h"

// The static world: never stepped; the game and the characters add the bodies
// they compare, ask phys_bodies_touch and remove them again.
extern PhysicsWorld physics_world_static;

// Builds the static world (start-up) and frees what it holds (exit).
void phys_static_world_startup();
void phys_static_world_shutdown();

// Constructs a world in storage the caller supplies (a zeroed or reused
// record): empty tables, default step settings and a new work block. The
// sub-step count is left for the owner to set. Returns world.
PhysicsWorld *phys_world_init(PhysicsWorld *world);
// Empties the collider, body and plane tables and frees the joint chains with
// the anchor bodies they own. The bodies of the table are not touched, the
// contact log and the work block stay. Clearing twice is harmless.
void phys_world_clear(PhysicsWorld *world);
// Frees the work block and the contact log of a cleared world (its storage stays).
void phys_world_release(PhysicsWorld *world);
// A room world: new zeroed storage with phys_world_init; and its end:
// phys_world_clear, phys_world_release, delete. Null is ignored.
PhysicsWorld *phys_world_new();
void phys_world_delete(PhysicsWorld *world);

// True when one of the world's body_count slots holds the body.
bool phys_find_body(const PhysicsWorld *world, const PhysicsBody *body);
// Appends the body at slot body_count with the given kind and finds its
// overlap_body: the free earlier body of largest radius that it touches. A full
// table refuses the body with a message and returns false.
bool phys_add_body(PhysicsWorld *world, PhysicsBody *body, uint8_t kind);
// Takes the first slot holding the body out: the last body moves into it (its
// index is not rewritten) and references to the removed body through
// overlap_body are cleared. Nothing when the body is absent.
void phys_remove_body(PhysicsWorld *world, PhysicsBody *body);

// Releases a collider's face tree and empties the collider record.
void phys_collider_release_tree(MeshCollider *collider);

// Index of the next contact entry of the world's contact arrays, with
// contact_count raised; -1 (and nothing written) when the arrays are full.
int32_t phys_contact_reserve(PhysicsWorld *world);
