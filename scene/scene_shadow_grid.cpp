// Computing and reading the shadow grid.
#include "scene/scene_shadow_grid.h"

#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"

namespace {

// Cell index of a coordinate on one axis, clamped to 0..n-1. With a span of 10 and n = 3 the scale
// is 0.3, so 7 units past min gives 2.1, cell 2, and the far edge gives 3.0, clamped to 2. Needs n
// of at least 1, since n = 0 would return -1; the lookup checks grid_has_cells first.
int32_t clamp_cell(float p, float min, float cells_per_unit, int32_t n) {
    const float c = (p - min) * cells_per_unit;
    if (!(c >= 0.0f)) return 0;  // negative or NaN
    // Compared as floats before the conversion, because converting a float outside the int32 range
    // is undefined.
    if (c >= float(n)) return n - 1;
    const int32_t i = int32_t(c);
    return i < n ? i : n - 1;
}

// Each count is tested: they are -1 while a grid is being computed, and a flat scene can leave 0
// on one axis only.
bool grid_has_cells(const SceneRecord *s) {
    return s->shadow_grid && s->grid_nx > 0 && s->grid_ny > 0 && s->grid_nz > 0;
}

bool light_reaches(SceneRecord *s, int32_t light, float x, float y, float z) {
    return light >= 0 && light < SCENE_MAX_OBJECTS && bsp_point_inside_volume(&s->light_volumes[light], x, y, z);
}

// Packs the answers for one sample point. The sun alone gives 1, and the sun plus light slot 1
// gives 1 | 4 = 5. A point in no zone keeps just the sun bit.
uint8_t cell_byte(SceneRecord *s, float x, float y, float z) {
    uint8_t b = scene_test_point(x, y, z, s) ? 1 : 0;
    const int32_t zone = scene_find_zone_at_point(s, x, y, z);
    if (zone < 0 || zone >= SCENE_MAX_OBJECTS || !s->first_set[zone]) return b;
    for (int32_t slot = 0; slot < 3; slot++) {
        const int32_t light = s->first_set[zone]->slots[slot];
        if (light >= 0 && light_reaches(s, light, x, y, z)) b |= uint8_t(2 << slot);
    }
    return b;
}

}  // namespace

void scene_compute_shadow_grid(SceneRecord *s) {
    free(s->shadow_grid);
    s->shadow_grid = nullptr;
    s->grid_nx = s->grid_ny = s->grid_nz = -1;
    float lo[3] = {100000.0f, 100000.0f, 100000.0f}, hi[3] = {-100000.0f, -100000.0f, -100000.0f};
    for (int32_t i = 0; i < s->first_count && i < SCENE_MAX_OBJECTS; i++) {
        Mesh *m = s->first_set[i];
        if (!m) continue;
        mesh_apply_own_transform(m);
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float p[3] = {m->vertices[v].tpos.x, m->vertices[v].tpos.y, m->vertices[v].tpos.z};
            for (int c = 0; c < 3; c++) lo[c] = fminf(lo[c], p[c]), hi[c] = fmaxf(hi[c], p[c]);
        }
    }
    float extent[3];
    int32_t n[3];
    const int32_t cell_side[3] = {3, 4, 3};
    for (int c = 0; c < 3; c++) {
        // Bounds are cut toward zero: -7.6 to 12.9 becomes -7 to 12, an extent of 19, so 6 cells
        // on x. Points in the trimmed margin still find a cell, because the lookup clamps.
        s->grid_min[c] = truncf(lo[c]);
        s->grid_max[c] = truncf(hi[c]);
        extent[c] = s->grid_max[c] - s->grid_min[c];
        // An empty first set leaves the bounds crossed: no cells.
        n[c] = extent[c] > 0.0f ? int32_t(int64_t(extent[c]) / cell_side[c]) : 0;
        s->grid_cells_per_unit[c] = n[c] > 0 ? float(n[c]) / extent[c] : 0.0f;
    }
    // Multiplied in 64 bits: 2000 cells on each axis make 8,000,000,000, which an int32 could not
    // hold for the limit test.
    const int64_t cells = int64_t(n[0]) * n[1] * n[2];
    if (cells > SCENE_SHADOW_GRID_MAX_CELLS) {
        log_message("scene", "shadow grid of %d x %d x %d cells is too large; the scene gets none", n[0], n[1], n[2]);
        // Zero counts lead to the return below and make later lookups test the light volumes
        // directly.
        n[0] = n[1] = n[2] = 0;
    }
    s->grid_nx = n[0], s->grid_ny = n[1], s->grid_nz = n[2];
    if (n[0] <= 0 || n[1] <= 0 || n[2] <= 0) return;
    uint8_t *grid = static_cast<uint8_t *>(malloc(size_t(cells)));
    if (!grid) {
        log_message("scene", "no memory for the shadow grid");
        s->grid_nx = s->grid_ny = s->grid_nz = 0;
        return;
    }
    // Sample points: y at the cell's centre, x and z at its lower edge. The
    // grid is stored only when complete, so the sun test never reads it here.
    for (int32_t i = 0; i < n[0]; i++) {
        const float x = s->grid_min[0] + float(i) * extent[0] / float(n[0]);
        for (int32_t j = 0; j < n[1]; j++) {
            const float y = s->grid_min[1] + (float(j) + 0.5f) * extent[1] / float(n[1]);
            for (int32_t k = 0; k < n[2]; k++) {
                const float z = s->grid_min[2] + float(k) * extent[2] / float(n[2]);
                // x varies fastest in memory although z is the inner loop. In a 6 x 5 x 4 grid,
                // cell (2, 3, 1) is byte 2 + 6 * (3 + 5 * 1) = 50. The lookup uses the same
                // formula, so change both together.
                grid[size_t(i) + size_t(n[0]) * (size_t(j) + size_t(n[1]) * size_t(k))] = cell_byte(s, x, y, z);
            }
        }
    }
    s->shadow_grid = grid;
}

int32_t scene_shadow_grid_light_bit(SceneRecord *s, int32_t zone, float x, float y, float z, int32_t light) {
    if (light < 0) return 0;
    // This exact test ignores the zone, so without a grid a light outside the zone's slots can
    // also give 1.
    if (!grid_has_cells(s)) return light_reaches(s, light, x, y, z) ? 1 : 0;
    if (zone < 0 || zone >= SCENE_MAX_OBJECTS || !s->first_set[zone]) return 0;
    const size_t cx = size_t(clamp_cell(x, s->grid_min[0], s->grid_cells_per_unit[0], s->grid_nx));
    const size_t cy = size_t(clamp_cell(y, s->grid_min[1], s->grid_cells_per_unit[1], s->grid_ny));
    const size_t cz = size_t(clamp_cell(z, s->grid_min[2], s->grid_cells_per_unit[2], s->grid_nz));
    const uint8_t b = s->shadow_grid[cx + size_t(s->grid_nx) * (cy + size_t(s->grid_ny) * cz)];
    // The slot's position picks the bit: for a byte of 5, a light in slot 1 reads (5 >> 2) & 1 = 1
    // and one in slot 0 reads 0.
    const int32_t *slots = s->first_set[zone]->slots;
    for (int32_t slot = 0; slot < 3; slot++)
        if (slots[slot] == light) return (b >> (slot + 1)) & 1;
    return 0;
}
