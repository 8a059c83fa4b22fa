#include "gamerender/timed_items_draw.h"

#include "base/matrix.h"
#include "gamerender/particle_draw.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "world/timed_items.h"

void game_draw_timed_items()
{
    for (int32_t k = 0; k < timed_item_count; ++k) {
        TimedItem *item = &timed_items[k];
        if (!item->particles) continue;
        Matrix4 rotation, translation, world;
        mat4_identity(&rotation);
        mat4_rotate_euler_rad(&rotation, item->rotation[0], item->rotation[1], item->rotation[2]);
        mat4_identity(&translation);
        mat4_translate(&translation, item->position[0], item->position[1], item->position[2]);
        mat4_multiply(&rotation, &translation, &world);
        r3d_set_world_matrix(&renderer_state, world.m);
        r3d_set_state(&renderer_state, R3D_STATE_CULL, R3D_CULL_CCW);
        r3d_set_state(&renderer_state, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
        r3d_set_state(&renderer_state, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r3d_set_state(&renderer_state, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        particle_draw(item->particles, float(renderer_state.width));
    }
}
