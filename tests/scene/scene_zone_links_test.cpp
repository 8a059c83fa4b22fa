// Zone links and the walks over them, on synthetic box scenes.
#include "scene/scene_zone_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "geometry/mesh_primitives.h"
#include "scene/scene_file_reader.h"
#include "scene_box_fixture.h"

namespace {

using Links = std::vector<int32_t>;
// The kind given to a box decides how it gets linked: the cases below join zones through probes
// and other meshes through touching or a centre test.
constexpr int32_t Z = MESH_KIND_ZONE;
constexpr int32_t O = MESH_KIND_ORDINARY;

class ZoneLinksTest : public SceneBoxTest {
public:
    // Checks that a link from i to j has its mirror in j's list. It looks for presence only, so a
    // link doubled on one side still passes.
    void expect_symmetric() {
        for (int32_t i = 0; i < s->first_count; i++)
            for (int32_t j : links(i)) {
                // An object without neighbours lists itself twice; such an entry is its own
                // mirror.
                if (j == i) continue;
                Links back = links(j);
                EXPECT_NE(std::find(back.begin(), back.end(), i), back.end()) << i << " -> " << j;
            }
    }
    // A zone made of two cubes far apart in x: nothing stands at its centre.
    int32_t add_split_zone(float x0, float x1, float z) {
        Mesh *a = box_mesh(Z, {x0, 0, z}, {x0 + 1, 3, z + 1});
        Mesh *b = box_mesh(Z, {x1 - 1, 0, z}, {x1, 3, z + 1});
        Mesh *m = mesh_new();
        mesh_alloc(m, 16, 24);
        for (int v = 0; v < 8; v++) {
            m->vertices[v] = a->vertices[v];
            // A cube's transformed position becomes the local one, since the merged mesh has no
            // position of its own that could put both cubes where they belong.
            m->vertices[v].pos = a->vertices[v].tpos;
            m->vertices[8 + v] = b->vertices[v];
            m->vertices[8 + v].pos = b->vertices[v].tpos;
        }
        for (int f = 0; f < 12; f++) {
            m->faces[f] = a->faces[f];
            m->faces[12 + f] = b->faces[f];
            // The second cube's vertices start at 8; without the shift its faces would lie on the
            // first cube again.
            for (int k = 0; k < 3; k++) m->faces[12 + f].v[k] += 8;
        }
        m->kind = Z;
        mesh_apply_own_transform(m);
        // Vertices and faces were copied by value and neither cube was put in the scene, so both
        // are released here.
        mesh_destroy(a);
        mesh_destroy(b);
        int32_t i = s->first_count++;
        s->first_set[i] = m;
        return i;
    }
};

TEST_F(ZoneLinksTest, BoxesFromTransformedVertices) {
    int32_t a = add_box(O, {1, 2, 3}, {4, 6, 8});
    Mesh *empty = mesh_new();
    s->first_set[s->first_count++] = empty;
    std::memset(s->first_set[a]->box, 0, sizeof(float) * 6);
    zone_build_links(s);
    // The box holds min and max per axis, x then y then z, so {1, 2, 3} to {4, 6, 8} reads 1, 4,
    // 2, 6, 3, 8.
    const float *b = s->first_set[a]->box;
    EXPECT_FLOAT_EQ(b[0], 1);
    EXPECT_FLOAT_EQ(b[1], 4);
    EXPECT_FLOAT_EQ(b[3], 6);
    EXPECT_FLOAT_EQ(b[5], 8);
    // With no vertices nothing narrows the starting bounds: min stays above max, and such an
    // inverted box overlaps nothing.
    EXPECT_EQ(empty->box[0], 10000000.0f);
    EXPECT_EQ(empty->box[1], -10000000.0f);
}

TEST_F(ZoneLinksTest, PairLinkCases) {
    struct Case {
        const char *name;
        std::function<void(ZoneLinksTest *)> build;
        std::vector<Links> expected;
    };
    const Case cases[] = {
        {"two touching non-zones",
         [](ZoneLinksTest *t) {
             t->add_box(O, {0, 0, 0}, {2, 2, 2});
             t->add_box(O, {2, 0, 0}, {4, 2, 2});
         },
         {{1}, {0}}},
        {"two touching zones, every probe hits",
         [](ZoneLinksTest *t) {
             t->add_box(Z, {0, 0, 0}, {2, 3, 2});
             t->add_box(Z, {2, 0, 0}, {4, 3, 2});
         },
         {{1}, {0}}},
        {"two zones touching at a corner, a probe between them misses",
         [](ZoneLinksTest *t) {
             // In x and z, the line between the centres (1, 1) and (3, 4) leaves the first box at
             // x = 1.67 and enters the second at x = 2; in that stretch there is no zone to hit.
             // Both end with the self pair of an unlinked object.
             t->add_box(Z, {0, 0, 0}, {2, 3, 2});
             t->add_box(Z, {2, 0, 2}, {4, 3, 6});
         },
         {{0, 0}, {1, 1}}},
        {"a zone whose own centre probe misses is joined",
         [](ZoneLinksTest *t) {
             t->add_split_zone(0, 6, 0);
             t->add_box(Z, {5, 0, 1}, {6, 3, 3});
         },
         {{1}, {0}}},
        {"non-zone inside another non-zone: centre test links",
         [](ZoneLinksTest *t) {
             t->add_box(O, {0, 0, 0}, {10, 10, 10});
             t->add_box(O, {4, 4, 4}, {5, 5, 5});
         },
         {{1}, {0}}},
        {"non-zone inside a zone: no centre link, only containment of the unlinked",
         [](ZoneLinksTest *t) {
             // Both still get the self pair, and the containment link stands beside it: after the
             // pair in 0's list, before it in 1's.
             t->add_box(Z, {0, 0, 0}, {10, 10, 10});
             t->add_box(O, {1, 1, 1}, {2, 2, 2});
         },
         {{0, 0, 1}, {0, 1, 1}}},
        {"isolated kind 0 and 2 list themselves twice, kind 1 nothing",
         [](ZoneLinksTest *t) {
             t->add_box(O, {0, 0, 0}, {1, 1, 1});
             t->add_box(Z, {5, 0, 0}, {6, 1, 1});
             t->add_box(MESH_KIND_COLLISION, {9, 0, 0}, {10, 1, 1});
         },
         {{0, 0}, {1, 1}, {}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        c.build(this);
        zone_build_links(s);
        // A case needs a list for every object it adds, or this index runs past the end of
        // expected.
        for (int32_t i = 0; i < s->first_count; i++) EXPECT_EQ(links(i), c.expected[size_t(i)]) << "object " << i;
        expect_symmetric();
    }
}

TEST_F(ZoneLinksTest, FullListStopsAt128SymmetricLinks) {
    add_box(O, {0, 0, 0}, {1000, 10, 10});
    for (int k = 0; k < 140; k++) add_box(O, {5.0f + 5 * k, 4, 4}, {6.0f + 5 * k, 5, 5});
    zone_build_links(s);
    ASSERT_EQ(s->zone_links[0].count, SCENE_ZONE_LINKS);
    for (int k = 0; k < SCENE_ZONE_LINKS; k++) EXPECT_EQ(s->zone_links[0].zone[k], k + 1);
    EXPECT_EQ(links(1), Links{0});
    EXPECT_EQ(links(128), Links{0});
    // Objects 129 to 140 found 0's list full. The link is dropped on both sides rather than left
    // one-way, so they end as unlinked objects with the self pair.
    EXPECT_EQ(links(129), (Links{129, 129}));
    EXPECT_EQ(links(140), (Links{140, 140}));
    expect_symmetric();
    // Twelve links were refused, yet only one message comes out.
    EXPECT_EQ(messages.size(), 1u);
}

TEST_F(ZoneLinksTest, ListsAreEmptiedByClearReleaseAndEveryLoad) {
    const std::function<void()> empties[] = {
        [this] { zone_links_clear(s); },
        [this] { scene_file_release_contents(s); },
        [this] {
            const uint8_t junk[8] = {1, 2, 3};
            EXPECT_FALSE(scene_read_file(s, junk, sizeof junk, 0, nullptr));
        },
    };
    for (const auto &empty : empties) {
        s->zone_links[0].count = 2;
        // No object was added here, so emptying only the lists of existing objects would leave
        // both counts standing.
        s->zone_links[2047].count = 5;
        empty();
        for (const ZoneLinkList &l : s->zone_links) ASSERT_EQ(l.count, 0);
    }
}

// Rooms 0-1-2-3 in a row along x, each 2 wide.
class ZoneWalkTest : public ZoneLinksTest {
public:
    void row(int n, float height = 3) {
        for (int k = 0; k < n; k++) add_box(Z, {2.0f * k, 0, 0}, {2.0f * k + 2, height, 2});
    }
    std::vector<int32_t> marks() const {
        std::vector<int32_t> m;
        for (int32_t i = 0; i < s->first_count; i++) m.push_back(s->first_set[i]->mark);
        return m;
    }
};

TEST_F(ZoneWalkTest, WalkLinksByDepthAndBoxNeighbours) {
    row(4);
    add_box(Z, {-0.9f, 0, 0.8f}, {-0.5f, 1, 1.2f});  // 4: centre 0.7 outside room 0
    add_box(Z, {-1.7f, 0, 0.8f}, {-1.3f, 1, 1.2f});  // 5: centre 1.5 outside
    add_box(Z, {8.5f, 0, 0.8f}, {8.9f, 1, 1.2f});    // 6: next to room 3 only
    zone_build_links(s);
    // Object 4 is not linked to room 0, so its marks below come from the box neighbour test.
    ASSERT_EQ(links(0), Links{1});
    // Start 0, depth 0, limit 2: rooms 1 and 2 are one and two links away, room 3 is three. Object
    // 4 comes in as room 0's neighbour at 0.7, 5 at 1.5 is too far, and 6 needs room 3.
    zone_walk_links(s, -1, 0, 0, 2);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1, 1, 1, 0, 1, 0, 0}));
    // Rooms 1 and 2 were marked by the walk before and must come out as 0: old marks do not carry
    // over.
    zone_walk_links(s, -1, 0, 0, 0);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1, 0, 0, 0, 1, 0, 0}));
    zone_walk_links(s, -1, 1, 0, 7);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1, 1, 1, 1, 1, 0, 1}));
}

