// Compact BSP volumes and the point test.
#include "geometry/bsp_volume.h"

#include <gtest/gtest.h>

#include "tests/geometry/geometry_fixtures.h"

namespace {

// A one-polygon list: the plane through `point` with the given normal (not
// necessarily unit length), one triangle on it.
void half_space(List<BspPolygon> *list, Vec3 normal, Vec3 point, int32_t tag) {
    BspPolygon *p = list_node64_append(list);
    p->normal = normal;
    p->point = point;
    p->tag = tag;
    // All three corners coincide, so the triangle gives no direction; the plane has to come from
    // normal and point.
    list_edge_append(&p->triangles, BspTriangle{{point, point, point}});
}

// The polygons are freed before the tree is returned, so the tree must not refer to them.
BspCompactNode *half_space_tree(Vec3 normal, Vec3 point, int32_t tag) {
    List<BspPolygon> list;
    half_space(&list, normal, point, tag);
    BspCompactNode *root = bsp_volume_build(&list);
    bsp_polygon_list_free(&list);
    return root;
}

// A point is inside the volume only if every non-null tree in the list puts it inside; the two
// half-spaces here overlap where x < 1 and y > -2.
TEST(BspVolume, HalfSpacesContainPointsBehindEveryPlane) {
    BspVolume volume;
    bsp_volume_init(&volume);
    EXPECT_EQ(volume.scale, 1.0f);
    EXPECT_TRUE(bsp_point_inside_volume(&volume, 1e6f, -3, 7));  // empty: everywhere

    BspCompactNode *x = half_space_tree({2, 0, 0}, {1, 0, 0}, 0x1234);  // inside: x <= 1 - e
    BspCompactNode *y = half_space_tree({0, -1, 0}, {0, -2, 0}, 7);      // inside: y >= -2 + e
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->kind, BSP_COMPACT_SPLIT);
    // Only the low byte of the tag is kept. Below, the normal (2, 0, 0) comes out at unit length,
    // and dist is then -(1 * 1) = -1.
    EXPECT_EQ(x->tag, 0x34);
    EXPECT_EQ(x->normal.x, 1.0f);
    EXPECT_EQ(x->dist, -1.0f);
    EXPECT_EQ(x->front->kind, BSP_COMPACT_OUTSIDE);
    EXPECT_EQ(x->back->kind, BSP_COMPACT_INSIDE);
    list_append(&volume.trees, x);
    list_append(&volume.trees, static_cast<BspCompactNode *>(nullptr));  // a null tree leaves the answer alone
    list_append(&volume.trees, y);

    // The front side reaches slightly behind the plane: x = 0.999995, at distance -0.000005, is
    // still outside, while x = 0.9999, at -0.0001, is inside. At y = -2.5 the second plane gives
    // 2.5 - 2 = 0.5, in front, so that tree alone rejects the point.
    const struct {
        Vec3 p;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, true},       {{1, 0, 0}, false},  // exactly on a plane: front, outside
        {{0.999995f, 0, 0}, false}, {{0.9999f, 0, 0}, true},
        {{-50, 50, 3}, true},    {{0, -2.5f, 0}, false}, {{2, -3, 0}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.p.x);
        EXPECT_EQ(bsp_point_inside_volume(&volume, c.p.x, c.p.y, c.p.z), c.inside);
    }

    bsp_volume_free(&volume);
    EXPECT_EQ(volume.trees.count, 0);
    EXPECT_TRUE(bsp_point_inside_volume(&volume, 1e6f, 0, 0));  // freed: everywhere again
}

TEST(BspVolume, ConvexPolygonsBuildOneTree) {
    // The six sides of the cube |x|, |y|, |z| <= 1 with outward normals, each
    // side as two triangles.
    List<BspPolygon> sides;
    for (int axis = 0; axis < 3; axis++)
        for (float s : {1.0f, -1.0f}) {
            BspPolygon *p = list_node64_append(&sides);
            float n[3] = {0, 0, 0};
            n[axis] = s;
            p->normal = {n[0], n[1], n[2]};
            p->point = {n[0], n[1], n[2]};
            // u and v go to the two axes after the fixed one, wrapping round: for axis 1 and s =
            // 1, corner(1, -1) is (-1, 1, 1). Opposite sides list their corners in the same order,
            // so the outward direction is given by normal, not by the winding.
            auto corner = [&](float u, float v) {
                float c[3];
                c[axis] = s;
                c[(axis + 1) % 3] = u;
                c[(axis + 2) % 3] = v;
                return Vec3{c[0], c[1], c[2]};
            };
            list_edge_append(&p->triangles, BspTriangle{{corner(-1, -1), corner(1, -1), corner(1, 1)}});
            list_edge_append(&p->triangles, BspTriangle{{corner(-1, -1), corner(1, 1), corner(-1, 1)}});
        }
    BspCompactNode *root = bsp_volume_build(&sides);
    bsp_polygon_list_free(&sides);
    ASSERT_NE(root, nullptr);
    BspVolume volume;
    bsp_volume_init(&volume);
    // One tree holds all six planes here, where the half-space test used a tree for each plane.
    list_append(&volume.trees, root);
    EXPECT_TRUE(bsp_point_inside_volume(&volume, 0, 0, 0));
    EXPECT_TRUE(bsp_point_inside_volume(&volume, 0.9f, -0.9f, 0.9f));
    EXPECT_FALSE(bsp_point_inside_volume(&volume, 1.5f, 0, 0));
    EXPECT_FALSE(bsp_point_inside_volume(&volume, 0, 0, -1.1f));
    EXPECT_FALSE(bsp_point_inside_volume(&volume, 0.5f, 1.01f, 0.5f));
    bsp_volume_free(&volume);

    List<BspPolygon> none;
    EXPECT_EQ(bsp_volume_build(&none), nullptr);
}

TEST(BspVolume, CompactTriangleSplit) {
    const struct {
        const char *name;
        BspTriangle t;
        int front, back;
    } cases[] = {
        {"on the plane", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 1, 0},
        {"cut", {{{0, 0, 1}, {1, 0, -1}, {0, 1, -1}}}, 1, 2},
        {"cut near K and J", {{{0, 0, 1}, {1, 0, -0.0005f}, {0, 1, -0.0005f}}}, 1, 0},
    };
    // In the plain cut one corner is in front and two behind, giving one front triangle and two
    // back ones. In the last case the edges cross z = 0 at 1 / 1.0005, about 99.95% of the way to
    // K and J, so the triangle goes whole to the front.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        List<BspTriangle> front, back;
        bsp_split_compact_triangle(&c.t, {0, 0, 1}, 0, &front, &back);
        EXPECT_EQ(front.count, c.front);
        EXPECT_EQ(back.count, c.back);
        list_clear(&front);
        list_clear(&back);
    }
}

}  // namespace
