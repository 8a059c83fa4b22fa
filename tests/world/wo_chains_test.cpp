// Chains (the bone grid, the binding of vertices, the six bone boxes) and the
// link records of SLINK and DLINK lines, including the lines refused.
#include <gtest/gtest.h>

#include <vector>

#include "tests/world/wo_fixture.h"
#include "world/wo_chains.h"

namespace {

// Checks how wo_setup_chains_and_links turns an object's tag text into bones and link records. A
// test gives an object its text, runs the setup on it, then reads the mesh, the six objects
// appended behind it, their entries in wo_bodies and the scene's link list. three_points builds an
// object of known size, so that bone places and weights can be worked out by hand. Links stay in
// the list until released, so a test that counts them for several objects must release them in
// between.
class ChainsTest : public WorldObjectTest {
protected:
    void TearDown() override
    {
        wo_release_links();
        WorldObjectTest::TearDown();
    }
    // Object with three vertices: the corners (0, 0, 0) and (3, 2, 0.1) and
    // the middle point (1.5, 1, 0.05), so that width 3, height 2, depth 0.1.
    int32_t three_points(const char *text)
    {
        const int32_t i = add_object(nullptr);
        Mesh *m = s->second_set[i];
        // One triangle replaces the box from add_object. The tag text goes with the arrays, so it
        // is set only after this, as a heap copy that the mesh can free.
        mesh_free_arrays(m);
        mesh_alloc(m, 3, 1);
        m->vertices[0].pos = {0, 0, 0};
        m->vertices[1].pos = {3, 2, 0.1f};
        m->vertices[2].pos = {1.5f, 1, 0.05f};
        m->faces[0].v[0] = 0, m->faces[0].v[1] = 1, m->faces[0].v[2] = 2;
        m->position = {0, 0, 0};
        m->tag_text = strdup(text);
        mesh_apply_own_transform(m);
        return i;
    }
    std::vector<WoLink> links() const
    {
        std::vector<WoLink> out;
        for (ListNode<WoLink> *n = s->object_links.first; n; n = n->next) out.push_back(n->value);
        return out;
    }
};

TEST_F(ChainsTest, AWindChainBindsItsVerticesToTheBoneGrid)
{
    const int32_t o = three_points("INIT:WIND");
    wo_setup_chains_and_links(o);
    const Mesh *m = s->second_set[o];
    ASSERT_EQ(m->scene_index, o + 1);
    ASSERT_EQ(s->second_count, o + 7);
    EXPECT_EQ(m->kind, WO_KIND_CHAIN);

    // Read as four times a bone's number, 0, 4, 16, 12 are bones 0, 1, 4 and 3, a square in the
    // grid of three columns. Vertex 1 lies beyond the last column and row, so its four entries are
    // all bone 5 and its weights, which still add up to 1, fall on that one bone.
    const struct {
        int32_t vertex;
        uint8_t bones[4];
        float weights[4];
    } cases[] = {
        {0, {0, 4, 16, 12}, {1, 0, 0, 0}},                  // the corner at min x, min y
        {2, {16, 20, 20, 16}, {1, 0, 0, 0}},                // v exactly 1.0: rigid, upper row
        {1, {20, 20, 20, 20}, {0.0675445f, 0.4324555f, 0.2921507f, 0.2078493f}},  // u 2.9, v 1.9: blended
    };
    for (const auto &c : cases) {
        const MeshVertex &v = m->vertices[c.vertex];
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(v.bones[k], c.bones[k]) << c.vertex << " bone " << k;
            EXPECT_NEAR(v.weights[k], c.weights[k], 1e-5f) << c.vertex << " weight " << k;
        }
    }

    // Bones: the row near the pinned top edge first, three columns each.
    const float xs[3] = {0.5f, 1.5f, 2.5f}, ys[2] = {0.5f, 1.5f};
    // Column k % 3, row k / 3: bone 4 sits at x 1.5, y 1.5, the middle of its grid cell.
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t b = o + 1 + k;
        const Mesh *bone = s->second_set[b];
        EXPECT_NEAR(bone->position.x, xs[k % 3], 1e-5f) << k;
        EXPECT_NEAR(bone->position.y, ys[k / 3], 1e-5f) << k;
        // The owner is stored as its index plus one, negated, so that even object 0 gives a
        // negative value.
        EXPECT_EQ(bone->link, -(o + 1));
        EXPECT_EQ(bone->scene_index, -1);
        EXPECT_EQ(wo_bodies[b].accumulate_impulse, 1);  // the wind byte
        EXPECT_EQ(wo_bodies[b].world_collision, 0);
        EXPECT_EQ(wo_bodies[b].at_rest, 1);
        EXPECT_FLOAT_EQ(wo_bodies[b].position.x, bone->position.x);
    }
    const std::vector<WoLink> l = links();
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].kind, 3);
    EXPECT_EQ(l[0].owner, o);
    // The three points lie over the bone columns on the top edge, y 0: middle, left, right.
    EXPECT_NEAR(l[0].a[0], 1.5f, 1e-5f);
    EXPECT_NEAR(l[0].b[0], 0.5f, 1e-5f);
    EXPECT_NEAR(l[0].c[0], 2.5f, 1e-5f);
    EXPECT_EQ(l[0].a[1], 0.0f);
}