TEST_F(ZoneWalkTest, EmptyFirstSetWalksNothing) {
    // No mesh was added at index 0, so the functions have to notice the empty set before they use
    // the start index.
    zone_walk_links(s, -1, 0, 0, 4);
    zone_spread_depth(s, -1, 0, 0, 4);
    zone_walk_links_by_area(s, -1, 0, 0, 4);
    EXPECT_EQ(zone_path_depth(s, -1, 0, 3, 1), -1);
    EXPECT_FALSE(scene_any_sphere_zone(s));
}

TEST_F(ZoneWalkTest, MarkReachableNeedsACornerStrictlyOnThePositiveSide) {
    row(3);
    zone_build_links(s);
    // For a plane {-1, 0, 0, d} a corner's side is d - x. Room 1 starts at x = 2: with d = 2 that
    // gives 0, which is not enough, and with 2.01 it gives 0.01 and the room is taken. Room 2 at x
    // = 4 then gives -1.99.
    struct Case {
        float plane[4];
        std::vector<int32_t> expected;
    } cases[] = {
        {{-1, 0, 0, 2}, {1, 0, 0}},       // room 1's nearest corners lie on the plane
        {{-1, 0, 0, 2.01f}, {1, 1, 0}},   // room 2's do not reach it
        {{-1, 0, 0, 4.01f}, {1, 1, 1}},
        {{1, 0, 0, -100}, {1, 0, 0}},     // the start needs no plane
    };
    for (const Case &c : cases) {
        zone_mark_reachable(s, -1, 0, 0, 3, c.plane);
        EXPECT_EQ(marks(), c.expected) << c.plane[3];
    }
}

