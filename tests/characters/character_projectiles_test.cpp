// Death copies: their ageing, removal and the two-sided draw; and the
// direction helpers shared with the scene draw and the world objects.
#include "base/app_state.h"
#include "characters/character_projectiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gamerender/character_draw.h"
#include "geometry/mesh.h"
#include "render/render_object.h"
#include "scene/scene_record.h"
#include "tests/render/mock_effect.h"
#include "tests/render/renderer_fixture.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

constexpr float PI = 3.14159265358979f;

RenderObject *new_object()
{
    // Each test hands its object to char_add_projectile and never deletes it itself.
    auto *o = new RenderObject;
    robj_init(o);
    return o;
}

class DeathCopies : public ::testing::Test {
protected:
    // One unit of frame time per update makes each step known: age grows by 0.05 and y falls by
    // 0.1.
    void SetUp() override { frame_time = 1.0f; }
    void TearDown() override
    {
        // The list is global, so it is emptied here for the next test to start counting from zero.
        char_clear_projectiles();
        frame_time = 1.0f;
    }
};

TEST_F(DeathCopies, CopiesAgeRiseAndGoAfterTwentyFrameTimeUnits)
{
    ASSERT_TRUE(char_add_projectile(1, 2, 3, 90, new_object()));
    // Nineteen steps give an age of 19 x 0.05 = 0.95 and a y of 2 - 19 x 0.1 = 0.1, still short of
    // the limit.
    for (int frame = 0; frame < 19; frame++)
        char_update_projectiles();
    ASSERT_EQ(character_projectile_count, 1);
    EXPECT_NEAR(character_projectiles[0].age, 0.95f, 1e-5f);
    EXPECT_NEAR(character_projectiles[0].y, 2.0f - 1.9f, 1e-5f);  // up is -y
    EXPECT_EQ(character_projectiles[0].x, 1.0f);
    // Twenty float additions of 0.05 need not land exactly on 1.0, so a second update makes sure
    // the limit is passed.
    char_update_projectiles();
    char_update_projectiles();
    EXPECT_EQ(character_projectile_count, 0);
}

TEST_F(DeathCopies, ARemovedCopyLetsTheNextOneAgeInTheSamePass)
{
    // One step takes 0.99 to 1.04, past the limit, and 0.0 to 0.05. Two expiring copies stand side
    // by side ahead of the survivor, so two removals happen before its turn comes.
    const float ages[] = {0.99f, 0.99f, 0.0f, 0.99f};
    for (float age : ages) {
        char_add_projectile(0, 0, 0, 0, new_object());
        character_projectiles[character_projectile_count - 1].age = age;
        // The kind serves as a tag: nonzero on the copies that expire, 0 on the one that must
        // remain.
        character_projectiles[character_projectile_count - 1].kind = static_cast<int32_t>(age * 100);
    }
    char_update_projectiles();
    ASSERT_EQ(character_projectile_count, 1);
    EXPECT_EQ(character_projectiles[0].kind, 0);
    // The survivor must age exactly once: 0 would mean it was skipped, 0.10 that it was visited
    // twice.
    EXPECT_NEAR(character_projectiles[0].age, 0.05f, 1e-6f);
    EXPECT_NEAR(character_projectiles[0].y, -0.1f, 1e-6f);
}

TEST_F(DeathCopies, AFullListDropsTheNewCopy)
{
    for (int32_t i = 0; i < CHAR_MAX_PROJECTILES; i++)
        ASSERT_TRUE(char_add_projectile(static_cast<float>(i), 0, 0, 0, new_object()));
    // The x of -1 matches no stored copy, so the last check would show if this one had replaced
    // the final entry.
    EXPECT_FALSE(char_add_projectile(-1, 0, 0, 0, new_object()));
    EXPECT_EQ(character_projectile_count, CHAR_MAX_PROJECTILES);
    EXPECT_EQ(character_projectiles[CHAR_MAX_PROJECTILES - 1].x, static_cast<float>(CHAR_MAX_PROJECTILES - 1));
}

class DeathCopyDraw : public RendererTest {
protected:
    void TearDown() override
    {
        // The copies hold objects bound to the renderer, so they are released before the base
        // fixture's TearDown runs.
        char_clear_projectiles();
        RendererTest::TearDown();
    }
};

