// One frame with an object of each kind, drawn through r3d_draw_object and
// written as a PNG for a person to look at: a textured cube by fixed
// function, a lightmapped bump-mapped quad, an environment-mapped cube, and a
// box over the ground with the stencil shadow of its volume. The checks are
// coarse on purpose: each object shows, and the shadow is darker than the lit
// ground beside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "draw_fixture.h"

namespace {

// 0xRRGGBB channel sum, a rough brightness.
int brightness(uint32_t rgb) { return (int)((rgb >> 16) & 0xFF) + (int)((rgb >> 8) & 0xFF) + (int)(rgb & 0xFF); }

// The engine's up is -Y: negative y is above the ground plane y = 0.
const Vec3 k_eye = {0.0f, -3.2f, -7.5f}, k_look_at = {0.0f, -1.6f, 0.0f};
const Vec3 k_cube = {-2.4f, -3.6f, 0.5f}, k_bump = {2.4f, -3.6f, 0.5f}, k_mirror = {-2.4f, -1.0f, 0.0f};
const Vec3 k_box = {2.2f, -0.6f, -0.5f}, k_light = {6.0f, -3.0f, -1.5f};
const float k_box_half = 0.6f;

constexpr uint32_t k_clear = 0x203040;
constexpr uint32_t k_ground = 0xFF90A070, k_box_colour = 0xFFD0C8B0;  // 0xAARRGGBB

class DrawDemoTest : public DrawTest {
  protected:
    DrawDemoTest() { size = 160; }

    struct Spot {
        int x, y;
    };
    // The pixel a world point lands on.
    Spot screen_of(Vec3 p) {
        D3DXMATRIX view, projection, both;
        s->device->GetTransform(D3DTS_VIEW, &view);
        s->device->GetTransform(D3DTS_PROJECTION, &projection);
        D3DXMatrixMultiply(&both, &view, &projection);
        const float in[4] = {p.x, p.y, p.z, 1.0f};
        float out[4] = {};
        for (int j = 0; j < 4; j++)
            for (int i = 0; i < 4; i++)
                out[j] += in[i] * both.m[i][j];
        return {(int)std::lround((out[0] / out[3] + 1.0f) * 0.5f * size),
                (int)std::lround((1.0f - out[1] / out[3]) * 0.5f * size)};
    }
    uint32_t at(const std::vector<uint32_t> &picture, Spot p) {
        if (p.x < 0 || p.y < 0 || p.x >= size || p.y >= size)
            return 0xDEADBEEF;
        return picture[(size_t)(p.y * size + p.x)];
    }
    // Whether some pixel within `radius` of p passes the test.
    template <class Test> bool around(const std::vector<uint32_t> &picture, Spot p, int radius, Test test) {
        for (int y = p.y - radius; y <= p.y + radius; y++)
            for (int x = p.x - radius; x <= p.x + radius; x++)
                if (at(picture, {x, y}) != 0xDEADBEEF && test(at(picture, {x, y})))
                    return true;
        return false;
    }
    // World transform: rotated by Euler angles (degrees), then moved to `at`.
    void place_turned(Vec3 at, float ax, float ay) {
        Matrix4 world;
        mat4_identity(&world);
        mat4_rotate_euler_deg(&world, ax, ay, 0.0f);
        mat4_translate(&world, at.x, at.y, at.z);
        r3d_set_world_matrix(s, world.m);
    }

    // A cube whose sides are shaded apart, so its shape shows without lights.
    Mesh *shaded_cube() {
        Mesh *m = cube();
        const float shade[6] = {1.0f, 0.55f, 0.85f, 0.7f, 0.45f, 0.95f};
        for (int32_t i = 0; i < m->vertex_count; i++)
            for (int c = 0; c < 3; c++)
                m->vertices[i].colour[c] = shade[(i / 4) % 6];
        return m;
    }

    Mesh *sphere(float radius) {
        Mesh *m = mesh_new();
        meshgen_sphere(m, radius, 16);
        meshes.push_back(m);
        return m;
    }

    // An 8 x 8 checker of two 0xAABBGGRR colours in 2 x 2 cells.
    static std::vector<uint8_t> checker(uint32_t a, uint32_t b) {
        std::vector<uint8_t> pixels(8 * 8 * 4);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint32_t c = ((x / 2 + y / 2) & 1) ? b : a;
                for (int k = 0; k < 4; k++)
                    pixels[(y * 8 + x) * 4 + k] = (uint8_t)(c >> (8 * k));
            }
        return pixels;
    }
    // Normals tilted up and down in bands two texels high, as ridges.
    static std::vector<uint8_t> ridges() {
        std::vector<uint8_t> pixels(8 * 8 * 4);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                uint8_t *p = &pixels[(y * 8 + x) * 4];
                p[0] = 128;
                p[1] = (y / 2) & 1 ? 51 : 204;
                p[2] = 229;
                p[3] = 255;
            }
        return pixels;
    }
};

