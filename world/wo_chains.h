// Chains and links of world objects, set up at level start from INIT lines:
// WIND and DYNAMIC turn an object into a chain whose vertices are bound to six
// bone boxes (added objects with bodies of their own, moved by the room's
// Linked world); SLINK pins an object to the world, DLINK joins it to another
// object. Each produces a record of the scene's link list, which the room
// physics turns into joints.
#pragma once
#include <cstdint>

struct Mesh;

// One record of scene.object_links. Points are in world space. Words a kind
// does not use are not read.
struct WoLink {
    float a[3];      // kind 0: pin point; kind 1: joint point; kind 2: first hinge point; kind 3: middle pin
    float b[3];      // kind 2: second hinge point; kind 3: first pin
    float c[3];      // kind 3: third pin
    int32_t first;   // kinds 1, 2: the object; -1 none
    int32_t second;  // kinds 1, 2: the other object; -1 none
    int32_t kind;    // 0 pin, 1 one-point joint, 2 hinge, 3 chain
    int32_t owner;
};
static_assert(sizeof(WoLink) == 13 * 4, "a link record is 13 words");

// Runs the chain and link lines of object i's tag text.
void wo_setup_chains_and_links(int32_t i);
// A bone box of a chain of that size at (x, y, z): 0.3 of the width and
// depth, 0.45 of the height; kind 1, chain head -1, no light.
Mesh *wo_make_chain_box(float x, float y, float z, float width, float height, float depth);
// Empties the scene's link list (level end).
void wo_release_links();
