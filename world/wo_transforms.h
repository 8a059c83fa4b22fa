// Carrying the added world objects' physics bodies into their matrices and
// transformed meshes, restoring the link state of linked objects at level
// start, and the test of whether a world object stands in a light's reach.
#pragma once
#include <cstdint>

struct Mesh;
struct PhysicsBody;

// The placement of one object from its body: the body's world matrix W
// (rotation by its quaternion, then its position), rotation matrix R and
// centred matrix (translation by minus its centre offset, then W); the mesh
// is transformed with positions by W and normals by R.
void wo_place_from_body(PhysicsBody *body, Mesh *mesh);
// The placement of added object i from its body, its mesh taking W and R as
// its own matrices too: for objects that a motion moves, whose bodies may
// sleep and so are never re-placed by wo_sync_transforms, while the draws
// read the body's matrices.
void wo_place_moved_object(int32_t i);

// Level start: every added object placed from its body. Objects of kind 2
// keep an identity centred matrix and get W and R as their mesh matrices.
void wo_init_transforms();
// Every frame: the objects in a room whose body is awake, kind 2 excepted.
void wo_sync_transforms();
// Walks the scene's link list and marks the linked bodies again (kinds 0-2),
// hangs the second object of a joint in the first one's room, and gives the
// six bones of a chain (kind 3) their owner.
void wo_reset_link_states();
// Whether added object i stands in the reach of light z: the shadow grid's
// bit when the scene has a grid, else the light's volume. False for a
// negative light index, and for an object or light that does not exist.
bool wo_zone_visible(int32_t i, int32_t z);