TEST_F(ZoneWalkTest, SpreadDepthKeepsTheDepthInsideTheBoxItCameFrom) {
    int32_t a = add_box(Z, {0, 0, 0}, {4, 3, 4});
    int32_t b = add_box(Z, {4, 0, 0}, {8, 3, 4});
    int32_t c = add_box(O, {0, 2, 0}, {1, 3, 1});         // stands in room a, touching its corner
    int32_t d = add_box(O, {1, 2.5f, 1}, {1.5f, 3, 1.5f});  // touches c only
    int32_t e = add_box(Z, {8, 0, 0}, {12, 3, 4});        // beyond b
    zone_build_links(s);
    for (int32_t i = 0; i < s->first_count; i++) s->first_set[i]->mark = 0;
    s->first_set[b]->mark = 1;
    s->first_set[b]->depth = 0;
    zone_spread_depth(s, -1, b, 0, 5);
    EXPECT_EQ(s->first_set[a]->depth, 0);
    EXPECT_EQ(s->first_set[e]->depth, 0);
    EXPECT_EQ(s->first_set[c]->depth, 1);
    EXPECT_EQ(s->first_set[d]->depth, 1);  // c stands inside a: no step
    EXPECT_EQ(marks(), (std::vector<int32_t>{1, 1, 1, 1, 1}));
    for (int32_t i = 0; i < s->first_count; i++) s->first_set[i]->mark = 0;
    s->first_set[b]->mark = 1;
    // Limit 1 lets in a and e, whose depth was 0 above, but not c and d, whose depth was 1.
    zone_spread_depth(s, -1, b, 0, 1);
    EXPECT_EQ(marks(), (std::vector<int32_t>{1, 1, 0, 0, 1}));
}

