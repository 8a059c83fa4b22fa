// A box mesh for fixtures, tests and benchmarks: axis-aligned from lo to hi,
// placed at its centre and transformed, with its bounding box filled in.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_primitives.h"

inline Mesh *box_mesh(int32_t kind, Vec3 lo, Vec3 hi) {
    Mesh *m = mesh_new();
    meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
    m->position = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
    m->kind = kind;
    mesh_apply_own_transform(m);
    float *b = m->box;
    b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
    return m;
}