TEST_F(ChainsTest, ADynamicChainWithASlinkGetsItsChainAndAPin)
{
    const int32_t o = three_points("INIT:DYNAMIC\nINIT:SLINK(0 1)");
    wo_setup_chains_and_links(o);
    EXPECT_EQ(s->second_set[o]->kind, WO_KIND_CHAIN + WO_DYNAMIC_CHAIN);
    EXPECT_EQ(wo_bodies[o + 1].world_collision, 1);
    EXPECT_EQ(wo_bodies[o + 1].accumulate_impulse, 0);
    const std::vector<WoLink> l = links();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].kind, 3);
    EXPECT_EQ(l[1].kind, 0);
    EXPECT_NEAR(l[1].a[0], 1.5f, 1e-5f);  // the mean of vertices 0 and 1
    EXPECT_NEAR(l[1].a[1], 1.0f, 1e-5f);
    EXPECT_EQ(s->second_set[o]->light_flags, 1);
}

TEST_F(ChainsTest, DlinkLinesGiveOneLinkByTheirCount)
{
    const int32_t other = add_object(nullptr);
    // The number in brackets goes through wo_index_map, so 7 means this object, whatever its slot.
    wo_index_map[7] = other;
    const struct {
        const char *text;
        int32_t kind;
    } cases[] = {
        {"INIT:DLINK[7](0)", 1},
        {"INIT:DLINK[7](0)\nINIT:DLINK[7](1)", 2},
        {"INIT:DLINK[7](0)\nINIT:DLINK[7](1)\nINIT:DLINK[7](2)", 1},
    };
    for (const auto &c : cases) {
        wo_release_links();
        const int32_t o = three_points(c.text);
        wo_setup_chains_and_links(o);
        const std::vector<WoLink> l = links();
        ASSERT_EQ(l.size(), 1u) << c.text;
        EXPECT_EQ(l[0].kind, c.kind) << c.text;
        EXPECT_EQ(l[0].first, o);
        EXPECT_EQ(l[0].second, other);
        EXPECT_EQ(l[0].a[0], 0.0f);  // the first line's point: vertex 0
        if (c.kind == 2) {
            EXPECT_EQ(l[0].b[0], 3.0f);
        }
    }
}

TEST_F(ChainsTest, BadLinesAndDegenerateChainsAreSkipped)
{
    wo_index_map[7] = 999;  // names no object
    // With three vertices, 3 is one past the last index. DLINK[0]() names a real object but no
    // vertex, and the last text has a valid vertex but stands under CASE.
    const char *texts[] = {"INIT:SLINK()",      "INIT:SLINK(3)",        "INIT:SLINK(-1)",   "INIT:DLINK[7](0)",
                           "INIT:DLINK[5000](0)", "INIT:DLINK[x](0)",   "INIT:DLINK[0]()",  "CASE:SLINK(0)"};
    for (const char *text : texts) {
        const int32_t o = three_points(text);
        wo_setup_chains_and_links(o);
        EXPECT_EQ(s->object_links.count, 0) << text;
    }
    // A flat object (no depth) makes no chain; neither does one without vertices.
    const int32_t flat = add_object("INIT:WIND");
    Mesh *m = s->second_set[flat];
    for (int32_t v = 0; v < m->vertex_count; ++v) m->vertices[v].pos.z = 0.0f;
    const int32_t count = s->second_count;
    wo_setup_chains_and_links(flat);
    const int32_t empty = add_object("INIT:DYNAMIC");
    mesh_free_arrays(s->second_set[empty]);
    s->second_set[empty]->tag_text = strdup("INIT:DYNAMIC");
    wo_setup_chains_and_links(empty);
    // Only the object without vertices was added since the count was taken; a chain would add six
    // more.
    EXPECT_EQ(s->second_count, count + 1);
    EXPECT_EQ(s->object_links.count, 0);
    EXPECT_EQ(s->second_set[flat]->scene_index, 0);
}

TEST_F(ChainsTest, AChainNeedsSixFreeSlots)
{
    const int32_t o = three_points("INIT:WIND");
    const int32_t count = s->second_count;
    // Five free slots, one short of the six bones. The count is only pretended and put back below;
    // the checks are EXPECT, so that a failed one still reaches that line.
    s->second_count = SCENE_MAX_OBJECTS - 5;
    wo_setup_chains_and_links(o);
    EXPECT_EQ(s->second_count, SCENE_MAX_OBJECTS - 5);
    EXPECT_EQ(s->second_set[o]->scene_index, 0);
    EXPECT_EQ(s->object_links.count, 0);
    s->second_count = count;
}

}  // namespace
