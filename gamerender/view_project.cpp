#include "gamerender/view_project.h"

#include "world/camera.h"


namespace {

// (p, 1) x m, divided by w when w is not 0.
void transform_point(const Matrix4 &m, const float p[3], float out[3], float *w_out = nullptr) {
    float r[4];
    for (int c = 0; c < 4; c++)
        r[c] = p[0] * m.m[c] + p[1] * m.m[4 + c] + p[2] * m.m[8 + c] + m.m[12 + c];
    const float w = r[3];
    const float inv = w != 0.0f ? 1.0f / w : 1.0f;
    for (int c = 0; c < 3; c++)
        out[c] = r[c] * inv;
    if (w_out)
        *w_out = w;
}

}  // namespace

void draw_camera_point(const RendererState *s, const float point[3], float out[3]) {
    float world[3];
    transform_point(s->world, point, world);
    transform_point(s->view, world, out);
}

void draw_project_camera_point(const RendererState *s, const float camera[3], float *x, float *y, float *z) {
    float clip[3], screen[3];
    transform_point(s->projection, camera, clip);
    transform_point(s->screen, clip, screen);
    *x = screen[0];
    *y = screen[1];
    *z = screen[2];
}

bool draw_project_point(const RendererState *s, const float point[3], ProjectedPoint *out) {
    draw_camera_point(s, point, out->camera);
    if (!(out->camera[2] > s->near_z))
        return false;
    draw_project_camera_point(s, out->camera, &out->x, &out->y, &out->z);
    return true;
}

Matrix4 draw_camera_view_matrix() {
    Matrix4 view;
    const Vec3 eye = {camera_position[0], camera_position[1], camera_position[2]};
    mat4_look_along(&view, eye, {view_target[0] - eye.x, view_target[1] - eye.y, view_target[2] - eye.z});
    return view;
}
