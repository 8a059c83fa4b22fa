// Drawing grown plants, observed through the device's states at each draw
// and the parameters the shared effects receive.
#include "scene/plant_draw.h"

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "render/render_object.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "tests/render/mock_effect.h"
#include "tests/scene/plant_fixture.h"

namespace {

// Stands in for a plant effect: keeps the last value of each parameter and,
// at each draw, the alpha states of the device.
class RecordingEffect : public MockEffect {
  public:
    // The device pointer is borrowed: no reference is taken or released, so the device must
    // outlive the recorder.
    explicit RecordingEffect(IDirect3DDevice9 *device) : MockEffect({"T0"}), device_(device) {}

    // A copy of the device states taken at one Begin, since later levels change them.
    struct Draw {
        DWORD alpha_test, alpha_ref, alpha_func, blend, source, destination;
        IDirect3DBaseTexture9 *tex;
    };

    // Stores the 16 floats row by row, so the translation is at indices 12 to 14. A later call
    // with the same name replaces the value, so after a draw only the last level's matrix remains.
    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *m) override {
        std::vector<float> &out = matrices[name];
        out.assign(&m->m[0][0], &m->m[0][0] + 16);
        return MockEffect::SetMatrix(name, m);
    }
    // The handle is read as a C string to form the map key, which works only because parameters
    // are set by name.
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        vectors[name] = *v;
        return MockEffect::SetVector(name, v);
    }
    // Keeps the bare pointer without a reference; the tests only compare it.
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *t) override {
        textures[name] = t;
        return MockEffect::SetTexture(name, t);
    }
    // The states are read from the device here because a level's states and texture are already
    // set when its effect begins. One entry is added per Begin, so the number of entries is the
    // number of levels drawn. A texture that was never set is recorded as null.
    HRESULT Begin(UINT *passes, DWORD flags) override {
        Draw d = {};
        device_->GetRenderState(D3DRS_ALPHATESTENABLE, &d.alpha_test);
        device_->GetRenderState(D3DRS_ALPHAREF, &d.alpha_ref);
        device_->GetRenderState(D3DRS_ALPHAFUNC, &d.alpha_func);
        device_->GetRenderState(D3DRS_ALPHABLENDENABLE, &d.blend);
        device_->GetRenderState(D3DRS_SRCBLEND, &d.source);
        device_->GetRenderState(D3DRS_DESTBLEND, &d.destination);
        d.tex = textures["Tex"];
        draws.push_back(d);
        return MockEffect::Begin(passes, flags);
    }

    std::map<std::string, std::vector<float>> matrices;
    std::map<std::string, D3DXVECTOR4> vectors;
    std::map<std::string, IDirect3DBaseTexture9 *> textures;
    std::vector<Draw> draws;

  private:
    IDirect3DDevice9 *device_;
};

class PlantDraw : public PlantTest {
  protected:
    void SetUp() override {
        PlantTest::SetUp();
        // Needs the device that the base SetUp creates.
        recorder = new RecordingEffect(s->device);
        // The last row moves the world 10 units along +Z, which puts the origin in front of the
        // camera.
        float camera[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1};
        r3d_set_projection(s);
        r3d_set_view_matrix(s, camera);
        place(2.0f, 0.0f, 1.0f);
    }
    // The levels' render objects still point to the recorder, so it is deleted only after the base
    // teardown has finished.
    void TearDown() override {
        PlantTest::TearDown();
        delete recorder;
    }
    void place(float x, float y, float z) {
        Matrix4 world;
        mat4_identity(&world);
        mat4_translate(&world, x, y, z);
        r3d_set_world_matrix(s, world.m);
    }
    // The levels draw through the recorder instead of their shared effect
    // (shared effects are never released by their users).
    void record(PlantInstance *i) {
        // Levels without geometry have no object. This has to run after grow and before draw, or
        // the level keeps its shared effect and nothing is recorded.
        for (RenderObject *o : i->level_objects)
            if (o) o->effect = recorder;
    }
    // Every argument has a different value, so ParametersOfTheEffect would notice swapped vectors
    // or components. In order they are camera, light, ambient and colour.
    void draw(PlantInstance *i) { plant_draw(i, 1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.7f, 0.8f, 0.9f); }
    // Asks the device itself, so the answer is what really reached it.
    DWORD state(D3DRENDERSTATETYPE which) {
        DWORD v = 0;
        s->device->GetRenderState(which, &v);
        return v;
    }