TEST_F(DrawDemoTest, EveryKindInOneFrame) {
    camera(k_eye, k_look_at);
    use_lightmap_slots();
    r3d_set_option(s, R3D_OPT_LIGHTMAP_MULTITEXTURE, 0);  // with "b" 0: effect L1 by the device's best technique
    r3d_set_option(s, R3D_OPT_LIGHTMAP_LIGHTS, 0);
    r3d_set_option(s, R3D_OPT_EFFECT_AMBIENT, 1);  // environment map B, lit by the two nearest lights
    r3d_set_option(s, R3D_OPT_SHADOW_METHOD, 0);  // z-pass volumes
    r3d_light_define_point(s, 0, k_light.x, k_light.y, k_light.z, 1.0f, 1.0f, 1.0f, 0.0f, 1000.0f);
    r3d_light_define_point(s, 1, -6.0f, -4.0f, -6.0f, 0.6f, 0.6f, 0.6f, 0.0f, 1000.0f);
    r3d_light_enable(s, 0);
    r3d_light_enable(s, 1);
    r3d_set_ambient(s, 0.15f, 0.15f, 0.2f);

    // Red and white checks; an orange wall with ridges under a half-bright
    // page, lit 45 degrees off its normal; a map of four coloured quarters
    // reflected in a steel-blue ball.
    texture(1, 8, 8, checker(0xFF2020D0u, 0xFFF0F0F0u).data());
    lightmap_textures(0xFF3090E0u, 0xFF808080u, 0xFFFF8080u, 0xFFDADA80u);
    texture(LIGHTMAP_TEXTURE + BUMP_BASE, 8, 8, ridges().data());
    const Rgb quarter[2][2] = {{{0xC0, 0x10, 0x10}, {0x10, 0xB0, 0x10}}, {{0x10, 0x30, 0xD0}, {0xB0, 0xA0, 0x10}}};
    texture(2, 4, 4, quarter_texture(quarter).data());
    texture(3, 0xFF604020u);

    RenderObject *textured = plain(shaded_cube(), ROBJ_COLOUR | ROBJ_UV0);
    RenderObject *bumped = lightmap_quad(false);
    RenderObject *mirror = plain(sphere(1.1f), KIND5_ENVIRONMENT);
    RenderObject *shadow = volume(2.0f * k_box_half);

    begin(k_clear);
    place_turned(k_cube, 25.0f, 35.0f);
    r3d_bind_texture(s, 1);
    EXPECT_EQ(draw(textured), D3D_OK);
    place(k_bump.x, k_bump.y, k_bump.z);
    EXPECT_EQ(draw(bumped), D3D_OK);
    place(k_mirror.x, k_mirror.y, k_mirror.z);
    const float centre[3] = {k_mirror.x - 1.0f, k_mirror.y - 1.0f, k_mirror.z - 2.0f};
    environment_setup(mirror, centre, 2, 3);
    EXPECT_EQ(draw(mirror), D3D_OK);
    Receivers scene{k_box, k_box_half, k_box_colour, k_ground, {1.5f, 0.0f, 0.0f}, 2.5f, true};
    draw_receivers(scene);
    place(k_box.x, k_box.y, k_box.z);
    EXPECT_EQ(draw(shadow), D3D_OK);
    darken_stencilled(0.6f);
    end();
    std::vector<uint32_t> picture = read_target();
    // Written where the test runs (the build tree, which git ignores), so
    // that it outlives the run for a person to look at.
    char cwd[4096];
    const std::string path = std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") + "/draw_demo.png";
    EXPECT_TRUE(save_png(path));
    std::cout << "demo picture: " << path << "\n";
    RecordProperty("picture", path);
    ASSERT_EQ(picture.size(), (size_t)(size * size));

    // Every object covers its centre, each in its own colours.
    const uint32_t cube_centre = at(picture, screen_of(k_cube)), bump_centre = at(picture, screen_of(k_bump)),
                   mirror_centre = at(picture, screen_of(k_mirror)), box_centre = at(picture, screen_of(k_box));
    for (uint32_t c : {cube_centre, bump_centre, mirror_centre, box_centre})
        EXPECT_NE(c, k_clear) << std::hex << c;
    EXPECT_TRUE(around(picture, screen_of(k_cube), 6, [](uint32_t c) { return (c >> 16 & 0xFF) > 2 * (c & 0xFF); }))
        << "no red check";
    EXPECT_TRUE(around(picture, screen_of(k_cube), 6, [](uint32_t c) { return brightness(c) > 450; }))
        << "no white check";
    EXPECT_GT(bump_centre >> 16 & 0xFF, 2 * (bump_centre & 0xFF)) << std::hex << bump_centre;  // orange
    EXPECT_GT(brightness(mirror_centre), brightness(k_clear) + 60) << std::hex << mirror_centre;

    // The shadow falls where the ray from the light through the box's centre
    // meets the ground, beside the box; the ground in front of the box on
    // the light's side is lit and keeps its colour.
    const float t = k_light.y / (k_light.y - k_box.y);
    const Vec3 shade = {k_light.x + t * (k_box.x - k_light.x), 0.0f, k_light.z + t * (k_box.z - k_light.z)};
    const Vec3 sunny = {k_box.x + 1.1f, 0.0f, k_box.z - 1.3f};
    const uint32_t shadowed = at(picture, screen_of(shade)), lit = at(picture, screen_of(sunny));
    EXPECT_RGB(lit, k_ground & 0xFFFFFF);
    EXPECT_LT(brightness(shadowed), brightness(lit) * 6 / 10) << std::hex << shadowed << " vs " << lit;
    EXPECT_GT(brightness(shadowed), 0) << "darkened, not blacked out";
}

}  // namespace
