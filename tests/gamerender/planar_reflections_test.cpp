// Planar reflections: the zones chosen for a plane group (distance to the
// quarter-height point, strictly in front, kinds 0 and 1, far to near), the
// neighbourhood of a group, the set-up made once per call, and on the
// offscreen device a square above the floor plane seen mirrored below it.
#include "gamerender/planar_reflections.h"
#include "world/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "gamerender/draw_globals.h"
#include "gamerender/screens.h"
#include "gamerender/visibility.h"
#include "scene/scene_record.h"
#include "tests/gamerender/level_builder.h"
#include "tests/gamerender/render_recorder.h"
#include "world/level_state.h"
#include "world/particles.h"

namespace {

class ClearCountingDevice : public RecordingDevice {
  public:
    int clears = 0;
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override {
        clears++;
        return RecordingDevice::Clear(count, rects, flags, colour, z, stencil);
    }
};

class PlanarReflectionTest : public GameRenderTest {
  protected:
    LevelBuilder level;
    ClearCountingDevice counting;

    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        look({0, -1, -6}, {0, 0, 0});
        draw_switch_light_particles = 0;
    }
    void TearDown() override {
        s->device = counting.real ? counting.real : s->device;
        for (int32_t k = 0; k < scene.first_count; k++)
            scene.first_robj[k] = nullptr;
        draw_clear_plane_groups();
        level.clear();
        draw_switch_light_particles = 1;
        GameRenderTest::TearDown();
    }
    void look(Vec3 eye, Vec3 target) {
        camera(eye, target);
        camera_position[0] = eye.x, camera_position[1] = eye.y, camera_position[2] = eye.z;
        view_target[0] = target.x, view_target[1] = target.y, view_target[2] = target.z;
        mat4_look_along(&screen_view_matrix, eye, {target.x - eye.x, target.y - eye.y, target.z - eye.z});
    }
    // A zone with its box, position at the box centre, kind and visible mark.
    int32_t zone(Vec3 min, Vec3 max, int32_t kind, int32_t mark = 1) {
        const int32_t z = level.box_zone(min, max, kind);
        scene.first_set[z]->mark = mark;
        mat4_identity(&scene.first_set[z]->world_matrix);
        return z;
    }
    // Plane group g of the floor y = y0 seen from above (up is -Y), over the zones.
    int32_t floor_group(float y0, std::vector<int32_t> zones, float scale = 1.0f) {
        const int32_t g = plane_group_count++;
        PlaneGroup &group = plane_groups[g];
        group.normal[0] = 0, group.normal[1] = -scale, group.normal[2] = 0;
        group.d = y0 * scale;
        for (int32_t z : zones) {
            intlist_append(&group.zones, z);
            float *p = scene.first_set[z]->planes[0];
            p[0] = 0, p[1] = -scale, p[2] = 0, p[3] = y0 * scale;
        }
        return g;
    }
    std::vector<int32_t> listed(int32_t g) {
        std::vector<int32_t> out((size_t)scene.first_count + 1);
        out.resize((size_t)reflection_zone_list(g, out.data(), (int32_t)out.size()));
        return out;
    }
};

TEST_F(PlanarReflectionTest, ReflectionMatrixMirrorsPointsInThePlane) {
    const float plane[4] = {0.6f, 0.0f, 0.8f, -2.0f};
    const Matrix4 r = reflection_matrix(plane);
    const Vec3 points[] = {{1, 2, 3}, {-4, 0.5f, 7}, {0, 0, 0}};
    for (const Vec3 &p : points) {
        const float side = plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3];
        const Vec3 want = {p.x - 2 * side * plane[0], p.y - 2 * side * plane[1], p.z - 2 * side * plane[2]};
        const Vec3 got = mesh_transform_point(r, p);
        EXPECT_NEAR(got.x, want.x, 1e-5f);
        EXPECT_NEAR(got.y, want.y, 1e-5f);
        EXPECT_NEAR(got.z, want.z, 1e-5f);
    }
}

TEST_F(PlanarReflectionTest, ZonesChosenForTheMirror) {
    // Camera at (0, -1, -6); floor y = 0. The test point is a quarter of the
    // height below the box top: y = (3 max + min) / 4.
    const int32_t near_room = zone({-1, -4, -1}, {1, 0, 1}, 0);        // q (0, -1, 0): 6 away
    const int32_t far_room = zone({-1, -4, 5.5f}, {1, 0, 7.5f}, 0);    // q (0, -1, 6.5): 12.5 away
    const int32_t beyond = zone({-1, -4, 6.0f}, {1, 0, 8.0f}, 0);      // q (0, -1, 7): exactly 13 away
    const int32_t collidable = zone({2, -4, -1}, {4, 0, 1}, 1);        // kind 1 is reflected too
    const int32_t open = zone({-4, -4, -1}, {-2, 0, 1}, 2);            // open zones never are
    const int32_t behind = zone({-1, -2, 2}, {1, 2, 4}, 0);            // q y 1: below the floor
    const int32_t hidden = zone({-1, -4, 2}, {1, 0, 4}, 0, 0);         // not in view
    const int32_t flat = zone({-6, 0, 2}, {-4, 0, 4}, 0);              // q y 0: in the plane
    const int32_t g = floor_group(0, {});
    for (int32_t k = 0; k < scene.first_count; k++)
        scene.first_set[k]->pass_mark = 1;
    const std::vector<int32_t> got = listed(g);
    EXPECT_EQ(got, (std::vector<int32_t>{far_room, collidable, near_room})) << "far to near";
    for (int32_t k = 0; k < scene.first_count; k++) {
        const bool in = std::find(got.begin(), got.end(), k) != got.end();
        EXPECT_EQ(scene.first_set[k]->depth, in ? 1 : 0) << "frame mark of " << k;
    }
    (void)beyond, (void)open, (void)behind, (void)hidden, (void)flat;

    // Without its pass mark a zone is not reflected.
    scene.first_set[near_room]->pass_mark = 0;
    EXPECT_EQ(listed(g), (std::vector<int32_t>{far_room, collidable}));
}

