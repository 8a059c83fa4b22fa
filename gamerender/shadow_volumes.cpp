/*
 * Draws the shadow volumes that one light casts from characters and world objects. Plain volumes
 * need only a light and a length on their render object, while skinned ones first get a near
 * plane, then shared effect parameters, then a palette of world matrices and the plane's
 * projection. Every draw goes through renderer_state.current_object. The kept view matrix and the
 * light slots must therefore be current before either draw function is called.
 */
#include "gamerender/shadow_volumes.h"

#include <cmath>

#include "characters/character_instance.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "world/level_state.h"
#include "world/static_arrays.h"

namespace {

// The deltas push the plane beyond the renderer's near distance: with near_z at 0.1, the carpet's
// plane lies at 0.10001 and an object's at 0.2.
constexpr float CARPET_NEAR_DELTA = 0.00001f;
constexpr float OBJECT_NEAR_DELTA = 0.1f;
constexpr int32_t OBJECT_PALETTE_SIZE = 6;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A NaN in the inverted view's position row would slip through the later side tests, because
// comparisons with NaN are false.
bool finite_matrix(const Matrix4 &m) {
    for (float v : m.m)
        if (!std::isfinite(v))
            return false;
    return true;
}

void draw(RenderObject *o) {
    renderer_state.current_object = o;
    r3d_draw_object(&renderer_state);
}

void draw_plain_volume(RenderObject *o, int32_t light) {
    o->shadow_light = light;
    o->shadow_length = scene.shadow_volume_length;
    draw(o);
}

// The parameters every skinned volume shares; the palette is the caller's.
void set_skinned_parameters(RenderObject *o, const ShadowNearPlane &near, int32_t light, float length) {
    if (!o->effect)
        return;
    // The slot is not checked here; both callers get here only after shadow_near_plane has
    // accepted the same light.
    const LightSlot &l = renderer_state.lights[light];
    robj_effect_set_vector_splat(o, "Len", length);
    robj_effect_set_vector_splat(o, "ZNear", near.z);
    D3DXVECTOR4 at = {l.position[0], l.position[1], l.position[2], 1.0f};
    o->effect->SetVector("Light", &at);
    // WORLD stays identity because the palette matrices already carry the vertices into world
    // space.
    robj_effect_set_matrix(o, "WORLD", IDENTITY);
    robj_effect_set_matrix(o, "VIEW", renderer_state.view.m);
    robj_effect_set_viewproj(o, "VIEWPROJ");
}

}  // namespace

bool shadow_near_plane(const Vec3 &caster, int32_t light, float delta, ShadowNearPlane *out) {
    if (light < 0 || light >= R3D_LIGHT_SLOTS)
        return false;
    Matrix4 iv;
    mat4_inverse(&iv, renderer_state.view);
    if (!finite_matrix(iv))
        return false;
    // In the inverted view, the third row is the camera's forward axis in world space and the
    // fourth row is its position.
    Vec3 n = {iv.m[8], iv.m[9], iv.m[10]};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!(length > 0.0f))
        return false;
    n = {n.x / length, n.y / length, n.z / length};
    const Vec3 c = {iv.m[12], iv.m[13], iv.m[14]};
    const float z = renderer_state.near_z + delta;
    const float d = n.x * (c.x + z * n.x) + n.y * (c.y + z * n.y) + n.z * (c.z + z * n.z);
    float p[4] = {n.x, n.y, n.z, -d};

    const float *lp = renderer_state.lights[light].position;
    const float side_light = n.x * lp[0] + n.y * lp[1] + n.z * lp[2] - d;
    const float side_caster = n.x * caster.x + n.y * caster.y + n.z * caster.z - d;
    // Example: camera at the origin looking along +z, plane at z = 0.2, light at z = 5, so
    // side_light is 4.8. A caster at z = -6 has side -6.2 and is rejected; one at z = -3 has -3.2
    // and is kept.
    if (std::fabs(side_caster) > std::fabs(side_light) && side_caster < 0.0f)
        return false;
    if (side_light < 0.0f)
        for (float &v : p)
            v = -v;

    const float l[4] = {lp[0], lp[1], lp[2], 1.0f};
    const float lp_dot = l[0] * p[0] + l[1] * p[1] + l[2] * p[2] + l[3] * p[3];
    // For a row vector v this gives lp_dot * v - (v . p) * l, whose dot product with p is zero, so
    // the result lies on the plane. Points already on it only change scale, which the divide by w
    // removes.
    for (int r = 0; r < 4; r++)
        for (int col = 0; col < 4; col++)
            out->projection.m[4 * r + col] = (r == col ? lp_dot : 0.0f) - p[r] * l[col];
    for (int k = 0; k < 4; k++)
        out->plane[k] = p[k];
    out->z = z;
    return true;
}

