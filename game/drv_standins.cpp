// STAND-IN, deleted when their owners land.
#include "game/drv_standins.h"

#include <cstdarg>
#include <cstdio>

// Defines the pass switches, the light-system table and the scene draws, which do no drawing of
// their own. Each draw or stencil function appends one line to drv_standin_calls, in call order.
// The scene draws record themselves before running the hook, so calls made inside the hook come
// later in the list.
int32_t draw_world_pass_on = 1;
int32_t draw_effect_pass_on = 0;
ParticleSystem *level_light_systems[LEVEL_LIGHT_SYSTEMS] = {};

std::vector<std::string> drv_standin_calls;
bool drv_standin_sphere_visible = false;
void (*drv_standin_scene_hook)(int32_t main, float width, float height) = nullptr;

namespace {

void record(const char *format, ...) __attribute__((format(printf, 1, 2)));
void record(const char *format, ...) {
    char text[128];
    va_list args;
    va_start(args, format);
    // Bounded by the buffer: a longer text is cut to 127 characters and still terminated.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    drv_standin_calls.push_back(text);
}

}  // namespace

void draw_scene_full(uint8_t main, uint8_t shadows, int32_t message_box, float width, float height) {
    record("draw_scene_full(%d,%d,%d,%g,%g)", main, shadows, message_box, width, height);
    if (drv_standin_scene_hook)
        drv_standin_scene_hook(main, width, height);
}

void draw_scene(float width, float height, uint8_t shadows) {
    record("draw_scene(%g,%g,%d)", width, height, shadows);
    if (drv_standin_scene_hook)
        drv_standin_scene_hook(1, width, height);
}

bool scene_draw_sphere_stencil_visible(SceneRecord *) {
    record("scene_draw_sphere_stencil_visible");
    return drv_standin_sphere_visible;
}

void scene_draw_sphere_stencil(SceneRecord *) { record("scene_draw_sphere_stencil"); }
