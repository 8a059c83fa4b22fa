// Shape-pair tests and tree walks over hand-made trees: spheres and boxes
// against boxes, box trees of different depths, chains of pass-through links,
// sphere trees with their level limits, and turned normals.
#include "physics/physics_tree_walks.h"

#include "narrow_fixture.h"
#include "physics/physics_box_overlap.h"
#include "physics/physics_pair.h"
#include "physics/physics_shape_pairs.h"
#include "physics/physics_sphere_trees.h"

namespace {

class TreeWalksTest : public NarrowTest {
protected:
    // A tree split in two along x: leaves of half extents (0.5, 1, 1) at +-0.5.
    static ObbNode *split_x(Vec3 c) {
        return make_node(OBB_NODE_INNER, c, {1, 1, 1}, make_leaf({c.x - 0.5f, c.y, c.z}, {0.5f, 1, 1}),
                         make_leaf({c.x + 0.5f, c.y, c.z}, {0.5f, 1, 1}));
    }
    // Contacts appended by one call, as (normal, point) pairs.
    std::vector<std::pair<Vec3, Vec3>> contacts_since(int first) const {
        std::vector<std::pair<Vec3, Vec3>> out;
        for (int i = first; i < world->contact_count; i++) out.push_back({normal(i), point(i)});
        return out;
    }
};

TEST_F(TreeWalksTest, SphereRestingOnABoxFace) {
    PhysicsBody *s = sphere({0.6f, -1.4f, 0.3f}, 0.5f);
    PhysicsBody *b = box({0, 0, 0}, {1, 1, 1});
    ASSERT_EQ(phys_collide_sphere_box(world, s->index, b->index, 1), 1);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_VEC3_NEAR(point(0), 0.6f, -0.9f, 0.3f, 1e-6f);  // the sphere's lowest point
    EXPECT_VEC3_NEAR(normal(0), 0, -1, 0, 1e-6f);          // from the box toward the sphere
    // The box under test: the same contact, normal toward the box.
    ASSERT_EQ(phys_collide_box_sphere(world, b->index, s->index, 1), 1);
    ASSERT_EQ(world->contact_count, 2);
    EXPECT_VEC3_NEAR(normal(1), 0, 1, 0, 1e-6f);
    EXPECT_EQ(world->contact_other[1], s->index);
    EXPECT_EQ(phys_collide_sphere_box(world, s->index, b->index, 2), 0);  // neither 0 nor 1
}

TEST_F(TreeWalksTest, CrossingBoxesRecordPlusOneThenMinusOnePerFace) {
    PhysicsBody *a = box({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box({0.3f, 1.6f, 0.2f}, {0.5f, 0.5f, 0.5f}, {30, 0, 45});
    ASSERT_EQ(phys_collide_box_pair(world, a->index, b->index, 1), 1);
    ASSERT_GE(world->contact_count, 2);
    EXPECT_EQ(world->contact_depth[0], 1.0f);
    for (int i = 1; i < world->contact_count; i++) {
        bool same_face = vec_length({normal(i).x - normal(i - 1).x, normal(i).y - normal(i - 1).y,
                                     normal(i).z - normal(i - 1).z}) < 1e-6f;
        EXPECT_EQ(world->contact_depth[i], same_face ? -1.0f : 1.0f);
    }
    b->position = {0, 2.6f, 0};  // apart (no margin)
    EXPECT_EQ(phys_collide_box_pair(world, a->index, b->index, 0), 0);
}

TEST_F(TreeWalksTest, SingleLeafPairIsOneDirectOverlap) {
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = box_tree({0.3f, 1.6f, 0.2f}, {0.5f, 0.5f, 0.5f}, {30, 0, 45});
    ASSERT_EQ(phys_collide_boxtree_pair(a->shape_tree, b->shape_tree, world, a->index, b->index, 1), 1);
    auto walked = contacts_since(0);
    int first = world->contact_count;
    ASSERT_EQ(phys_box_overlap(world, a->index, b->index, a->shape_tree, b->shape_tree, 1), 1);
    auto direct = contacts_since(first);
    ASSERT_EQ(walked.size(), direct.size());
    for (size_t i = 0; i < walked.size(); i++)
        EXPECT_VEC3_NEAR(walked[i].second, direct[i].second.x, direct[i].second.y, direct[i].second.z, 0);
    // A root of kind 3 never touches.
    a->shape_tree->kind = OBB_NODE_LEAF_CONTINUED;
    EXPECT_EQ(phys_collide_boxtree_pair(a->shape_tree, b->shape_tree, world, a->index, b->index, 0), 0);
}

TEST_F(TreeWalksTest, TreesOfDifferentDepthsReachEveryLeafPair) {
    PhysicsBody *a = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    PhysicsBody *b = body(PHYS_SHAPE_BOX_TREE, {0, 1.7f, 0.1f}, {0, 0, 20});
    a->shape_tree = split_x({0, 0, 0});
    // b: inner -> (inner -> two leaves, leaf): depth 2 on one side.
    b->shape_tree = make_node(OBB_NODE_INNER, {0, 0, 0}, {1, 1, 1}, split_x({-0.25f, 0, 0}),
                              make_leaf({0.5f, 0, 0}, {0.5f, 1, 1}));
    a->radius = b->radius = 2;
    ASSERT_EQ(phys_walk_boxtree_pair(world, a->index, b->index, a->shape_tree, b->shape_tree, 1, 0), 1);
    int walked = world->contact_count;
    // Every leaf pair overlaps here, so the walk records what all of them give.
    const ObbNode *la[] = {a->shape_tree->child1, a->shape_tree->child2};
    const ObbNode *lb[] = {b->shape_tree->child1->child1, b->shape_tree->child1->child2, b->shape_tree->child2};
    world->contact_count = 0;
    for (const ObbNode *p : la)
        for (const ObbNode *q : lb) phys_box_overlap(world, a->index, b->index, p, q, 1);
    EXPECT_EQ(walked, world->contact_count);
    EXPECT_GT(walked, 0);
}

TEST_F(TreeWalksTest, ChainWalkStopsAtTheFirstHit) {
    // a's leaf against b's chain: head, a link that misses, a link that hits,
    // a leaf that hits too.
    PhysicsBody *a = box_tree({0, 0, 0}, {1, 1, 1});
    PhysicsBody *b = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    ObbNode *leaf = make_leaf({0, 1.5f, 0.3f}, {0.6f, 0.6f, 0.6f});
    ObbNode *hit = make_node(OBB_NODE_PASS, {0.2f, 1.4f, 0.1f}, {0.5f, 0.5f, 0.5f}, leaf);
    ObbNode *miss = make_node(OBB_NODE_PASS, {5, 5, 5}, {0.5f, 0.5f, 0.5f}, hit);
    b->shape_tree = make_node(OBB_NODE_PASS, {0, 0, 0}, {3, 3, 3}, miss);
    ASSERT_EQ(phys_walk_boxtree_vs_chain(world, a->index, b->index, a->shape_tree, b->shape_tree, 1), 1);
    int walked = world->contact_count;
    world->contact_count = 0;
    ASSERT_EQ(phys_box_overlap(world, a->index, b->index, a->shape_tree, hit, 1), 1);
    EXPECT_EQ(walked, world->contact_count);
    // The mirror: the chain on a's side.
    world->contact_count = 0;
    ASSERT_EQ(phys_walk_chain_vs_boxtree(world, b->index, a->index, b->shape_tree, a->shape_tree, 1), 1);
    EXPECT_EQ(world->contact_other[0], a->index);
    // The dispatcher's front picks the chain walks by the root kinds.
    EXPECT_EQ(phys_collide_boxtree_pair(a->shape_tree, b->shape_tree, world, a->index, b->index, 0), 1);
    EXPECT_EQ(phys_collide_boxtree_pair(b->shape_tree, a->shape_tree, world, b->index, a->index, 0), 1);
    // Chain against chain, down to the first hit.
    PhysicsBody *c = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    c->shape_tree = make_node(OBB_NODE_PASS, {0, 0, 0}, {3, 3, 3}, make_leaf({0, 1.2f, 0}, {0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(phys_walk_chain_pair(c->shape_tree, world, c->index, b->index, b->shape_tree, 0), 1);
    c->shape_tree->child1->centre = {0, -5, 0};
    EXPECT_EQ(phys_walk_chain_pair(c->shape_tree, world, c->index, b->index, b->shape_tree, 0), 0);
}

TEST_F(TreeWalksTest, SphereOnABoxTreeGetsTurnedNormalsNamingTheTree) {
    PhysicsBody *s = sphere({0.2f, -1.4f, 0.1f}, 0.5f);
    PhysicsBody *t = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    t->shape_tree = split_x({0, 0, 0});
    t->radius = 1.8f;
    ASSERT_EQ(phys_collide_pair(world, s->index, t->index, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_LT(normal(i).y, 0.0f) << i;  // from the tree (below) toward the sphere
        EXPECT_EQ(world->contact_other[i], t->index);
    }
    // The tree under test: normals toward the tree, naming the sphere.
    world->contact_count = 0;
    ASSERT_EQ(phys_collide_pair(world, t->index, s->index, 1), 1);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_GT(normal(i).y, 0.0f);
        EXPECT_EQ(world->contact_other[i], s->index);
    }
}

TEST_F(TreeWalksTest, BoxBodyAgainstAContinuedLeaf) {
    PhysicsBody *b = box({0.1f, -1.4f, 0.05f}, {0.5f, 0.5f, 0.5f});
    PhysicsBody *t = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    // A leaf that continues into a second leaf far away.
    t->shape_tree = make_node(OBB_NODE_LEAF_CONTINUED, {0, 0, 0}, {1, 1, 1}, make_leaf({9, 0, 0}, {1, 1, 1}));
    ASSERT_EQ(phys_walk_box_vs_boxtree(world, b->index, t->index, t->shape_tree, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_EQ(world->contact_other[i], t->index);
        EXPECT_LT(normal(i).y, 0.0f);
    }
    EXPECT_EQ(phys_walk_boxtree_vs_box(world, t->index, b->index, t->shape_tree, 0), 1);
}

// Sphere trees: nodes (centre, radius, children, level); the root is last.
TEST_F(TreeWalksTest, SphereTreeLevelsAndPruning) {
    world->tree_depth_limit = 2;
    // a: a big root (level 2) over one whole child; b: a small whole root.
    PhysicsBody *a = sphere_tree({0, 0, 0}, {{{0, 0, 0}, 5.0f, {-1, -1, -1}, 1}, {{0, 0, 0}, 5.0f, {0, -1, -1}, 2}},
                                 5.0f);
    PhysicsBody *b = sphere_tree({1.2f, 0, 0}, {{{0, 0, 0}, 0.5f, {-1, -1, -1}, 1}}, 0.5f);
    // 5 + 0.5 > 1.2, but twice b's radius does not exceed it: pruned.
    EXPECT_EQ(phys_collide_spheretree_pair(world, a->index, b->index, 1, 0, 1, 0), 0);
    b->position.x = 0.9f;
    pose(b);
    world->separation_depth = 3.0f;
    EXPECT_EQ(phys_collide_spheretree_pair(world, a->index, b->index, 1, 0, 1, 0), 1);
    EXPECT_EQ(world->separation_depth, 0.0f);
    ASSERT_EQ(world->contact_count, 1);
    EXPECT_EQ(world->contact_other[0], b->index);
    EXPECT_VEC3_NEAR(normal(0), -1, 0, 0, 1e-6f);
    // The contact routine's asymmetric rule.
    EXPECT_EQ(phys_sphere_pair_contact(world, 0, 0, 0, 0, 10, 3, 0, 0, 1, 0), 0);
    EXPECT_EQ(phys_sphere_pair_contact(world, 0, 0, 0, 0, 1, 3, 0, 0, 10, 0), 1);
    // With the limit 0 no node is whole and childless nodes answer 0.
    world->tree_depth_limit = 0;
    PhysicsBody *s = sphere({0, 0, 0}, 1.0f);
    EXPECT_EQ(phys_collide_sphere_spheretree(world, s->index, b->index, 0, 0), 0);
    world->tree_depth_limit = 3;
    EXPECT_EQ(phys_collide_sphere_spheretree(world, s->index, b->index, 0, 0), 1);
    EXPECT_EQ(phys_collide_spheretree_sphere(world, b->index, s->index, 0, 1), 1);
    EXPECT_EQ(world->contact_other[world->contact_count - 1], s->index);
    EXPECT_VEC3_NEAR(normal(world->contact_count - 1), 1, 0, 0, 1e-6f);
}

TEST_F(TreeWalksTest, SphereTreeAgainstBoxTreeAndChain) {
    // A root (level 2) with one child at the box and one far away (-1 slot too).
    PhysicsBody *st = sphere_tree({0, -1.3f, 0}, {{{0, 0, 0}, 0.5f, {-1, -1, -1}, 1}, {{20, 0, 0}, 0.5f, {-1, -1, -1}, 1},
                                                   {{0, 0, 0}, 1.0f, {0, -1, 1}, 2}},
                                  1.0f);
    PhysicsBody *bt = body(PHYS_SHAPE_BOX_TREE, {0, 0, 0});
    bt->shape_tree = split_x({0, 0, 0});
    bt->radius = 1.8f;
    ASSERT_EQ(phys_collide_spheretree_boxtree(st->index, world, bt->index, 2, bt->shape_tree, 1), 1);
    ASSERT_GT(world->contact_count, 0);
    for (int i = 0; i < world->contact_count; i++) {
        EXPECT_LT(normal(i).y, 0.0f);  // turned toward the sphere tree
        EXPECT_EQ(world->contact_other[i], bt->index);
    }
    world->contact_count = 0;
    ASSERT_EQ(phys_collide_boxtree_spheretree(st->index, world, bt->index, bt->shape_tree, 2, 1), 1);
    for (int i = 0; i < world->contact_count; i++) EXPECT_GT(normal(i).y, 0.0f);
    // A chain: every link down to the leaf is scored.
    phys_free_shape_tree(bt->shape_tree);
    bt->shape_tree = make_node(OBB_NODE_PASS, {0, 0, 0}, {2, 2, 2},
                               make_node(OBB_NODE_PASS, {0, 0, 0}, {1, 1, 1}, make_leaf({0, 0, 0}, {1, 1, 1})));
    world->contact_count = 0;
    EXPECT_EQ(phys_walk_chain_vs_sphere_node(world, st->index, bt->index, bt->shape_tree, 0, 1), 1);
    int both_links = world->contact_count;
    world->contact_count = 0;
    phys_sphere_node_vs_box_node(world, bt->index, st->index, bt->shape_tree->child1->child1, 0, 1);
    EXPECT_EQ(both_links, 2 * world->contact_count);
    EXPECT_EQ(phys_walk_chain_vs_sphere_node(world, st->index, bt->index, bt->shape_tree->child1->child1, 0, 0), 0);
}

}  // namespace
