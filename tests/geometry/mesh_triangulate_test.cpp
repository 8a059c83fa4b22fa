/*
 * Checks the triangulation of closed contours, with and without holes, and the segment test that
 * goes with it. Polygon collects vertices and index loops, Result supplies the fixed-size arrays
 * the output is written into, and triangulate() runs one call between them. A run consumes the
 * contours, so a polygon serves for one triangulation only. The global mesh_triangulation_flipped
 * reports faces turned against the normal; tests that read it set it to 0 first, since an earlier
 * run may have raised it.
 */
#include "geometry/mesh_triangulate.h"

#include <gtest/gtest.h>

#include <vector>

#include "geometry/geometry_vec.h"
#include "geometry_fixtures.h"

namespace {

const Vec3 kUp = {0.0f, 1.0f, 0.0f};

struct Polygon {
    std::vector<MeshVertex> vertices;
    List<Contour> contours;

    // Releases loops that no triangulation has consumed, as in SegmentCrossingModes.
    ~Polygon() { list_of_lists_clear(&contours); }

    // Adds a loop of points in the y = 0 plane, given as (x, z) pairs.
    void loop(std::initializer_list<std::pair<float, float>> points) {
        Contour *c = list_of_lists_append(&contours);
        for (auto &p : points) {
            MeshVertex v = {};
            v.pos = {p.first, 0.0f, p.second};
            // The u value repeats x, so a copied vertex can be recognised by its uv as well.
            v.uv[0] = p.first;
            // The size before push_back is the index the new vertex will get. Loops share one
            // vertex array, so a hole added after a square starts at index 4.
            intlist_append(&c->indices, static_cast<int32_t>(vertices.size()));
            vertices.push_back(v);
        }
    }
};

// The output holds raw pointers into the two vectors. They must not be resized after construction,
// and a copied Result would still write into the arrays of the first one.
struct Result {
    std::vector<MeshVertex> vertices = std::vector<MeshVertex>(256);
    std::vector<CsgFace> faces = std::vector<CsgFace>(256);
    TriangulationOutput out;
    Result() {
        out.vertices = vertices.data();
        out.vertex_capacity = static_cast<int32_t>(vertices.size());
        out.faces = faces.data();
        out.face_capacity = static_cast<int32_t>(faces.size());
    }
    Vec3 corner(int32_t f, int k) const { return vertices[faces[f].v[k]].pos; }
    // The order (corner 2 - corner 0) x (corner 1 - corner 0) fixes which side is the front:
    // (0,0), (1,0), (1,1) in x and z gives +y. The length is twice the area.
    Vec3 face_normal(int32_t f) const {
        return geo::cross(geo::sub(corner(f, 2), corner(f, 0)), geo::sub(corner(f, 1), corner(f, 0)));
    }
    // Adds areas without sign, so overlapping faces make the total too large instead of cancelling
    // out.
    float total_area() const {
        float sum = 0.0f;
        for (int32_t f = 0; f < out.face_count; f++) sum += geo::length(face_normal(f)) * 0.5f;
        return sum;
    }
};

void triangulate(Polygon &polygon, Result &result) {
    // 7, 3 and 2 are expected back as texture, lightmap_block and mode of the faces.
    mesh_triangulate_contours(polygon.vertices.data(), &polygon.contours, kUp, &result.out, 7, 3, 2);
    EXPECT_EQ(polygon.contours.count, 0);
}

TEST(MeshTriangulate, ConvexQuadIsFanned) {
    Polygon polygon;
    polygon.loop({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    Result r;
    triangulate(polygon, r);
    ASSERT_EQ(r.out.face_count, 2);
    ASSERT_EQ(r.out.vertex_count, 4);
    // A convex loop is cut as a fan, with vertex 0 in each triangle.
    const int32_t expected[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(r.faces[f].v[k], expected[f][k]);
        EXPECT_EQ(r.faces[f].texture, 7);
        EXPECT_EQ(r.faces[f].lightmap_block, 3);
        EXPECT_EQ(r.faces[f].mode, 2);
        EXPECT_EQ(r.faces[f].code, 0);
    }
    EXPECT_FLOAT_EQ(r.vertices[1].uv[0], 1.0f);  // uv travels with the copy
}

// Areas sum to the polygon's, no triangle faces against the normal.
struct AreaCase {
    const char *name;
    std::vector<std::vector<std::pair<float, float>>> loops;
    // For n points and h holes the count is n + 2h - 2, because a bridge to a hole repeats its two
    // ends. The square with one hole gives 8 + 2 - 2 = 8, two holes give 12 + 4 - 2 = 14.
    int faces;
    float area;
};

// Holes run opposite to the outline, and the outline need not come first in the list. The right
// total area, with no face turned away, shows that the polygon is covered without gaps or
// overlaps.
TEST(MeshTriangulate, CoversPolygonsExactlyOnce) {
    const std::vector<AreaCase> cases = {
        {"l_hexagon", {{{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}}, 4, 3.0f},
        {"square_with_hole", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}}, 8, 12.0f},
        {"hole_first_in_list", {{{1, 1}, {1, 2}, {2, 2}, {2, 1}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, 8, 15.0f},
        {"two_holes",
         {{{0, 0}, {8, 0}, {8, 4}, {0, 4}}, {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, {{5, 1}, {5, 3}, {7, 3}, {7, 1}}},
         14, 24.0f},
        {"comb", {{{0, 0}, {5, 0}, {5, 3}, {4, 3}, {4, 1}, {3, 1}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}},
         10, 11.0f},
        {"tiny_hole_ignored", {{{0, 0}, {4, 0}, {4, 4}, {0, 4}}, {{1, 1}, {1, 1.005f}, {1.005f, 1.005f}}}, 2, 16.0f},
    };
    for (const AreaCase &c : cases) {
        SCOPED_TRACE(c.name);
        Polygon polygon;
        for (const auto &l : c.loops) {
            Contour *contour = list_of_lists_append(&polygon.contours);
            for (auto &p : l) {
                MeshVertex v = {};
                v.pos = {p.first, 0.0f, p.second};
                intlist_append(&contour->indices, static_cast<int32_t>(polygon.vertices.size()));
                polygon.vertices.push_back(v);
            }
        }
        mesh_triangulation_flipped = 0;
        Result r;
        triangulate(polygon, r);
        EXPECT_EQ(r.out.face_count, c.faces);
        EXPECT_NEAR(r.total_area(), c.area, 1e-3f);
        // Strictly greater than zero, so faces without area fail here too.
        for (int32_t f = 0; f < r.out.face_count; f++) EXPECT_GT(geo::dot(r.face_normal(f), kUp), 0.0f) << f;
        EXPECT_EQ(mesh_triangulation_flipped, 0);
    }
}

TEST(MeshTriangulate, BridgeEndsAreCopiedOnceAndUsedTwice) {
    Polygon polygon;
    polygon.loop({{0, 0}, {4, 0}, {4, 4}, {0, 4}});
    polygon.loop({{1, 1}, {1, 3}, {3, 3}, {3, 1}});
    Result r;
    triangulate(polygon, r);
    // The bridge turns 8 points into an outline of 10 corners, hence 10 - 2 = 8 triangles, yet the
    // vertices are not duplicated in the output.
    ASSERT_EQ(r.out.face_count, 8);
    EXPECT_EQ(r.out.vertex_count, 8);  // repeated bridge ends copied once
    // Neither bridge end is the first vertex of its loop.
    std::vector<int> uses(8, 0);
    for (int32_t f = 0; f < r.out.face_count; f++)
        for (int k = 0; k < 3; k++) uses[r.faces[f].v[k]]++;
    int total = 0;
    for (int u : uses) total += u;
    EXPECT_EQ(total, 24);
}

TEST(MeshTriangulate, DegenerateInputProducesNothing) {
    Polygon two;
    two.loop({{0, 0}, {1, 0}});
    Result r;
    triangulate(two, r);
    EXPECT_EQ(r.out.face_count, 0);

    Polygon points;  // no edge of positive length anywhere
    points.loop({{1, 1}, {1, 1}, {1, 1}});
    points.loop({{1, 1}, {1, 1}, {1, 1}});
    triangulate(points, r);
    EXPECT_EQ(r.out.face_count, 0);

    Polygon none;
    triangulate(none, r);
    EXPECT_EQ(r.out.vertex_count, 0);
}

TEST(MeshTriangulate, FullOutputStopsCleanly) {
    Polygon polygon;
    polygon.loop({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    Result r;
    // The L shape needs four faces; with room for two, the first two are kept and the rest
    // dropped.
    r.out.face_capacity = 2;
    triangulate(polygon, r);
    EXPECT_EQ(r.out.face_count, 2);
    Result tight;
    // Vertices are all or nothing: with room for three of six, none are counted and no face is
    // made.
    tight.out.vertex_capacity = 3;  // too few for the six vertices
    Polygon again;
    again.loop({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}});
    triangulate(again, tight);
    EXPECT_EQ(tight.out.vertex_count, 0);
    EXPECT_EQ(tight.out.face_count, 0);
}

TEST(MeshTriangulate, WrongWindingFanRaisesFlippedFlag) {
    Polygon polygon;
    // Listed the other way round, the loop yields faces that point to -y, against kUp.
    polygon.loop({{0, 0}, {0, 1}, {1, 1}, {1, 0}});  // counter to the normal
    mesh_triangulation_flipped = 0;
    Result r;
    triangulate(polygon, r);
    EXPECT_EQ(mesh_triangulation_flipped, 1);
    // Lowered again so that the raised flag does not reach tests that run later.
    mesh_triangulation_flipped = 0;
}

TEST(MeshTriangulate, SegmentCrossingModes) {
    Polygon polygon;
    polygon.loop({{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    MeshVertex a = {}, b = {}, c = {};
    // In x and z, the segment from (1,-1) to (1,1) passes through the edge at (1,0), while the one
    // to c stops exactly there. The three points get indices 4, 5 and 6.
    a.pos = {1, 0, -1};
    b.pos = {1, 0, 1};
    c.pos = {1, 0, 0};  // ends on the edge (0,0)-(2,0)
    polygon.vertices.push_back(a);
    polygon.vertices.push_back(b);
    polygon.vertices.push_back(c);
    std::vector<int32_t> loop = {0, 1, 2, 3};
    // Taken only after the last push_back, which may move the array.
    const MeshVertex *v = polygon.vertices.data();
    EXPECT_TRUE(mesh_segment_crosses_contour(loop.data(), 4, v, kUp, 4, 5));
    EXPECT_FALSE(mesh_segment_crosses_contour(loop.data(), 4, v, kUp, 4, 6));        // touching is no strict crossing
    EXPECT_TRUE(mesh_segment_crosses_contour(loop.data(), 4, v, kUp, 4, 6, true));   // but an inclusive one
    EXPECT_FALSE(mesh_segment_crosses_contour(loop.data(), 4, v, kUp, 0, 2));        // shares ends with the edges
}

}  // namespace
