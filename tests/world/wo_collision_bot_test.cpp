// COLLISION_BOT: a character touching the object's real body in the static
// physics world is hurt and the line's action is skipped.
#include <gtest/gtest.h>

#include "physics/physics_body.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_world.h"
#include "tests/world/wo_fixture.h"

namespace {

class CollisionBotTest : public WorldObjectTest {
public:
    void SetUp() override
    {
        WorldObjectTest::SetUp();
        phys_static_world_startup();
    }
    void TearDown() override
    {
        phys_free_shape_tree(tree);
        wo_bodies[0].shape_tree = nullptr;
        phys_static_world_shutdown();
        WorldObjectTest::TearDown();
    }
    // A one-unit box whose body is a one-leaf box tree, kept as a sphere
    // between calls so that the restore is visible.
    int32_t add_box_object(const char *text)
    {
        const int32_t i = add_object(text, {0, 0, 0});
        ObbBuildContext context;
        tree = phys_obb_tree_build(&context, s->second_set[i], 0, 0);
        PhysicsBody *b = &wo_bodies[i];
        phys_body_init(b);
        b->position = {0, 0, 0};
        b->radius = 0.9f;
        b->shape_type = PHYS_SHAPE_SPHERE;
        b->shape_tree = tree;
        phys_body_set_euler(b, 0, 0, 0);
        return i;
    }
    ObbNode *tree = nullptr;
};

TEST_F(CollisionBotTest, TouchingCharacterIsHurtAndTheActionSkipped)
{
    const int32_t i = add_box_object("CASE COLLISION_BOT:SET ENDLEVEL");
    ASSERT_NE(tree, nullptr);
    CharacterInstance *far = add_character({5, 0, 0});
    EXPECT_TRUE(wo_process_tags(nullptr, i, 0));
    EXPECT_EQ(level_end_code, 1);  // nobody touches: the action runs
    EXPECT_EQ(far->self.Vie, 100.0f);

    level_end_code = 0;
    CharacterInstance *close = add_character({0, 1.25f + 0.3f, 0});
    EXPECT_FALSE(wo_process_tags(nullptr, i, 0));
    EXPECT_EQ(level_end_code, 0);
    EXPECT_EQ(close->self.Vie, 90.0f);
    EXPECT_EQ(far->self.Vie, 100.0f);
    EXPECT_EQ(wo_bodies[i].shape_type, PHYS_SHAPE_SPHERE);  // its own shape back
    EXPECT_EQ(physics_world_static.body_count, 0);          // probe and body removed
}

}  // namespace