void draw_character_shadow_volume(CharacterInstance *c, int32_t light) {
    if (c->kind == CHAR_KIND_NO_MODEL)
        return;
    const CharacterThis &s = c->self;
    Matrix4 w;
    mat4_identity(&w);
    mat4_rotate_euler_deg(&w, s.Bend, 0.0f, s.BendNoise);
    mat4_multiply(&w, &c->world_matrix, &w);
    r3d_set_world_matrix(&renderer_state, w.m);

    draw_plain_volume(&c->render_objects[CHAR_ROBJ_SHADOW], light);
    if (c->weapon_shown && s.Mode == 0)
        draw_plain_volume(&c->render_objects[CHAR_ROBJ_WEAPON_SHADOW], light);

    // Every living character casts the carpet's volume on a carpet level,
    // whatever its kind.
    RenderObject *carpet = magic_carpet_shadow_object;
    if (!level_magic_carpet || !(s.Vie > 0.0f) || !carpet)
        return;
    // A rejected plane costs only the carpet's volume; the body and weapon volumes are already
    // drawn.
    ShadowNearPlane near;
    if (!shadow_near_plane(s.Coo, light, CARPET_NEAR_DELTA, &near))
        return;
    Matrix4 carpet_matrix;
    mat4_identity(&carpet_matrix);
    mat4_rotate_euler_deg(&carpet_matrix, s.Bend, 0.0f, 1.3f * s.BendNoise);
    // The carpet also turns a little with the bend: Angle 90 and Bend 20 give a yaw of 95 degrees.
    mat4_rotate_euler_deg(&carpet_matrix, 0.0f, s.Angle + 0.25f * s.Bend, 0.0f);
    mat4_translate(&carpet_matrix, s.Coo.x, s.Coo.y, s.Coo.z);
    set_skinned_parameters(carpet, near, light, scene.shadow_volume_length);
    robj_effect_set_indexed_matrix(carpet, "PALETTE", 0, w.m);
    robj_effect_set_indexed_matrix(carpet, "PALETTE", 1, carpet_matrix.m);
    robj_effect_set_matrix(carpet, "PROJNEARPLANE", near.projection.m);
    draw(carpet);
}

void draw_object_shadow_volume(int32_t i, int32_t light, float length) {
    if (i < 0 || i >= scene.second_count || i >= WO_BODY_COUNT)
        return;
    RenderObject *volume = scene.second_robj_volume[i];
    const Mesh *mesh = scene.second_set[i];
    if (!volume || !mesh)
        return;
    const PhysicsBody &body = wo_bodies[i];
    ShadowNearPlane near;
    if (!shadow_near_plane(body.position, light, OBJECT_NEAR_DELTA, &near))
        return;
    set_skinned_parameters(volume, near, light, length);
    const int32_t base = mesh->depth;
    // Entry k combines this body's matrix with the spare matrix of body base + k. With base at
    // WO_BODY_COUNT - 2, entries 0 and 1 are combined and 2 to 5 keep the plain world matrix.
    for (int32_t k = 0; k < OBJECT_PALETTE_SIZE; k++) {
        Matrix4 entry = body.world_matrix;
        // A palette reaching past the body table keeps the body's own matrix.
        if (base + k >= 0 && base + k < WO_BODY_COUNT)
            mat4_multiply(&body.world_matrix, &wo_bodies[base + k].spare_matrix_b, &entry);
        robj_effect_set_indexed_matrix(volume, "PALETTE", k, entry.m);
    }
    robj_effect_set_matrix(volume, "PROJNEARPLANE", near.projection.m);
    draw(volume);
}
