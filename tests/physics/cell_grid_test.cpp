// The mesh cell grid: cell counts from the single-precision extents, the
// vertex and face stamps, flat and single-point meshes.
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/mesh.h"
#include "log_capture.h"
#include "physics/physics_cell_grid.h"
#include "shape_meshes.h"

namespace {

struct Built {
    Mesh *mesh;
    ShapeCellGrid *grid;
    ~Built() {
        delete grid;
        mesh_destroy(mesh);
    }
};

// A mesh of the given points with one face over the first three.
Mesh *points_mesh(const std::vector<Vec3> &points) { return make_mesh(points, {{0, 1, 2}}); }

TEST(CellGrid, CountsFollowTheExtents) {
    const struct {
        Vec3 span;
        int32_t x, y, z;
    } cases[] = {
        {{3.0f, 1.0f, 0.5f}, 3, 1, 1},
        {{4.0f, 0.0f, 0.0f}, 3, 1, 1},  // 4 x inv is exactly 3
        {{5.0f, 0.0f, 0.0f}, 2, 1, 1},  // 5 x inv is 2.9999998
        {{1.0f, 5.0f, 4.0f}, 1, 2, 2},
        {{2.0f, 2.0f, 2.0f}, 3, 3, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.span.x << " " << c.span.y << " " << c.span.z);
        Built b{points_mesh({{0, 0, 0}, c.span, {0, 0, 0}}), nullptr};
        b.grid = phys_build_mesh_cell_grid(b.mesh);
        ASSERT_NE(b.grid, nullptr);
        EXPECT_EQ(b.grid->cells_x, c.x);
        EXPECT_EQ(b.grid->cells_y, c.y);
        EXPECT_EQ(b.grid->cells_z, c.z);
        int used = 0;
        for (const ShapeCell &cell : b.grid->cells) used += cell.used;
        EXPECT_EQ(used, c.x * c.y * c.z);
    }
}

TEST(CellGrid, VertexCellsUseTheCountMinusOne) {
    const float below = 1.5f - 0.001f;
    Built b{points_mesh({{-1.5f, -0.5f, -0.25f}, {1.5f, 0.5f, 0.25f}, {below, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}}),
            nullptr};
    b.grid = phys_build_mesh_cell_grid(b.mesh);
    ASSERT_NE(b.grid, nullptr);
    ASSERT_EQ(b.grid->cells_x, 3);
    EXPECT_EQ(b.mesh->vertices[0].cell, 0);
    EXPECT_EQ(b.mesh->vertices[1].cell, 2);  // the maximum x: cell 2 of 0..2
    EXPECT_EQ(b.mesh->vertices[2].cell, 1);  // just below it
    EXPECT_EQ(b.mesh->vertices[3].cell, 1);  // the middle; y has one cell, so index 0 there

    // Cell 0's centre and the common radius: a third of the longest extent
    // is the cell size, and the radius is its size x 2 / sqrt 2.
    const ShapeCell &first = b.grid->cells[0];
    EXPECT_FLOAT_EQ(first.centre.x, -1.0f);
    EXPECT_FLOAT_EQ(first.centre.y, 0.0f);
    EXPECT_FLOAT_EQ(first.centre.z, 0.0f);
    EXPECT_FLOAT_EQ(first.radius, 1.4142135f);
    EXPECT_FLOAT_EQ(b.grid->cells[2].centre.x, 1.0f);
    EXPECT_EQ(b.grid->cells[3].used, 0);
    EXPECT_EQ(b.grid->cells[4].used, 0);
}

TEST(CellGrid, FlatAndSinglePointMeshesGetIndexZero) {
    // A flat square (z extent 0) and a mesh whose vertices all coincide.
    Built flat{points_mesh({{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {3, 3, 0}}), nullptr};
    flat.grid = phys_build_mesh_cell_grid(flat.mesh);
    ASSERT_NE(flat.grid, nullptr);
    EXPECT_EQ(flat.grid->cells_z, 1);
    EXPECT_EQ(flat.mesh->vertices[3].cell, 2 + 4 * 2);

    Built point{points_mesh({{1, 2, 3}, {1, 2, 3}, {1, 2, 3}}), nullptr};
    point.grid = phys_build_mesh_cell_grid(point.mesh);
    ASSERT_NE(point.grid, nullptr);
    EXPECT_EQ(point.grid->cells_x, 1);
    EXPECT_EQ(point.grid->cells_y, 1);
    EXPECT_EQ(point.grid->cells_z, 1);
    for (int32_t i = 0; i < 3; i++) EXPECT_EQ(point.mesh->vertices[i].cell, 0);
    EXPECT_EQ(point.mesh->faces[0].cell, 0);
    EXPECT_EQ(point.grid->cells[0].used, 1);
}

TEST(CellGrid, FaceTakesTheCellTwoCornersShare) {
    // Along x (extent 3, three cells): x 0 and 0.1 in cell 0, 1.5 and 1.6 in
    // cell 1, 3 in cell 2.
    const std::vector<Vec3> points = {{0, 0, 0}, {0.1f, 0, 0}, {1.5f, 0, 0}, {1.6f, 0, 0}, {3, 0, 0}};
    const struct {
        Tri face;
        uint8_t cell;
    } cases[] = {
        {{0, 2, 3}, 1},  // c shares with b
        {{0, 4, 1}, 0},  // c shares with a
        {{2, 3, 4}, 1},  // b shares with a
        {{4, 0, 2}, 2},  // all differ: a
        {{0, 1, 2}, 0},
    };
    std::vector<Tri> tris;
    for (const auto &c : cases) tris.push_back(c.face);
    Built b{make_mesh(points, tris), nullptr};
    b.grid = phys_build_mesh_cell_grid(b.mesh);
    ASSERT_NE(b.grid, nullptr);
    ASSERT_EQ(b.mesh->vertices[3].cell, 1);
    for (size_t f = 0; f < tris.size(); f++) EXPECT_EQ(b.mesh->faces[f].cell, cases[f].cell) << f;
}

TEST(CellGrid, FacesNamingMissingVerticesAreRefused) {
    Built b{points_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), nullptr};
    b.mesh->faces[0].v[2] = -1;
    LogCapture log;
    EXPECT_EQ(phys_build_mesh_cell_grid(b.mesh), nullptr);
    EXPECT_TRUE(log.has("physics", "missing vertices"));
}

}  // namespace
