/*
 * Draws extra passes over the scene's first set: decals, the view from a reflective object, and
 * the sphere zone marks. One index j ties a mesh in first_set to its render objects in first_robj
 * and first_robj_decal. A pass sets renderer states and a world matrix, then draws through
 * current_object. All passes share one RendererState, so the order of state calls matters, and
 * temporary changes to focal, texture_slot_base and the draw hooks are undone before returning.
 * The visible sphere pass is different: it leaves its stencil test and mirror matrix in place for
 * the drawing that follows.
 */
#include "scene/scene_draw_passes.h"

#include "geometry/mesh.h"
#include "render/batch2d.h"
#include "render/device.h"
#include "render/draw_paths.h"
#include "render/effect_params.h"
#include "render/render_states.h"
#include "render/transforms_lights.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "scene/texture_slots.h"

namespace {

constexpr int32_t SUN_TEXTURE_OFFSET = 640;  // the sun-lit copies of the textures
// Negative because sun_direction points away from the sun: for a sun shining straight down, (0,
// -1, 0), the decals rise by 0.05.
constexpr float DECAL_SUN_NUDGE = -0.05f;
// The sun has only a direction, so a point this far back along it stands in for its position and
// can be projected like a lamp.
constexpr float SUN_DISTANCE = 1000.0f;
// A power of two, so multiplying and later dividing by it gives focal back exactly.
constexpr float MIRROR_FOCAL_SCALE = 0.25f;

bool visible(const Mesh *m) { return m && m->mark > 0; }

// r3d_draw_object takes its object from current_object, which keeps pointing at o afterwards. A
// null object is skipped, so callers need not test their render object entries.
void draw(RendererState *r, RenderObject *o) {
    if (!o)
        return;
    r->current_object = o;
    r3d_draw_object(r);
}

void set_world(RendererState *r, const Matrix4 &m) { r3d_set_world_matrix(r, m.m); }

void set_identity_world(RendererState *r) {
    Matrix4 identity;
    mat4_identity(&identity);
    set_world(r, identity);
}

// (p, 1) x m divided by w; false when w is 0.
bool project(const Matrix4 &m, const float p[3], float out[3]) {
    float v[4];
    for (int c = 0; c < 4; c++)
        v[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    // Only an exact zero is refused. A negative w passes, which is why draw_glow tests depth
    // itself.
    if (v[3] == 0.0f)
        return false;
    for (int c = 0; c < 3; c++)
        out[c] = v[c] / v[3];
    return true;
}

// A glow quad centred on the projected point, its half side shrinking with
// the projected depth; nothing behind the eye.
void draw_glow(RendererState *r, const float point[3]) {
    float camera[3], clip[3], screen[3];
    // Written as !(z > 0) so that a NaN depth is rejected too.
    if (!project(r->view, point, camera) || !(camera[2] > 0.0f))
        return;
    if (!project(r->projection, camera, clip) || !(clip[2] > 0.0f))
        return;
    if (!project(r->screen, clip, screen))
        return;
    // clip[2] is above zero here, so the division holds. With focal 200 and depth 0.5 the half
    // side is 200, and the quad is 400 wide.
    const float half = 0.5f * r->focal / clip[2];
    r3d_draw_quad_depth(r, screen[2], 1.0f, screen[0] - half, screen[1] - half, 2.0f * half, 2.0f * half, 0.0f,
                        0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
}

// Does not test visibility: each sphere zone of the first set is drawn, with whatever states the
// caller has set.
void draw_sphere_zones(SceneRecord *scene) {
    RendererState *r = scene->renderer;
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS; j++) {
        const Mesh *m = scene->first_set[j];
        if (!scene_is_sphere_zone(m))
            continue;
        set_world(r, scene_zone_placement(m));
        draw(r, scene->first_robj[j]);
    }
}

// Steps shared by the stencil pass and the eye-beyond case of the visible
// pass: every sphere zone into the stencil, then the stencil cleared again.
void mark_sphere_zones(SceneRecord *scene, int32_t first_cull) {
    RendererState *r = scene->renderer;
    r3d_set_state(r, R3D_STATE_CULL, first_cull);
    r3d_set_state(r, R3D_STATE_LIGHTING, R3D_OFF);
    r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_TRANSPARENT);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // R3D_STATE_DEPTH carries both the switch and the comparison, hence two calls. With the
    // comparison at always, geometry already in the depth buffer does not hide the zones.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_CMP_ALWAYS);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_SHADOW_VOLUME);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_DEPTH);
    // Removes a mirror that scene_draw_sphere_stencil_visible may have installed, so the zones are
    // drawn in their real places.
    mat4_identity(&r->world_base);
    draw_sphere_zones(scene);
    // Puts the usual comparison back; left at always, later objects would ignore depth.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_CMP_LESS_EQUAL);
    r3d_clear_stencil(r);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_STENCIL, R3D_STENCIL_ALWAYS);
}