TEST_F(ZoneWalkTest, ByAreaSmallRoomsDoNotRaiseTheDepth) {
    struct Case {
        float side;
        int32_t limit;
        int32_t neighbour_depth;
    } cases[] = {
        {2, 0, 1},   // 4 square units each: same depth
        {5, 1, 2},   // 25: one more
        {5, 0, 0},   // beyond the limit: not reached
    };
    for (const Case &c : cases) {
        TearDown();
        add_box(Z, {0, 0, 0}, {c.side, 3, c.side});
        add_box(Z, {c.side, 0, 0}, {2 * c.side, 3, c.side});
        zone_build_links(s);
        // Zero stands for not reached, as a start at depth 0 already stores 1.
        for (int32_t i = 0; i < s->first_count; i++) s->first_set[i]->walk_depth = 0;
        zone_walk_links_by_area(s, -1, 0, 0, c.limit);
        EXPECT_EQ(s->first_set[0]->walk_depth, 1);
        EXPECT_EQ(s->first_set[1]->walk_depth, c.neighbour_depth) << c.side;
    }
}

TEST_F(ZoneWalkTest, ByAreaTakesObjectsOverTheFloorAtTheSameDepth) {
    add_box(Z, {0, 0, 0}, {10, 3, 10});
    add_box(O, {10.1f, -20, 4}, {10.2f, -19, 5});  // x within 0.3 of the box, far above: y not tested
    add_box(O, {10.5f, 0, 4}, {10.6f, 1, 5});      // beyond the margin
    zone_build_links(s);
    for (int32_t i = 0; i < s->first_count; i++) s->first_set[i]->walk_depth = 0;
    // Neither object touches the room, so no link leads to them; their gaps in x are 0.1 and 0.5,
    // either side of the 0.3 margin.
    zone_walk_links_by_area(s, -1, 0, 0, 0);
    EXPECT_EQ(s->first_set[1]->walk_depth, 1);
    EXPECT_EQ(s->first_set[2]->walk_depth, 0);
}

