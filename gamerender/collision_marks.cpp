/*
 * Builds three short line segments at each corner of a body's root box and draws them as debug
 * lines. The geometry is worked out first, in world space and without touching the renderer; the
 * drawing function then only sets the states and passes the segments on.
 */
#include "gamerender/collision_marks.h"

#include <cmath>

#include "render/batch2d.h"
#include "render/render_codes.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/transforms_lights.h"
#include "world/static_arrays.h"

namespace {

// Treats the point as a row vector, with the translation in elements 12 to 14.
Vec3 carry_point(const Matrix4 &m, const Vec3 &p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// Leaves the translation out, since an axis has a direction but no place.
Vec3 carry_direction(const Matrix4 &m, const Vec3 &d) {
    return {d.x * m.m[0] + d.y * m.m[4] + d.z * m.m[8], d.x * m.m[1] + d.y * m.m[5] + d.z * m.m[9],
            d.x * m.m[2] + d.y * m.m[6] + d.z * m.m[10]};
}

Vec3 add_scaled(const Vec3 &p, float s, const Vec3 &a) { return {p.x + s * a.x, p.y + s * a.y, p.z + s * a.z}; }

}  // namespace

int32_t collision_box_mark_segments(const PhysicsBody *body, Vec3 out[COLLISION_MARK_SEGMENTS][2]) {
    const ObbNode *root = body->shape_tree;
    if (!root)
        return 0;
    const Vec3 c = carry_point(body->world_matrix, root->centre);
    Vec3 axes[3];
    for (int k = 0; k < 3; k++)
        axes[k] = carry_direction(body->rotation_matrix, root->axes[k]);
    const float h[3] = {root->half_extents.x, root->half_extents.y, root->half_extents.z};
    const float length = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    float tick[3];
    // Ticks follow the proportions of the box, not its size: half extents 1, 2, 2 have length 3
    // and give ticks of about 0.11, 0.22 and 0.22, and so do 2, 4, 4. A box of zero size skips the
    // division and gets ticks of length 0.
    for (int k = 0; k < 3; k++)
        tick[k] = (length > 0.0f ? h[k] / length : h[k]) / 3.0f;

    int32_t n = 0;
    for (int corner = 0; corner < 8; corner++) {
        // Bits 0, 1 and 2 of the corner number choose the side along each axis: corner 5 is binary
        // 101, giving +, -, +.
        const float sign[3] = {(corner & 1) ? 1.0f : -1.0f, (corner & 2) ? 1.0f : -1.0f, (corner & 4) ? 1.0f : -1.0f};
        Vec3 p = c;
        for (int k = 0; k < 3; k++)
            p = add_scaled(p, sign[k] * h[k], axes[k]);
        for (int k = 0; k < 3; k++) {
            out[n][0] = p;
            // The sign is reversed, so the tick runs from the corner back towards the centre.
            out[n][1] = add_scaled(p, -sign[k] * tick[k], axes[k]);
            n++;
        }
    }
    return n;
}

void draw_collision_box_marks(int32_t i) {
    if (i < 0 || i >= WO_BODY_COUNT)
        return;
    Vec3 segments[COLLISION_MARK_SEGMENTS][2];
    const int32_t n = collision_box_mark_segments(&wo_bodies[i], segments);
    Matrix4 identity;
    mat4_identity(&identity);
    RendererState *r = &renderer_state;
    // The segments are already in world space; any other matrix left set would move them a second
    // time.
    r3d_set_world_matrix(r, identity.m);
    r3d_set_state(r, R3D_STATE_STAGE0, 0);
    for (int32_t k = 0; k < n; k++)
        r3d_draw_debug_line(segments[k][0].x, segments[k][0].y, segments[k][0].z, segments[k][1].x,
                            segments[k][1].y, segments[k][1].z);
    r3d_set_state(r, R3D_STATE_STAGE0, 1);
}