// Side of the current target: the screen's for the back buffer, else the
// target's entry in the size table (square targets).
void current_target_size(const RendererState *r, float *width, float *height) {
    if (r->target == R3D_TARGET_BACK_BUFFER) {
        *width = (float)r->width;
        *height = (float)r->height;
        return;
    }
    // Targets count from R3D_TARGET_FIRST, so FIRST + 2 reads entry 2. R3D_TARGET_ZERO and numbers
    // outside the table read entry 0.
    int32_t index = r->target == R3D_TARGET_ZERO ? 0 : r->target - R3D_TARGET_FIRST;
    if (index < 0 || index >= R3D_MAX_TARGETS)
        index = 0;
    *width = *height = (float)r->target_sizes[index];
}

// Where the sphere zones stand, the stencil keeps 1; everything else of the
// target is covered by the black backdrop.
void mask_outside_sphere_zones(SceneRecord *scene) {
    RendererState *r = scene->renderer;
    // Old values must go first, since a leftover 1 would count as a sphere zone in the tests
    // below.
    r3d_clear_stencil(r);
    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_NO_WRAP);
    r3d_set_state(r, R3D_STATE_STAGE1, R3D_STAGE_NO_WRAP);
    r3d_set_ambient(r, scene->ambient_colour_a[0], scene->ambient_colour_a[1], scene->ambient_colour_a[2]);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_CMP_LESS_EQUAL);
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS; j++) {
        const Mesh *m = scene->first_set[j];
        if (!scene_is_sphere_zone(m))
            continue;
        set_world(r, scene_zone_placement(m));
        r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CW);
        r3d_set_state(r, R3D_STATE_LIGHTING, R3D_OFF);
        r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_TRANSPARENT);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_SHADOW_VOLUME);
        // Each zone writes the same 1, so overlapping zones do not disturb the equal-one test.
        r3d_set_state(r, R3D_STATE_STENCIL, R3D_STENCIL_REPLACE_ONE);
        draw(r, scene->first_robj[j]);
    }
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_DEPTH);
    r3d_set_state(r, R3D_STATE_STENCIL, R3D_STENCIL_EQUAL_ONE);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_CMP_GREATER);
    r3d_set_state(r, R3D_STATE_STAGE0, R3D_STAGE_RESET);
    // The quad must fit the target being drawn to, which need not be the screen.
    float width, height;
    current_target_size(r, &width, &height);
    r3d_draw_backdrop_quad(r, width, height);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_TEST);
    // This test is still on when the function returns, so the drawing that follows is held to the
    // marked pixels.
    r3d_set_state(r, R3D_STATE_STENCIL, R3D_STENCIL_EQUAL_ONE);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    r3d_set_state(r, R3D_STATE_LIGHTING, R3D_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // Replaces the greater comparison the backdrop used, which would reject ordinary nearer
    // geometry.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_CMP_LESS_EQUAL);
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 0);
}

// The reflection about the plane n . p + d = 0, for row vectors.
Matrix4 plane_reflection(const float plane[4]) {
    // Works out p - 2 (n . p + d) n, so the normal must have unit length. For the plane (0, 1, 0,
    // -2) a point at y = 5 lands at -5 + 4 = -1, as far below y = 2 as it was above. A reflection
    // also reverses triangle winding.
    const float nx = plane[0], ny = plane[1], nz = plane[2], d = plane[3];
    Matrix4 m;
    mat4_set(&m, 1 - 2 * nx * nx, -2 * nx * ny, -2 * nx * nz, 0, -2 * ny * nx, 1 - 2 * ny * ny, -2 * ny * nz, 0,
             -2 * nz * nx, -2 * nz * ny, 1 - 2 * nz * nz, 0, -2 * d * nx, -2 * d * ny, -2 * d * nz, 1);
    return m;
}

}  // namespace