    RecordingEffect *recorder = nullptr;
};

TEST_F(PlantDraw, AlphaStatesFollowTheLevels) {
    PlantParams p = plant_test_params();
    // With the cluster level at 3 the plant has levels 0 to 4: trunk, two of branches, the cluster
    // level and the leaves on top.
    p.cluster_level = 3;
    PlantInstance *i = grow(p);
    record(i);
    draw(i);
    // An assertion that stops the test, because the loop below indexes five entries.
    ASSERT_EQ(recorder->draws.size(), 5u);
    struct Expected {
        DWORD alpha_test;
        const char *why;
    } levels[] = {{FALSE, "trunk"}, {FALSE, "branches"}, {FALSE, "branches"}, {TRUE, "cluster level"},
                  {TRUE, "leaf level"}};
    for (size_t l = 0; l < 5; l++) {
        SCOPED_TRACE(levels[l].why);
        const RecordingEffect::Draw &d = recorder->draws[l];
        EXPECT_EQ(d.alpha_test, levels[l].alpha_test);
        // The reference value and function matter only while alpha testing is on, so they are left
        // unchecked for the trunk and branches.
        if (levels[l].alpha_test) {
            EXPECT_EQ(d.alpha_ref, 150u);
            EXPECT_EQ(d.alpha_func, (DWORD)D3DCMP_GREATER);
        }
        EXPECT_EQ(d.blend, (DWORD)TRUE);
        EXPECT_EQ(d.source, (DWORD)D3DBLEND_SRCALPHA);
        EXPECT_EQ(d.destination, (DWORD)D3DBLEND_INVSRCALPHA);
    }
    EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), (DWORD)FALSE) << "alpha testing is off after the plant";
}

TEST_F(PlantDraw, ParametersOfTheEffect) {
    PlantParams p = plant_test_params();
    // Levels 0 to 6 make seven draws, more than there are texture levels, which brings the clamp
    // to level 4 into play.
    p.top_level = 6;
    p.branching = 0.0f;  // one branch per generation keeps it small
    for (int32_t l = 0; l < PLANT_TEXTURE_LEVELS; l++) {
        // A separate texture in slots 10 and up for each level, so that the pointer recorded at a
        // draw tells which level's texture was used.
        std::vector<uint8_t> pixels(4 * 4 * 4, (uint8_t)(40 * l));
        tex_set_from_pixels(s->textures, 10 + l, 4, 4, pixels.data(), 4, 4, TEX_ALPHA);
    }
    PlantInstance *i = grow(p);
    // Set on the grown instance, before the draw that looks the slots up.
    for (int32_t l = 0; l < PLANT_TEXTURE_LEVELS; l++) i->textures[l] = 10 + l;
    record(i);
    draw(i);
    ASSERT_EQ(recorder->draws.size(), 7u);
    IDirect3DBaseTexture9 *level4 = tex_slot_at(s->textures, 14)->texture;
    EXPECT_EQ(recorder->draws[3].tex, tex_slot_at(s->textures, 13)->texture);
    EXPECT_EQ(recorder->draws[4].tex, level4);
    EXPECT_EQ(recorder->draws[5].tex, level4) << "levels above 4 take level 4's texture";
    EXPECT_EQ(recorder->draws[6].tex, level4);

    struct Vector {
        const char *name;
        float x, y, z;
    } vectors[] = {{"Camera", 1, 2, 3}, {"Light", 4, 5, 6}, {"Ambient", 0.1f, 0.2f, 0.3f}, {"Color", 0.7f, 0.8f, 0.9f}};
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.name);
        // Checked before the lookup, because operator[] on the map would insert a zero vector for
        // a missing name.
        ASSERT_EQ(recorder->vectors.count(v.name), 1u);
        const D3DXVECTOR4 &got = recorder->vectors[v.name];
        EXPECT_FLOAT_EQ(got.x, v.x);
        EXPECT_FLOAT_EQ(got.y, v.y);
        EXPECT_FLOAT_EQ(got.z, v.z);
        EXPECT_EQ(got.w, 0.0f);
    }
    ASSERT_EQ(recorder->matrices.count("WORLD"), 1u);
    // Index 12 is the x translation, 2 from the place call in SetUp.
    EXPECT_EQ(recorder->matrices["WORLD"][12], 2.0f) << "the caller's placement";
    EXPECT_EQ(recorder->matrices.count("VIEWPROJ"), 1u);
    EXPECT_EQ(recorder->matrices.count("DISTORT"), 0u) << "the still form has no DISTORT";
}

