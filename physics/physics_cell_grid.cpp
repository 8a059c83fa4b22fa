// The mesh cell grid builder.
#include "physics/physics_cell_grid.h"

#include <cmath>

#include "base/log.h"
#include "geometry/mesh.h"

namespace {

constexpr int32_t kGridSide = 4;  // cells per axis in the table
constexpr int32_t kMaxCellIndex = kGridSide - 1;

// The cell count along one axis from extent x inverse cell size: truncated,
// at least 1 and at most 4. A flat axis of a single-point mesh gives 0 x inf,
// which is no number and counts as 1.
int32_t cell_count(float cells) {
    if (!(cells >= 1.0f)) return 1;
    if (cells > static_cast<float>(kGridSide)) return kGridSide;
    return static_cast<int32_t>(cells);
}

// A vertex's cell along one axis: (count - 1) x offset / extent, truncated and
// held to 0..3. A zero extent gives no number, which is cell 0.
int32_t cell_of(int32_t count, float offset, float extent) {
    const float v = (static_cast<float>(count - 1) * offset) * (1.0f / extent);
    if (!(v >= 0.0f)) return 0;
    if (v > static_cast<float>(kMaxCellIndex)) return kMaxCellIndex;
    return static_cast<int32_t>(v);
}

// Of the three corners' cells, one that two of them share, else the first.
int32_t face_cell(int32_t ca, int32_t cb, int32_t cc) {
    if (cc == ca || cc == cb) return cc;
    if (cb == ca || cb == cc) return cb;
    return ca;
}

}  // namespace

ShapeCellGrid *phys_build_mesh_cell_grid(Mesh *mesh) {
    if (!mesh_corners_valid(mesh)) {
        log_message("physics", "phys_build_mesh_cell_grid: mesh \"%s\" has faces naming missing vertices; no grid built",
                    mesh->name);
        return nullptr;
    }
    ShapeCellGrid *grid = new ShapeCellGrid();
    grid->cells_x = grid->cells_y = grid->cells_z = 0;

    Vec3 lo = {10000.0f, 10000.0f, 10000.0f};
    Vec3 hi = {-10000.0f, -10000.0f, -10000.0f};
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 &p = mesh->vertices[i].pos;
        lo = {fminf(lo.x, p.x), fminf(lo.y, p.y), fminf(lo.z, p.z)};
        hi = {fmaxf(hi.x, p.x), fmaxf(hi.y, p.y), fmaxf(hi.z, p.z)};
    }
    const Vec3 e = {hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    float longest = e.x;
    if (e.y > longest) longest = e.y;
    if (e.z > longest) longest = e.z;

    // Single precision throughout: an extent of 5 gives 5 x inv = 2.9999998 and
    // so only 2 cells, which the polygon tests' cell radii are made for.
    const float third = longest * 0.33333334f;
    const float radius = third * 2.0f / static_cast<float>(sqrt(2.0));
    const float inv = 1.0f / third;
    grid->cells_x = cell_count(e.x * inv);
    grid->cells_y = cell_count(e.y * inv);
    grid->cells_z = cell_count(e.z * inv);

    for (ShapeCell &cell : grid->cells) cell.used = 0;
    for (int32_t k = 0; k < grid->cells_z; k++)
        for (int32_t j = 0; j < grid->cells_y; j++)
            for (int32_t i = 0; i < grid->cells_x; i++) {
                ShapeCell &cell = grid->cells[i + kGridSide * j + kGridSide * kGridSide * k];
                cell.centre = {(static_cast<float>(i) + 0.5f) * e.x / static_cast<float>(grid->cells_x) + lo.x,
                               (static_cast<float>(j) + 0.5f) * e.y / static_cast<float>(grid->cells_y) + lo.y,
                               (static_cast<float>(k) + 0.5f) * e.z / static_cast<float>(grid->cells_z) + lo.z};
                cell.radius = radius;
                cell.used = 1;
            }

    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        const int32_t ix = cell_of(grid->cells_x, v.pos.x - lo.x, e.x);
        const int32_t iy = cell_of(grid->cells_y, v.pos.y - lo.y, e.y);
        const int32_t iz = cell_of(grid->cells_z, v.pos.z - lo.z, e.z);
        v.cell = static_cast<int16_t>(ix + kGridSide * iy + kGridSide * kGridSide * iz);
    }
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        const int32_t c = face_cell(mesh->vertices[face.v[0]].cell, mesh->vertices[face.v[1]].cell,
                                    mesh->vertices[face.v[2]].cell);
        face.cell = static_cast<uint8_t>(c & 0xFF);
    }
    return grid;
}