// The turn comes before the move, so the zone rotates about its own origin and not about the
// world's.
Matrix4 scene_zone_placement(const Mesh *zone) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_euler_deg(&m, zone->angles.x, zone->angles.y, zone->angles.z);
    mat4_translate(&m, zone->position.x, zone->position.y, zone->position.z);
    return m;
}

// The plane count matters to scene_draw_sphere_stencil_visible, which reads planes[0] without
// another test.
bool scene_is_sphere_zone(const Mesh *zone) {
    return zone && zone->kind == MESH_KIND_ZONE && zone->plane_count > 0;
}

void scene_draw_object_effect(SceneRecord *scene) {
    RendererState *r = scene->renderer;
    if (scene->plant_count == 0 || !r)
        return;
    Matrix4 nudge;
    mat4_identity(&nudge);
    const Vec3 sun = scene->sun_direction;
    mat4_translate(&nudge, DECAL_SUN_NUDGE * sun.x, DECAL_SUN_NUDGE * sun.y, DECAL_SUN_NUDGE * sun.z);
    // Set once for the whole pass: decals get no placement of their own, so this shift is the same
    // for all of them.
    set_world(r, nudge);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    // Decals are tested against the depth buffer but leave it unchanged.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    // Switch, reference value and comparison go through the same state in three calls; together
    // they keep texels with alpha above 128.
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, 128);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
    // Shifts texture lookups to the sun-lit copies, texture 5 to slot 645. In mode 0
    // scene_build_bump_map makes no such copies, so the base stays at 0.
    if (scene->vertex_buffer_mode)
        r->texture_slot_base = SUN_TEXTURE_OFFSET;
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 8);
    RenderObject *effect = scene->builtin_effects[SCENE_EFFECT_DECAL];
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS; j++) {
        RenderObject *decal = scene->first_robj_decal[j];
        if (!decal || !visible(scene->first_set[j]))
            continue;
        if (!scene->draw_hook_on) {
            draw(r, decal);
            continue;
        }
        // Hook and forced effect are set just around this draw and cleared after it, so objects of
        // other passes do not pick them up. A missing effect still leaves the hook active.
        r->draw_hooks[R3D_HOOK_TABLE] = &scene->draw_hook;
        r->force_object_effects = effect;
        if (effect) {
            robj_effect_set_viewproj(effect, "VIEWPROJ");
            robj_effect_set_world(effect, "WORLD");
        }
        draw(r, decal);
        r->force_object_effects = nullptr;
        r->draw_hooks[R3D_HOOK_TABLE] = nullptr;
    }
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 0);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
    // Without this reset, later objects would look for their textures 640 slots too high.
    r->texture_slot_base = 0;
}

