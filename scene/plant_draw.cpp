/*
 * Draws a grown plant from its lowest level to its top one, one render object per level, passing
 * the camera, light and colour values to each object's effect. The alpha test is chosen per level,
 * so branches are drawn solid and leaves are cut out. A swaying plant also gets a DISTORT matrix,
 * computed once from the renderer's current world matrices and shared by its levels.
 */
#include "scene/plant_draw.h"

#include "base/matrix.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_states.h"
#include "scene/plant_records.h"

namespace {

// A file's texture number as a bind slot; numbers below the render targets'
// range bind nothing.
int32_t bind_slot(int32_t n) { return n >= -R3D_MAX_TARGETS ? n : R3D_NO_SLOT; }

// All three calls go to the same state: they switch the test on, set the threshold to 150 and
// choose the greater-than comparison.
void alpha_test_on(RendererState *r) {
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, 150);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
}

}  // namespace

void plant_draw(PlantInstance *instance, float camera_x, float camera_y, float camera_z, float light_x,
                float light_y, float light_z, float ambient_r, float ambient_g, float ambient_b, float colour_r,
                float colour_g, float colour_b) {
    RendererState *r = instance->renderer;
    const PlantGrowth *growth = instance->growth;
    // top_level indexes level_objects below, so a value outside the array ends the draw before any
    // state is touched.
    if (!r || !growth || growth->top_level < 0 || growth->top_level >= PLANT_LEVELS) return;
    const int32_t top = growth->top_level;
    const int32_t first = instance->top_only ? top : 0;

    // DISTORT = R(sway angles) x world x base.
    Matrix4 distort;
    // distort is filled only here and read only under the same condition in the loop; the two
    // tests must stay alike.
    if (instance->sway == 1) {
        Matrix4 turn, turned;
        mat4_identity(&turn);
        mat4_rotate_euler_deg(&turn, instance->sway_angles[0], instance->sway_angles[1], instance->sway_angles[2]);
        mat4_multiply(&turn, &r->world, &turned);
        mat4_multiply(&turned, &r->world_base, &distort);
    }

    for (int32_t l = first; l <= top; l++) {
        RenderObject *o = instance->level_objects[l];
        if (!o || !o->effect) continue;
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        if (l < top)
            r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
        else
            alpha_test_on(r);
        // Levels from cluster_level up consist of leaves too. With a top of 4 and a cluster_level
        // of 2, levels 0 and 1 are drawn untested and 2 to 4 tested. The top level is tested even
        // if cluster_level lies above it.
        if (l >= growth->cluster_level) alpha_test_on(r);
        robj_bind_texture(o, "Tex", bind_slot(plant_level_texture(instance->textures, l)));
        robj_bind_texture(o, "Bump", bind_slot(plant_level_texture(instance->bump_textures, l)));
        robj_effect_set_vector3(o, "Camera", camera_x, camera_y, camera_z);
        robj_effect_set_vector3(o, "Light", light_x, light_y, light_z);
        robj_effect_set_vector3(o, "Color", colour_r, colour_g, colour_b);
        robj_effect_set_vector3(o, "Ambient", ambient_r, ambient_g, ambient_b);
        robj_effect_set_viewproj(o, "VIEWPROJ");
        robj_effect_set_world(o, "WORLD");
        if (instance->sway == 1) robj_effect_set_matrix(o, "DISTORT", distort.m);
        // r3d_draw_object is given only the renderer, so the level to draw is handed over through
        // current_object.
        r->current_object = o;
        r3d_draw_object(r);
    }
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
}