TEST_F(PlantDraw, DistortTurnsTheWorldBySwayAngles) {
    // A base matrix (a scale) under the placement, as the renderer may hold.
    mat4_identity(&s->world_base);
    // Scales by 2 on all three axes, so that a product taken in the wrong order shows up in the
    // translation.
    s->world_base.m[0] = s->world_base.m[5] = s->world_base.m[10] = 2.0f;
    place(2.0f, 0.0f, 1.0f);
    // The last argument asks for the swaying form, whose effect takes DISTORT; plants grown with
    // the defaults never set it.
    PlantInstance *i = grow(plant_test_params(), 0, true);
    record(i);
    draw(i);
    ASSERT_EQ(recorder->matrices.count("DISTORT"), 1u);
    EXPECT_EQ(recorder->matrices["DISTORT"], recorder->matrices["WORLD"]) << "zero angles: DISTORT = WORLD";

    // Turned first, then placed, then the base: R x W x S.
    i->sway_angles[0] = 10.0f;
    // The two sway angles are degrees about x and y; the turn about z stays 0, as in the expected
    // matrix below.
    i->sway_angles[1] = 90.0f;
    draw(i);
    Matrix4 turn, turned, expected;
    mat4_identity(&turn);
    mat4_rotate_euler_deg(&turn, 10.0f, 90.0f, 0.0f);
    // The left matrix applies first, so the plant turns about its own origin before it is placed.
    // With the factors swapped, the turn would swing the plant around the world's origin.
    mat4_multiply(&turn, &s->world, &turned);
    mat4_multiply(&turned, &s->world_base, &expected);
    const std::vector<float> &d = recorder->matrices["DISTORT"];
    for (int k = 0; k < 16; k++) EXPECT_NEAR(d[k], expected.m[k], 1e-5f) << k;
    // The turn leaves the translation row alone, so x is the placement's 2 times the base's 2.
    EXPECT_EQ(d[12], 4.0f) << "the placement scaled by the base";
    // A turn of 90 degrees about y brings this element close to 0, while WORLD keeps the scale of
    // 2 there.
    EXPECT_NE(d[0], recorder->matrices["WORLD"][0]);
}

TEST_F(PlantDraw, TopOnlyAndMissingLevels) {
    PlantInstance *i = grow(plant_test_params());
    i->top_only = 1;
    record(i);
    draw(i);
    ASSERT_EQ(recorder->draws.size(), 1u) << "only the leaf level";
    EXPECT_EQ(recorder->draws[0].alpha_test, (DWORD)TRUE);

    // A leaf level without an object: nothing is drawn and no state but the
    // final alpha test changes.
    PlantParams bare = plant_test_params();
    // Leaves of size zero give the top level no render object, and top_only rules out the other
    // levels.
    bare.leaf_size = 0.0f;
    PlantInstance *b = grow(bare);
    b->top_only = 1;
    record(b);
    recorder->draws.clear();
    // Both states are set to the opposite of what drawing a plant leaves behind. Blending still
    // off afterwards shows that no level's states were set, and alpha testing turned off shows
    // that the final reset runs even when nothing is drawn.
    r3d_set_state(s, R3D_STATE_BLEND, R3D_BLEND_OFF);
    r3d_set_state(s, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    draw(b);
    EXPECT_TRUE(recorder->draws.empty());
    EXPECT_EQ(state(D3DRS_ALPHABLENDENABLE), (DWORD)FALSE);
    EXPECT_EQ(state(D3DRS_ALPHATESTENABLE), (DWORD)FALSE);

    // Levels whose shared effect could not be made are not drawn; a plant
    // that was not grown draws nothing at all.
    PlantInstance *c = grow(plant_test_params());
    // Only the pointer is cleared; the effect is shared and its users never release it.
    for (RenderObject *o : c->level_objects)
        if (o) o->effect = nullptr;
    draw(c);
    PlantParams hostile = plant_test_params();
    hostile.top_level = 12;
    PlantInstance *h = grow(hostile);
    draw(h);
    EXPECT_TRUE(recorder->draws.empty());
}

}  // namespace