TEST_F(DeathCopyDraw, EachCopyIsDrawnFromBothSidesWithDepthWritesOff)
{
    MockEffect effect({"T"});
    RenderObject *o = new_object();
    robj_set_renderer(o, s);
    o->effect = &effect;
    camera_position[0] = 0, camera_position[1] = 0, camera_position[2] = -10;
    char_add_projectile(0, 0, 0, 45, o);
    // Depth writes start enabled, so a zero read back afterwards can only come from the draw.
    s->device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    char_draw_projectiles();
    // One pass sets these parameters in this order; drawing both sides repeats the whole sequence.
    // Other parameters are filtered out below.
    const std::vector<std::string> once = {"VIEWPROJ", "WORLD", "Camera", "LIGHT", "Color"};
    std::vector<std::string> expected = once;
    expected.insert(expected.end(), once.begin(), once.end());
    std::vector<std::string> seen;
    for (const std::string &name : effect.parameters_set)
        if (name == "VIEWPROJ" || name == "WORLD" || name == "Camera" || name == "LIGHT" || name == "Color")
            seen.push_back(name);
    EXPECT_EQ(seen, expected);
    // Each variable starts at a value its check would reject, so a state that could not be read
    // fails the test.
    DWORD zwrite = 1, zenable = 0, cull = 0;
    s->device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite);
    s->device->GetRenderState(D3DRS_ZENABLE, &zenable);
    s->device->GetRenderState(D3DRS_CULLMODE, &cull);
    EXPECT_EQ(zwrite, 0u);
    EXPECT_NE(zenable, 0u);
    EXPECT_EQ(cull, static_cast<DWORD>(D3DCULL_CCW));
    // The effect lives on this function's stack while the object stays in the list until TearDown,
    // so the link is cut first.
    o->effect = nullptr;
}

TEST(AngleTowards, QuadrantsAndAxes)
{
    struct Case {
        float dx, dz, expected;
    };
    const Case cases[] = {
        {1, 1, PI / 4},       {-1, 1, 3 * PI / 4}, {-1, -1, -3 * PI / 4}, {1, -1, -PI / 4},
        {1, 0, 0},            {0, 2, PI / 2},      {0, -2, -PI / 2},      {-3, 0, PI},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::to_string(k.dx) + ", " + std::to_string(k.dz));
        // The angle runs from +x towards +z, so (0, 2) gives PI / 2. The heights 7 and -40 differ
        // to show that y has no part in it.
        const float a = angle_towards(5, 7, -2, 5 + k.dx, -40, -2 + k.dz);
        EXPECT_NEAR(a, k.expected, 1e-5f);
        EXPECT_TRUE(a >= -PI - 1e-6f && a <= PI + 1e-6f);
    }
}

TEST(BodyPointToLocal, UndoesTheBodyPlacement)
{
    Mesh *m = mesh_new();
    // A count of 1 makes index 0 a real object and leaves index 5, used below, outside the set.
    scene.second_set[0] = m;
    scene.second_count = 1;
    wo_bodies[0].position = {10, -2, 4};
    // A quaternion holds the half angle: for 90 degrees both cos 45 and sin 45 are the square root
    // of 0.5.
    const float h = std::sqrt(0.5f);
    wo_bodies[0].orientation = {h, 0, h, 0};  // a quarter turn about y
    // Place a local point the way a body places it: local x R + position.
    Matrix4 r;
    mat4_identity(&r);
    mat4_rotate_quat(&r, h, 0, h, 0);
    const Vec3 local = {1, 2, 3};
    const float *q = r.m;
    const Vec3 world = {local.x * q[0] + local.y * q[4] + local.z * q[8] + 10,
                        local.x * q[1] + local.y * q[5] + local.z * q[9] - 2,
                        local.x * q[2] + local.y * q[6] + local.z * q[10] + 4};
    ASSERT_GT(std::fabs(world.x - 11), 0.5f);  // the rotation really moved it
    const Vec3 back = body_point_to_local(0, world);
    EXPECT_NEAR(back.x, 1, 1e-5f);
    EXPECT_NEAR(back.y, 2, 1e-5f);
    EXPECT_NEAR(back.z, 3, 1e-5f);
    // With an index beyond the set there is no body to undo, and the z of 3 comes back unchanged.
    const Vec3 outside = body_point_to_local(5, {1, 2, 3});
    EXPECT_EQ(outside.z, 3.0f);
    mesh_destroy(m);
    // The mesh is gone, so the global scene must not keep its pointer; the body returns to the
    // origin with the identity orientation, w first.
    scene.second_set[0] = nullptr;
    scene.second_count = 0;
    wo_bodies[0].position = {0, 0, 0};
    wo_bodies[0].orientation = {1, 0, 0, 0};
}

}  // namespace