TEST_F(ZoneWalkTest, PathDepthAlongARow) {
    row(7);
    zone_build_links(s);
    EXPECT_EQ(zone_path_depth(s, -1, 2, 2, 1), 1);
    EXPECT_EQ(zone_path_depth(s, -1, 0, 1, 1), 2);
    // Four links on top of the starting depth 1 give 5, the deepest allowed; room 5 would need 6
    // and gives -1.
    EXPECT_EQ(zone_path_depth(s, -1, 0, 4, 1), 5);
    EXPECT_EQ(zone_path_depth(s, -1, 0, 5, 1), -1);
    EXPECT_EQ(zone_path_depth(s, 1, 0, 4, 1), -1);  // the only way leads back where it came from
}

// The plain recursion, without remembering anything.
int32_t plain_path_depth(const SceneRecord *s, int32_t from, int32_t b, int32_t target, int32_t depth) {
    if (b == target) return depth;
    int32_t answer = -1;
    const ZoneLinkList &l = s->zone_links[b];
    // Only stepping straight back is barred, so a way may run in circles; this depth cap of 5 is
    // what ends the recursion.
    for (int32_t k = 0; k < l.count && depth + 1 <= 5; k++) {
        if (l.zone[k] == from) continue;
        int32_t r = plain_path_depth(s, b, l.zone[k], target, depth + 1);
        // The last link that leads to the target sets the answer, not the shortest way. In a
        // triangle with lists 0: {1, 2}, 1: {0, 2} and 2: {0, 1}, going from 0 at depth 1 to 1
        // finds 2 directly, then 3 by way of 2, and returns 3.
        if (r != -1) answer = r;
    }
    return answer;
}

TEST_F(ZoneWalkTest, PathDepthMatchesThePlainRecursionOnRandomGraphs) {
    std::mt19937 rng(1234);
    for (int graph = 0; graph < 40; graph++) {
        TearDown();
        int32_t n = 4 + int32_t(rng() % 12);
        for (int32_t i = 0; i < n; i++) s->first_set[i] = mesh_new();
        s->first_count = n;
        int32_t edges = int32_t(rng() % uint32_t(3 * n));
        for (int32_t e = 0; e < edges; e++) {
            int32_t i = int32_t(rng() % uint32_t(n)), j = int32_t(rng() % uint32_t(n));
            // Keeping the lists to about eight entries bounds the plain recursion, which branches
            // at the links it meets.
            if (s->zone_links[i].count < 8 && s->zone_links[j].count < 8) link(i, j);
        }
        for (int32_t start = 0; start < n; start++)
            for (int32_t target = 0; target < n; target++)
                for (int32_t from : {-1, int32_t((start + 1) % n)})
                    for (int32_t depth : {0, 1, 3})
                        ASSERT_EQ(zone_path_depth(s, from, start, target, depth),
                                  plain_path_depth(s, from, start, target, depth))
                            << graph << ": " << from << " " << start << " " << target << " " << depth;
    }
}

TEST_F(ZoneWalkTest, PathDepthOnADenseGraphFinishes) {
    int32_t n = 200;
    for (int32_t i = 0; i < n; i++) s->first_set[i] = mesh_new();
    s->first_count = n;
    for (int32_t i = 0; i < n; i++)
        for (int32_t k = 1; k <= 64; k++) {
            int32_t j = (i + k) % n;
            // An object gets 64 links forward and 64 from those behind it, so the lists end
            // exactly full and this condition turns no link away.
            if (s->zone_links[i].count < SCENE_ZONE_LINKS && s->zone_links[j].count < SCENE_ZONE_LINKS) link(i, j);
        }
    // 128 links each: the plain recursion would take 128^4 steps. The last
    // link of 0 is 199 itself.
    EXPECT_EQ(zone_path_depth(s, -1, 0, 199, 1), 2);
    EXPECT_EQ(zone_path_depth(s, -1, 0, 0, 1), 1);
}

