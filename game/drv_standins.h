// STAND-IN, deleted when their owners land: the link record of the scene's
// link list (built by the chains and links of world objects), the frame
// loop's two pass switches, the whole-scene draws of game rendering and the
// scene's sphere-stencil passes. The functions record their calls in order;
// a test may install a hook that draws in place of the scene draws.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"

struct SceneRecord;
struct ParticleSystem;

// One record of the scene's link list.
struct SceneObjectLink {
    Vec3 point_a;
    Vec3 point_b;
    Vec3 point_c;
    int32_t object_a;  // -1 none
    int32_t object_b;  // -1 none
    int32_t kind;      // 0 static pin, 1 one-point joint, 2 two-point joint, 3 chain
    int32_t owner;
};
using WoLink = SceneObjectLink;

// Debug switches of the frame loop: the planar reflections (R) and the
// collision-box marks (F6).
extern int32_t draw_world_pass_on;
extern int32_t draw_effect_pass_on;

// One particle system per level light, then one per added object that
// carries a light (the k-th such object owns entry light count + k).
constexpr int32_t LEVEL_LIGHT_SYSTEMS = 1024 + 2048;
extern ParticleSystem *level_light_systems[LEVEL_LIGHT_SYSTEMS];

void draw_scene_full(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height);
void draw_scene(float width, float height, uint8_t shadows);
bool scene_draw_sphere_stencil_visible(SceneRecord *scene);
void scene_draw_sphere_stencil(SceneRecord *scene);

// The calls made, as "name(arguments)".
extern std::vector<std::string> drv_standin_calls;
// What scene_draw_sphere_stencil_visible answers.
extern bool drv_standin_sphere_visible;
// Called by both scene draws when set (main is 1 for the glow draw's call).
extern void (*drv_standin_scene_hook)(int32_t main, float width, float height);
