// A character as it will be drawn: a model of two differing frames in a morph
// object drawn headless (llvmpipe) with the shared character effect of slot 1
// at Interpolant 0, 0.5 and 1 covers the pixels that the CPU blend of the
// same frames covers, and comes out lit: neither black nor white.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "characters/character_create.h"
#include "characters/character_model.h"
#include "platform/d3d9_hooks.h"
#include "render/effect_params.h"
#include "render/renderer_services.h"
#include "tests/render/draw_fixture.h"

namespace {

constexpr uint32_t CHAR_MODEL_FORMAT = 0x8008D;
constexpr int32_t TEX_SLOT = 7, BUMP_SLOT = 8;

// A square in the z = 0 plane facing the camera (normal -Z), one morph frame
// per given rectangle (x0, y0, x1, y1), the vertices at frame 0.
Mesh *morph_square(const std::vector<std::array<float, 4>> &frames)
{
    Mesh *m = mesh_new();
    mesh_alloc(m, 4, 2);
    const int32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 2; k++)
        for (int c = 0; c < 3; c++) {
            m->faces[k].v[c] = faces[k][c];
            m->faces[k].uv[2 * c] = uv[faces[k][c]][0];
            m->faces[k].uv[2 * c + 1] = uv[faces[k][c]][1];
        }
    for (size_t f = 0; f < frames.size(); f++) {
        mesh_alloc_frame(m, static_cast<int32_t>(f));
        const auto &r = frames[f];
        const float corner[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
        for (int v = 0; v < 4; v++) {
            float *e = m->frames[f] + MESH_FRAME_FLOATS * v;
            e[0] = corner[v][0], e[1] = corner[v][1], e[2] = 0.0f;
            e[3] = 0.0f, e[4] = 0.0f, e[5] = -1.0f;
        }
    }
    for (int v = 0; v < 4; v++) {
        m->vertices[v].uv[0] = uv[v][0];
        m->vertices[v].uv[1] = uv[v][1];
    }
    char_copy_keyframe_vertices(m, 0);
    mesh_link_faces(m);
    return m;
}

// Each device profile draws with another technique of the effect: Shaders
// (pixel shader 1.4 and up), Dot3 (two passes) or AllCards (one stage).
class CharacterPicture : public DrawTest, public ::testing::WithParamInterface<D3D9CapsProfile> {
protected:
    CharacterPicture() { size = 64; }
    void before_device() override { d3d9_set_caps_profile(GetParam()); }

    void SetUp() override
    {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        r3d_install_services();
        char_create_shared_effects();
        texture(TEX_SLOT, 0xFF808080);   // grey
        texture(BUMP_SLOT, 0xFFFF8080);  // flat normal (0.5, 0.5, 1)
    }
    void TearDown() override
    {
        char_release_shared_effects();
        DrawTest::TearDown();
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
    }

    // The object of the mesh's frames a (stream 0) and b (stream 1), drawn
    // with shared effect 1 at weight w; the picture read back.
    std::vector<uint32_t> picture(Mesh *mesh, int32_t a, int32_t b, float w)
    {
        RenderObject *o = plain(mesh, CHAR_MODEL_FORMAT);
        EXPECT_NE(character_shared_effects[1]->effect, nullptr);
        robj_share_effect(o, character_shared_effects[1]);
        robj_upload_morph_frame(o, 0, mesh, a);
        robj_upload_morph_frame(o, 1, mesh, b);
        o->tween_factor = w;
        robj_effect_set_vector_splat(o, "Interpolant", o->tween_factor);
        robj_effect_set_world(o, "WORLD");
        robj_effect_set_viewproj(o, "VIEWPROJ");
        robj_effect_set_vector3(o, "Ambient", 0.05f, 0.05f, 0.05f);
        robj_effect_set_vector3(o, "Light", 0.0f, 0.0f, -3.0f);
        robj_effect_set_vector3(o, "Color", 0.25f, 0.25f, 0.25f);
        robj_effect_set_vector_splat(o, "Attenuation", 0.1f);
        robj_effect_set_vector3(o, "Light2", 0.5f, 0.5f, -3.0f);
        robj_effect_set_vector3(o, "Color2", 0.25f, 0.25f, 0.25f);
        robj_effect_set_vector_splat(o, "Attenuation2", 0.1f);
        robj_bind_texture(o, "Tex", TEX_SLOT);
        robj_bind_texture(o, "Bump", BUMP_SLOT);
        EXPECT_EQ(draw_frame(o), D3D_OK);
        return read_target();
    }
};

TEST_P(CharacterPicture, TheMorphDrawCoversTheCpuBlendLit)
{
    Mesh *model = morph_square({{-1.5f, -0.5f, 0.0f, 0.5f}, {0.0f, -1.0f, 1.2f, 1.0f}});
    meshes.push_back(model);
    for (float w : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(w);
        const std::vector<uint32_t> gpu = picture(model, 0, 1, w);
        // The reference: the CPU blend in both streams.
        char_blend_keyframes(model, w, 0, 1);
        std::array<float, 4> blended = {model->vertices[0].pos.x, model->vertices[0].pos.y,
                                        model->vertices[2].pos.x, model->vertices[2].pos.y};
        Mesh *reference = morph_square({blended, blended});
        meshes.push_back(reference);
        const std::vector<uint32_t> cpu = picture(reference, 0, 1, 0.5f);
        ASSERT_EQ(gpu.size(), cpu.size());

        int covered = 0, differing = 0;
        double brightness = 0;
        for (size_t i = 0; i < gpu.size(); i++) {
            const bool g = gpu[i] != 0, c = cpu[i] != 0;
            covered += c ? 1 : 0;
            differing += g != c ? 1 : 0;
            if (g)
                brightness += ((gpu[i] >> 16) & 0xFF) + ((gpu[i] >> 8) & 0xFF) + (gpu[i] & 0xFF);
        }
        ASSERT_GT(covered, 40);
        EXPECT_LE(differing, covered / 25 + 4) << "covered " << covered;
        const double mean = brightness / (3.0 * covered);
        EXPECT_GT(mean, 20.0);
        EXPECT_LT(mean, 235.0);
    }
    // The two end frames really differ: frame 1 covers more than frame 0.
    int first = 0, last = 0;
    for (uint32_t p : picture(model, 0, 1, 0.0f))
        first += p != 0;
    for (uint32_t p : picture(model, 0, 1, 1.0f))
        last += p != 0;
    EXPECT_GT(last, first + 20);
}

std::string technique_name(const ::testing::TestParamInfo<D3D9CapsProfile> &info)
{
    switch (info.param) {
    case D3D9CapsProfile::Full:
        return "shaders";
    case D3D9CapsProfile::Dot3:
        return "dot3";
    default:
        return "all_cards";
    }
}

INSTANTIATE_TEST_SUITE_P(Techniques, CharacterPicture,
                         ::testing::Values(D3D9CapsProfile::Full, D3D9CapsProfile::Dot3,
                                           D3D9CapsProfile::SingleTexture),
                         technique_name);

}  // namespace