TEST_F(ZoneWalkTest, CollisionMeshByDepth) {
    add_box(Z, {0, 0, 0}, {2, 3, 2});          // 0: start
    add_box(Z, {2, 0, 0}, {22, 3, 2});         // 1: linked
    add_box(Z, {22, 0, 0}, {24, 3, 2});        // 2: linked to 1, 21 from the start's centre
    add_box(Z, {-5, 0, 0}, {-3, 3, 2});        // 3: not linked, 2 from it
    int32_t sphere = add_box(Z, {-9, 0, 0}, {-7, 3, 2});  // 4: a sphere zone, never gathered by distance
    s->first_set[sphere]->plane_count = 1;
    zone_build_links(s);
    ASSERT_EQ(links(0), Links{1});
    EXPECT_TRUE(scene_any_sphere_zone(s));

    s->collision_depth = 1;
    zone_collect_collision_mesh(s, -1, 0, 0);
    // Depth 1 takes the start alone, one box of 12 faces; the zone field tells which objects were
    // gathered.
    EXPECT_EQ(s->work_builder.face_count, 12);
    EXPECT_EQ((std::vector<int32_t>{s->first_set[0]->zone, s->first_set[1]->zone, s->first_set[3]->zone}),
              (std::vector<int32_t>{1, 0, 0}));
    // The room is gathered inside out.
    Vec3 n0 = s->first_set[0]->faces[0].tnormal, g0 = s->work_builder.faces[0].normal;
    EXPECT_FLOAT_EQ(g0.x, -n0.x);
    EXPECT_FLOAT_EQ(g0.y, -n0.y);
    EXPECT_FLOAT_EQ(g0.z, -n0.z);

    s->collision_depth = 2;
    zone_collect_collision_mesh(s, -1, 0, 0);
    // Three boxes of 12: room 0, room 1 by its link and object 3 by distance, without a link. Room
    // 2 is one link further and too far off.
    EXPECT_EQ(s->work_builder.face_count, 36);
    std::vector<int32_t> gathered;
    for (int32_t i = 0; i < s->first_count; i++) gathered.push_back(s->first_set[i]->zone);
    EXPECT_EQ(gathered, (std::vector<int32_t>{1, 1, 0, 1, 0}));
}

TEST_F(ZoneWalkTest, CollisionMeshOfObjectKinds) {
    add_box(Z, {0, 0, 0}, {4, 3, 4});
    int32_t plain = add_box(O, {0, 2, 0}, {1, 3, 1});
    Mesh *detailed = mesh_new();
    meshgen_sphere(detailed, 0.5f, 12);  // 264 faces
    detailed->kind = MESH_KIND_COLLISION;
    detailed->position = {3.0f, 2.5f, 3.0f};
    mesh_apply_own_transform(detailed);
    s->first_set[s->first_count++] = detailed;
    zone_build_links(s);
    // The sphere touches nothing; the room holds its centre.
    ASSERT_EQ(links(0), (Links{1, 2}));
    s->collision_depth = 2;
    zone_collect_collision_mesh(s, -1, 0, 0);
    // The room inverted (12), the object itself (12), a hexagonal prism (20).
    EXPECT_EQ(s->work_builder.face_count, 44);
    // The room's 8 vertices come first, so index 8 is the first vertex of the ordinary box,
    // gathered at its transformed place.
    Vec3 p0 = s->first_set[plain]->vertices[0].tpos;
    EXPECT_FLOAT_EQ(s->work_builder.vertices[8].pos.x, p0.x);
    EXPECT_FLOAT_EQ(s->work_builder.vertices[8].pos.y, p0.y);
}

}  // namespace
