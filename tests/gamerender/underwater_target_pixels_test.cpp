// The underwater pass on the real (offscreen) device with its render target:
// only the zones flagged underwater are drawn into render target 2, read back
// from the target; with no such zone the target is only cleared.
#include <gtest/gtest.h>

#include <vector>

#include "gamerender/target_marker.h"
#include "geometry/mesh.h"
#include "render/render_states.h"
#include "scene/scene_record.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "world/camera.h"
#include "world/static_arrays.h"

namespace {

constexpr int SIDE = 64;

class UnderwaterTargetPixels : public GameRenderTest {
  protected:
    LevelBuilder level;
    int32_t water = -1, dry = -1;

    UnderwaterTargetPixels() { size = SIDE; }
    void before_device() override { r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(2)); }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        if (!s->targets_on)
            GTEST_SKIP() << "no render targets on this device";
        // The eye looks along +z at two squares side by side: an orange one
        // in a zone under water on the left, a blue one in a dry zone on the
        // right.
        camera_position[0] = 0, camera_position[1] = 0, camera_position[2] = -5;
        view_target[0] = view_target[1] = view_target[2] = 0;
        water = square_zone(-1.2f, {1.0f, 0.5f, 0.0f});
        dry = square_zone(1.2f, {0.0f, 0.3f, 1.0f});
        scene.first_set[water]->class_id = 1;
    }
    void TearDown() override {
        for (int32_t j = 0; j < scene.first_count; j++)
            scene.first_robj[j] = nullptr;
        level.clear();
        GameRenderTest::TearDown();
    }
    // A zone holding a unit square at x, in one colour.
    int32_t square_zone(float x, Vec3 colour) {
        const int32_t j = level.box_zone({x - 1, -1, -0.1f}, {x + 1, 1, 0.1f}, 0);
        mat4_identity(&scene.first_set[j]->world_matrix);
        mat4_translate(&scene.first_set[j]->world_matrix, x, 0, 0);
        // The loader's underwater flag: 0 unless the zone's name says so.
        scene.first_set[j]->class_id = 0;
        // Turned to face the eye under the pass's clockwise culling.
        Mesh *square = quad(0.8f);
        mesh_flip_faces(square);
        for (int32_t v = 0; v < square->vertex_count; v++) {
            float *c = square->vertices[v].colour;
            c[0] = colour.x, c[1] = colour.y, c[2] = colour.z, c[3] = 1.0f;
        }
        scene.first_robj[j] = plain(square, ROBJ_COLOUR);
        return j;
    }
    struct Count {
        int orange_left = 0, orange_right = 0, blue = 0, black = 0, total = 0;
    };
    // Render target 2 after the pass (the pass leaves it selected).
    Count underwater_picture() {
        s->device->BeginScene();
        draw_underwater_target();
        s->device->EndScene();
        IDirect3DSurface9 *current = nullptr;
        s->device->GetRenderTarget(0, &current);
        EXPECT_EQ(current, s->target_surfaces[2]) << "the pass leaves render target 2 selected";
        if (current)
            current->Release();
        Count n;
        const std::vector<uint32_t> pixels = read_target();
        const size_t side = (size_t)s->target_sizes[2];
        EXPECT_EQ(pixels.size(), side * side);
        n.total = (int)pixels.size();
        for (size_t i = 0; i < pixels.size(); i++) {
            const int r = (pixels[i] >> 16) & 0xFF, g = (pixels[i] >> 8) & 0xFF, b = pixels[i] & 0xFF;
            const bool left = i % side < side / 2;
            if (r > 200 && g > 90 && b < 40)
                (left ? n.orange_left : n.orange_right)++;
            else if (b > 200 && r < 40)
                n.blue++;
            else if (r + g + b == 0)
                n.black++;
        }
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
        return n;
    }
};

TEST_F(UnderwaterTargetPixels, OnlyUnderwaterZonesReachTheTarget) {
    const Count both = underwater_picture();
    EXPECT_GT(both.orange_left, 100) << "the underwater square";
    EXPECT_EQ(both.orange_right, 0);
    EXPECT_EQ(both.blue, 0) << "the dry square stays out";

    // No zone under water: the target is cleared and nothing is drawn.
    scene.first_set[water]->class_id = 0;
    const Count none = underwater_picture();
    EXPECT_EQ(none.orange_left + none.orange_right + none.blue, 0);
    EXPECT_EQ(none.black, none.total);
}

}  // namespace