void scene_draw_zone_ordered(SceneRecord *scene, Vec3 eye, int32_t k) {
    RendererState *r = scene->renderer;
    if (!r || k < 0 || k >= SCENE_MAX_OBJECTS || !scene->second_set[k])
        return;
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
    r3d_set_state(r, R3D_STATE_EFFECT_AMBIENT, R3D_EFFECT_AMBIENT_ON);
    const Vec3 p = scene->second_set[k]->position;
    // The draw loop below takes a nonzero walk_depth as reached, so marks from an earlier walk
    // have to be cleared first.
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS; j++)
        if (scene->first_set[j])
            scene->first_set[j]->walk_depth = 0;
    // Also shrinks the glows, whose size follows focal. It is undone at the end, so a return added
    // in between would leave focal at a quarter.
    r->focal *= MIRROR_FOCAL_SCALE;
    if (scene->first_count > 0) {
        const int32_t start = scene_find_zone_at_point(scene, p.x, p.y, p.z);
        // When the object lies in no zone, nothing is walked, no mesh is drawn, and the image
        // holds just the glows.
        if (start >= 0)
            zone_walk_links_by_area(scene, -1, start, 0, 1);
    }
    Matrix4 view;
    mat4_identity(&view);
    mat4_look_along(&view, p, {eye.x - p.x, eye.y - p.y, eye.z - p.z});
    r3d_set_view_matrix(r, view.m);
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS; j++) {
        const Mesh *m = scene->first_set[j];
        if (!m || m->walk_depth == 0)
            continue;
        set_world(r, scene_zone_placement(m));
        // Ordinary meshes and the other kinds are culled with opposite winding.
        r3d_set_state(r, R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CCW : R3D_CULL_CW);
        r3d_set_state(r, R3D_STATE_LIGHTING, R3D_OFF);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        draw(r, scene->first_robj[j]);
    }
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    // With depth off, the zones already drawn do not hide the glows, which are added on top of
    // them.
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_OFF);
    // Otherwise the placement of the last zone drawn would still be set for the quads.
    set_identity_world(r);
    r3d_set_state(r, R3D_STATE_BATCHING, R3D_BATCHING_PARK);
    r3d_bind_texture(r, TEX_SLOT_GLOW);
    for (int32_t l = 0; l < r->light_count && l < R3D_LIGHT_SLOTS; l++)
        draw_glow(r, r->lights[l].position);
    const Vec3 sun = scene->sun_direction;
    // A sun direction of (0, -1, 0) puts the point 1000 units straight above the object.
    const float sun_point[3] = {p.x - SUN_DISTANCE * sun.x, p.y - SUN_DISTANCE * sun.y, p.z - SUN_DISTANCE * sun.z};
    draw_glow(r, sun_point);
    r3d_set_state(r, R3D_STATE_BATCHING, R3D_BATCHING_PARK);
    // The view matrix is not put back, so drawing from another viewpoint needs its own set first.
    r->focal /= MIRROR_FOCAL_SCALE;
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
}

// Uses the opposite culling to the eye-beyond case, so the two draw opposite sides of the zones.
void scene_draw_sphere_stencil(SceneRecord *scene) {
    if (!scene->sphere_stencil_on || !scene->renderer)
        return;
    mark_sphere_zones(scene, R3D_CULL_CW);
}

bool scene_draw_sphere_stencil_visible(SceneRecord *scene) {
    // False has several causes: no renderer, no visible sphere zone, or an eye beyond the plane.
    // This flag tells the last one apart, so it is cleared before the first return.
    scene->eye_beyond_sphere = 0;
    RendererState *r = scene->renderer;
    if (!r)
        return false;
    int32_t found = -1;
    for (int32_t j = 0; j < scene->first_count && j < SCENE_MAX_OBJECTS && found < 0; j++)
        if (scene_is_sphere_zone(scene->first_set[j]) && visible(scene->first_set[j]))
            found = j;
    if (found < 0)
        return false;
    const Mesh *zone = scene->first_set[found];
    set_world(r, scene_zone_placement(zone));
    // Zone index and plane are stored for the eye-beyond case as well; when no zone is found they
    // keep their earlier values.
    scene->sphere_zone = found;
    for (int c = 0; c < 4; c++)
        scene->sphere_plane[c] = zone->planes[0][c];
    const float *n = scene->sphere_plane;
    const Vec3 e = scene->view_eye;
    // The plane is compared with the eye as stored, without the zone's placement. With (0, 1, 0,
    // -2) an eye at y = 5 gives 3 and is beyond; at y = 2 it gives 0 and gets the mirror.
    if (n[0] * e.x + n[1] * e.y + n[2] * e.z + n[3] > 0.0f) {
        scene->eye_beyond_sphere = 1;
        mark_sphere_zones(scene, R3D_CULL_CCW);
        return false;
    }
    // Without a stencil buffer nothing could mask the backdrop, which would
    // black out the whole target: only the mirror is installed then.
    if (r->stencil)
        mask_outside_sphere_zones(scene);
    // Installed last, so the mask above is drawn before this reflection applies.
    r->world_base = plane_reflection(scene->sphere_plane);
    return true;
}
