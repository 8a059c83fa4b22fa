// A character model for pixel tests: a square facing the camera (normal -Z)
// with one keyframe per rectangle, its vertices at frame 0.
#pragma once
#include <array>
#include <vector>

#include "characters/character_model.h"
#include "geometry/mesh.h"

// Keyframe rectangle (x0, y0, x1, y1) in the z = 0 plane.
using KeyframeRect = std::array<float, 4>;

inline Mesh *keyframed_square(const std::vector<KeyframeRect> &frames, int16_t texture) {
    Mesh *m = mesh_new();
    mesh_alloc(m, 4, 2);
    const int32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 2; k++) {
        for (int c = 0; c < 3; c++) {
            m->faces[k].v[c] = faces[k][c];
            m->faces[k].vp[c] = &m->vertices[faces[k][c]];
            m->faces[k].uv[2 * c] = uv[faces[k][c]][0];
            m->faces[k].uv[2 * c + 1] = uv[faces[k][c]][1];
        }
        m->faces[k].texture = texture;
    }
    for (size_t f = 0; f < frames.size(); f++) {
        mesh_alloc_frame(m, (int32_t)f);
        const KeyframeRect &r = frames[f];
        const float corner[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
        for (int v = 0; v < 4; v++) {
            float *e = m->frames[f] + MESH_FRAME_FLOATS * v;
            e[0] = corner[v][0], e[1] = corner[v][1], e[2] = 0.0f;
            e[3] = 0.0f, e[4] = 0.0f, e[5] = -1.0f;
        }
    }
    for (int v = 0; v < 4; v++)
        m->vertices[v].uv[0] = uv[v][0], m->vertices[v].uv[1] = uv[v][1];
    char_copy_keyframe_vertices(m, 0);
    mesh_link_faces(m);
    return m;
}