TEST_F(PlanarReflectionTest, GroupNeighbourhoodAndSetUpOncePerCall) {
    const int32_t mirror = zone({-5, -1, -5}, {5, 1, 5}, 0, 1);
    const int32_t inside = zone({-1, -1.8f, -1}, {1, -0.2f, 1}, 0, 1);  // centre inside the mirror's box
    const int32_t outside = zone({20, -3, -1}, {22, -0.5f, 1}, 0, 1);  // centre elsewhere
    const int32_t mirror2 = zone({-5, -1, 10}, {5, 1, 20}, 0, 1);
    floor_group(0, {mirror}, 2.0f);  // not unit: normalised in place
    floor_group(0, {mirror2});
    counting.real = s->device;
    counting.textures = s->textures;
    s->device = &counting;
    draw_planar_reflections(64);
    s->device = counting.real;
    EXPECT_EQ(counting.clears, 1) << "one clear however many groups are seen";
    EXPECT_NEAR(plane_groups[0].normal[1], -1.0f, 1e-6f);
    EXPECT_NEAR(scene.first_set[mirror]->planes[0][1], -1.0f, 1e-6f);
    // The pass marks of the last group: its zone and what its box holds.
    EXPECT_EQ(scene.first_set[mirror2]->pass_mark, 1);
    EXPECT_EQ(scene.first_set[outside]->pass_mark, 0);
    EXPECT_EQ(scene.first_set[inside]->pass_mark, 0);

    // With the first group alone, the zone inside its box is reflected.
    plane_group_count = 1;
    draw_planar_reflections(64);
    EXPECT_EQ(scene.first_set[inside]->pass_mark, 1);
    EXPECT_EQ(scene.first_set[inside]->depth, 1);
    EXPECT_EQ(scene.first_set[outside]->depth, 0);

    // No grouped zone in view: nothing beyond the set-up, no clear.
    scene.first_set[mirror]->mark = 0;
    counting.clears = 0;
    s->device = &counting;
    draw_planar_reflections(64);
    s->device = counting.real;
    EXPECT_EQ(counting.clears, 0);
}

TEST_F(PlanarReflectionTest, LightParticlesReflectedOnlyWithTheirSwitch) {
    const int32_t mirror = zone({-5, -3, -5}, {5, 1, 5}, 0, 1);
    floor_group(0, {mirror});
    s->light_count = 1;
    r3d_light_define_point(s, 0, 0, -1, 0, 1, 1, 1, 1.0f, 5.0f);
    scene.light_volumes[0].zone = mirror;
    ParticleSystem system;
    ASSERT_TRUE(particle_system_init(&system, 4, s));
    Particle &p = system.items[system.count++];
    p = Particle{};
    p.kind = PARTICLE_EFFECT;
    p.texture_key = 1023;
    p.position[1] = -1.0f;
    p.size = p.start_size = 1.0f;
    p.colour[0] = p.colour[1] = p.colour[2] = 1.0f;
    p.u_orientation = p.v_orientation = 1;
    p.life = 100.0f;
    level_light_systems[0] = &system;
    record();
    draw_planar_reflections(64);
    EXPECT_TRUE(rec.quads.empty()) << "switch off";
    draw_switch_light_particles = 1;
    draw_planar_reflections(64);
    EXPECT_FALSE(rec.quads.empty());
    stop();
    level_light_systems[0] = nullptr;
    scene.light_volumes[0].zone = 0;
    s->light_count = 0;
    particle_system_release(&system);
}

TEST_F(PlanarReflectionTest, SquareAboveTheFloorAppearsMirroredBelowIt) {
    look({0, -0.5f, -6}, {0, 0.5f, 0});
    const int32_t floor_zone = zone({-5, -3, -5}, {5, 1, 5}, 0, 1);
    const int32_t room = zone({-1, -2.5f, -0.1f}, {1, -0.5f, 0.1f}, 0, 1);
    Matrix4 &w = scene.first_set[room]->world_matrix;
    mat4_translate(&w, 0, -1.5f, 0);
    Mesh *square = quad(1.0f);
    for (int32_t v = 0; v < square->vertex_count; v++) {
        float *c = square->vertices[v].colour;
        c[0] = 1.0f, c[1] = 0.5f, c[2] = 0.0f, c[3] = 1.0f;
    }
    scene.first_robj[room] = plain(square, ROBJ_COLOUR);
    floor_group(0, {floor_zone});
    s->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    draw_planar_reflections(64);

    // The camera looks a little down at the floor, whose horizon crosses the
    // middle rows: the square stands above them, its image below.
    const std::vector<uint32_t> pixels = read_target();
    ASSERT_EQ(pixels.size(), 64u * 64u);
    int coloured_below = 0, coloured_above = 0;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            const uint32_t p = pixels[(size_t)y * 64 + (size_t)x];
            if (((p >> 16) & 0xFF) < 200 || ((p >> 8) & 0xFF) < 90 || (p & 0xFF) > 40)
                continue;
            (y >= 32 ? coloured_below : coloured_above)++;
        }
    EXPECT_GT(coloured_below, 100) << "the mirrored square, not culled away";
    EXPECT_EQ(coloured_above, 0) << "the square itself is the main view's";
}

}  // namespace
