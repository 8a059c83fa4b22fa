// One frame drawn headless: a swaying tree, a lightning arc and a texture
// projected onto the ground. The test checks plausible pixels in each part
// and writes the picture (plant_frame.png in the test's working folder) for a
// person to look at.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/app_state.h"
#include "base/png.h"
#include "geometry/face_bsp.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_collider.h"
#include "render/draw_light_projection.h"
#include "render/draw_object.h"
#include "render/mesh_convert.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/plant_draw.h"
#include "scene/texture_slots.h"
#include "tests/scene/plant_fixture.h"

namespace {

struct Rgb {
    int r, g, b;
};

class PlantFrame : public PlantTest {
  protected:
    PlantFrame() { size = 192; }
    void TearDown() override {
        bolt_release();
        bolt_arcs.count = 0;
        if (ground_object) {
            robj_release(ground_object);
            delete ground_object;
        }
        bsp_tree_destroy(&collider.face_tree);
        mesh_destroy(ground_mesh);
        r3d_state_resources_destroy(s);
        PlantTest::TearDown();
    }

    void solid(int32_t slot, uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> pixels(8 * 8 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = r, pixels[i + 1] = g, pixels[i + 2] = b, pixels[i + 3] = 255;
        tex_set_from_pixels(s->textures, slot, 8, 8, pixels.data(), 8, 8, TEX_ALPHA);
    }
    void identity_world() {
        Matrix4 m;
        mat4_identity(&m);
        r3d_set_world_matrix(s, m.m);
    }
    // Screen position of a world point through the kept matrices.
    void to_screen(Vec3 p, int *x, int *y) {
        const Matrix4 *chain[3] = {&s->view, &s->projection, &s->screen};
        float v[4] = {p.x, p.y, p.z, 1.0f};
        for (const Matrix4 *m : chain) {
            float o[4];
            for (int c = 0; c < 4; c++) o[c] = v[0] * m->m[c] + v[1] * m->m[4 + c] + v[2] * m->m[8 + c] + v[3] * m->m[12 + c];
            for (int c = 0; c < 4; c++) v[c] = o[c] / o[3];
        }
        *x = (int)v[0];
        *y = (int)v[1];
    }
    Rgb at(int x, int y) {
        uint32_t v = frame[(size_t)y * size + x];
        return {(int)(v >> 16 & 255), (int)(v >> 8 & 255), (int)(v & 255)};
    }

    Mesh *ground_mesh = nullptr;
    RenderObject *ground_object = nullptr;
    MeshCollider collider;
    std::vector<uint32_t> frame;
};

TEST_F(PlantFrame, TreeArcAndProjectionInOneFrame) {
    enum { BARK = 10, LEAF = 14, GROUND = 6, PICTURE = 7, FLAT_BUMP = 8 };
    solid(BARK, 130, 75, 30);
    solid(FLAT_BUMP, 128, 128, 255);
    solid(LEAF, 40, 170, 40);
    solid(GROUND, 255, 255, 255);
    solid(PICTURE, 230, 30, 30);
    solid(TEX_SLOT_THUNDER, 255, 255, 255);
    solid(TEX_SLOT_GLOW, 255, 255, 255);

    // Camera 12 in front of the scene, a little above the ground (up is -Y).
    const float fov = 60.0f;
    s->focal = (float)s->height / (2.0f * std::tan(fov * 3.14159265f / 360.0f));
    r3d_set_projection(s);
    Vec3 eye = {0.0f, -4.0f, -12.0f}, look = {0.0f, 0.4f, 1.0f};
    vec3_normalize(&look);
    Matrix4 view;
    mat4_look_along(&view, eye, look);
    r3d_set_view_matrix(s, view.m);

    // The tree: swaying form, leaves on level 3.
    PlantParams p = plant_test_params();
    p.top_level = 3;
    p.cluster_level = 3;
    p.size = 3.0f;
    p.leaf_size = 0.45f;
    p.radius_ratio = 0.08f;
    PlantInstance *tree = grow(p, 0, true);
    for (int32_t l = 0; l < PLANT_TEXTURE_LEVELS; l++) {
        tree->textures[l] = l < 3 ? BARK : LEAF;
        tree->bump_textures[l] = FLAT_BUMP;
    }
    tree->sway_angles[2] = 6.0f;

    // The ground: a grey square of side 16 at y = 0, also the projection's receiver.
    ground_mesh = mesh_new();
    meshgen_plane(ground_mesh, 8.0f);
    for (int32_t i = 0; i < ground_mesh->vertex_count; i++)
        for (int c = 0; c < 3; c++) ground_mesh->vertices[i].colour[c] = 0.45f, ground_mesh->vertices[i].colour[3] = 1;
    ground_object = robj_init(new RenderObject());
    robj_set_renderer(ground_object, s);
    robj_from_mesh(ground_object, ROBJ_POSITION | ROBJ_COLOUR | ROBJ_UV_FROM_VERTICES | ROBJ_UV0, ground_mesh);
    phys_collider_init(&collider, ground_mesh);

    crt_srand(3);
    bolt_init();
    // Nearly level, like a bolt between two characters: its ribbon lies flat
    // across the arc, seen from above by the camera.
    const float arc_start[3] = {-5.0f, -1.0f, -6.5f}, arc_end[3] = {-1.5f, -1.6f, -7.5f};
    bolt_add(arc_start, arc_end, 1);

    ASSERT_TRUE(r3d_begin_frame(s));
    r3d_clear(s);
    r3d_set_state(s, R3D_STATE_LIGHTING, 0);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(s, R3D_STATE_CULL, R3D_CULL_NONE);

    identity_world();
    r3d_bind_texture(s, GROUND);
    s->current_object = ground_object;
    r3d_draw_object(s);

    // A red square projected from straight above onto the ground at (4, 0, 2).
    r3d_light_define_point(s, 0, 4.0f, -100.0f, 2.0f, 1, 1, 1, 0, 1000);
    r3d_bind_texture(s, PICTURE);
    r3d_draw_light_projection(0, s, 4.0f, 0.0f, 2.0f, 1.5f, 1.5f, &collider, R3D_PROJECT_FRESH);
    ASSERT_GT(s->projection_object->index_count, 0);

    // The tree at the origin, lit from the camera's side.
    identity_world();
    plant_draw(tree, eye.x, eye.y, eye.z, -5.0f, -10.0f, -10.0f, 0.45f, 0.45f, 0.45f, 0.6f, 0.6f, 0.6f);

    frame_time = 1.0f;
    bolt_draw_all((float)s->width);
    r3d_end_frame(s);
    frame = read_target();
    ASSERT_EQ(frame.size(), (size_t)size * size);

    ImageBuffer image;
    std::vector<uint8_t> rgba((size_t)size * size * 4);
    for (size_t i = 0; i < frame.size(); i++) {
        rgba[4 * i] = (uint8_t)(frame[i] >> 16), rgba[4 * i + 1] = (uint8_t)(frame[i] >> 8);
        rgba[4 * i + 2] = (uint8_t)frame[i], rgba[4 * i + 3] = 255;
    }
    image.pixels = rgba.data();
    image.width = image.height = size;
    EXPECT_TRUE(png_write_rgb("plant_frame.png", &image));

    // The tree: green leaves in its crown, bark-coloured pixels on its trunk.
    int leaves = 0, bark = 0;
    int tx, ty_base, ty_top, ty_crown;
    to_screen({0, 0, 0}, &tx, &ty_base);
    to_screen({0, -1.5f, 0}, &tx, &ty_crown);
    to_screen({0, -4.5f, 0}, &tx, &ty_top);
    for (int y = std::max(ty_top - 10, 0); y < ty_crown; y++)
        for (int x = std::max(tx - 30, 0); x < std::min(tx + 30, size); x++) {
            Rgb c = at(x, y);
            if (c.g > c.r + 30 && c.g > c.b + 30) leaves++;
        }
    for (int y = ty_crown; y < std::min(ty_base + 2, size); y++)
        for (int x = std::max(tx - 8, 0); x < std::min(tx + 8, size); x++) {
            Rgb c = at(x, y);
            if (c.r > 40 && c.g * 10 > c.r * 3 && c.g * 10 < c.r * 8 && c.b * 2 < c.r) bark++;
        }
    EXPECT_GT(leaves, 40) << "leaf pixels in the tree's crown";
    EXPECT_GT(bark, 5) << "bark pixels on the trunk";

    // The arc: bright pixels along its line.
    int bright = 0;
    for (int k = 1; k < 10; k++) {
        float f = (float)k / 10.0f;
        int x, y;
        to_screen({arc_start[0] + f * (arc_end[0] - arc_start[0]), arc_start[1] + f * (arc_end[1] - arc_start[1]),
                   arc_start[2] + f * (arc_end[2] - arc_start[2])},
                  &x, &y);
        // The jagged line strays up to a ninth of its length from the straight one.
        bool found = false;
        for (int dy = -8; dy <= 8 && !found; dy++)
            for (int dx = -8; dx <= 8 && !found; dx++) {
                Rgb c = at(std::min(std::max(x + dx, 0), size - 1), std::min(std::max(y + dy, 0), size - 1));
                found = c.r > 200 && c.g > 200 && c.b > 200;
            }
        bright += found ? 1 : 0;
    }
    EXPECT_GE(bright, 8) << "bright pixels along the arc";

    // The projection: red inside its square, plain ground around it.
    int x, y;
    to_screen({4.0f, 0.0f, 2.0f}, &x, &y);
    Rgb inside = at(x, y);
    EXPECT_GT(inside.r, inside.g + 100) << "the projected picture at the square's centre";
    for (Vec3 q : {Vec3{4.0f, 0.0f, 5.0f}, Vec3{0.5f, 0.0f, 2.0f}, Vec3{7.0f, 0.0f, 2.0f}, Vec3{4.0f, 0.0f, -1.2f}}) {
        to_screen(q, &x, &y);
        Rgb outside = at(x, y);
        EXPECT_LT(std::abs(outside.r - outside.g), 12) << "plain ground at " << q.x << ", " << q.z;
        EXPECT_GT(outside.g, 60);
    }
}

}  // namespace
