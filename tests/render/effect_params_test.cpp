// Effect parameters: textures bound through stage 0 with balanced references,
// lightmaps restoring stage 0, render targets, objects without an effect, and
// the draw-hook table.
#include "render/effect_params.h"

#include <string>

#include "mock_effect.h"
#include "render/texture_manager.h"
#include "renderer_fixture.h"

namespace {

// Binds textures to a RenderObject and checks the outcome from the device side: what stage 0
// holds, its sampler states and the COM reference counts. SetUp ties the object to the renderer s
// and to a mock effect, then fills general slots 10 and 11 and lightmap slot 3, which the tests
// refer to by number. The object keeps its own references to bound textures, so counts are
// compared only after stage 0 has been emptied. The draw-hook test needs no device and records its
// calls in a shared vector.
class EffectParamsTest : public RendererTest {
  protected:
    void before_device() override { tex_managers_create(s); }
    void SetUp() override {
        RendererTest::SetUp();
        robj_init(&object);
        robj_set_renderer(&object, s);
        object.effect = &effect;
        std::vector<uint8_t> px(4 * 4 * 4, 0x80);
        // Slots 10 and 11 differ only in their flags, so sampler states seen after a bind can be
        // traced to the slot: clamp and mips for 10, neither for 11.
        tex_set_from_pixels(s->textures, 10, 4, 4, px.data(), 4, 4, TEX_CLAMP | TEX_MIPS);
        tex_set_from_pixels(s->textures, 11, 4, 4, px.data(), 4, 4, 0);
        tex_set_from_pixels(s->lightmaps, 3, 4, 4, px.data(), 4, 4, 0);
    }
    // The object's and stage 0's references go first, while the device and the managers still
    // exist; the base class tears down last.
    void TearDown() override {
        robj_release_bound_textures(&object);
        s->device->SetTexture(0, nullptr);
        tex_managers_destroy(s);
        RendererTest::TearDown();
    }

    // References held on a texture besides the ones the test itself holds.
    static DWORD refs(IDirect3DBaseTexture9 *t) {
        // Release returns the count that is left, so the pair reads the count and leaves it as it
        // was.
        t->AddRef();
        return t->Release();
    }
    IDirect3DBaseTexture9 *stage0() {
        IDirect3DBaseTexture9 *t = nullptr;
        s->device->GetTexture(0, &t);
        // GetTexture adds a reference for the caller. Dropping it at once keeps the reference
        // checks exact; the returned pointer is only borrowed, and null when the stage is empty.
        if (t)
            t->Release();
        return t;
    }
    IDirect3DTexture9 *general(int32_t n) { return tex_slot_at(s->textures, n)->texture; }

    MockEffect effect{{"T0"}};
    RenderObject object;
};

TEST_F(EffectParamsTest, TextureBindsStageZeroAndKeepsBalancedReferences) {
    IDirect3DTexture9 *t = general(10);
    s->device->SetTexture(0, nullptr);
    DWORD before = refs(t);
    robj_bind_texture(&object, "Tex", 10);
    EXPECT_EQ(stage0(), t);
    DWORD value;
    s->device->GetSamplerState(0, D3DSAMP_ADDRESSU, &value);
    EXPECT_EQ(value, (DWORD)D3DTADDRESS_CLAMP);
    s->device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_LINEAR);
    robj_bind_texture(&object, "Env", 10);
    EXPECT_EQ(object.bound_texture_count, 2);
    EXPECT_EQ(object.bound_textures[1], t);
    s->device->SetTexture(0, nullptr);
    // Two binds of the same texture count twice: each adds its own reference, with no merging of
    // duplicates.
    EXPECT_EQ(refs(t), before + 2);
    robj_release_bound_textures(&object);
    EXPECT_EQ(object.bound_texture_count, 0);
    EXPECT_EQ(refs(t), before);

    // Wrapped, unfiltered slot; more binds than the six references the object keeps.
    for (int i = 0; i < 8; i++)
        robj_bind_texture(&object, "Tex", 11);
    s->device->GetSamplerState(0, D3DSAMP_ADDRESSV, &value);
    EXPECT_EQ(value, (DWORD)D3DTADDRESS_WRAP);
    s->device->GetSamplerState(0, D3DSAMP_MIPFILTER, &value);
    EXPECT_EQ(value, (DWORD)D3DTEXF_NONE);
    EXPECT_EQ(object.bound_texture_count, 6);
    IDirect3DTexture9 *u = general(11);
    s->device->SetTexture(0, nullptr);
    // Taken while the object still holds six references, so releasing them must lower the count by
    // exactly six, not by the eight binds made.
    DWORD held = refs(u);
    robj_release_bound_textures(&object);
    EXPECT_EQ(refs(u), held - 6);
}

TEST_F(EffectParamsTest, EmptySlotKeepsStageZeroAndStillTakesAReference) {
    s->device->SetTexture(0, general(11));
    // Neither slot was filled by SetUp. The object then records the texture already on stage 0, so
    // both entries hold slot 11's texture.
    robj_bind_texture(&object, "Tex", 500);
    robj_bind_texture(&object, "Tex", 5000);
    EXPECT_EQ(stage0(), general(11));
    EXPECT_EQ(object.bound_texture_count, 2);
    EXPECT_EQ(object.bound_textures[0], general(11));
}

TEST_F(EffectParamsTest, RenderTargetSlotIsClampedWithLinearFilters) {
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(s->device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                       nullptr),
              D3D_OK);
    s->target_textures[0] = target;
    // Slot -1 selects target_textures[0] rather than a slot of the texture manager.
    robj_bind_texture(&object, "Tex", -1);
    EXPECT_EQ(stage0(), target);
    const std::pair<D3DSAMPLERSTATETYPE, DWORD> expected[] = {{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP},
                                                              {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP},
                                                              {D3DSAMP_MIPFILTER, D3DTEXF_NONE},
                                                              {D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
                                                              {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}};
    for (const auto &e : expected) {
        DWORD value;
        s->device->GetSamplerState(0, e.first, &value);
        EXPECT_EQ(value, e.second) << e.first;
    }
    // Each owner lets go in turn: the object, the stage, the renderer's table, and last the
    // reference CreateTexture gave the test.
    robj_release_bound_textures(&object);
    s->device->SetTexture(0, nullptr);
    s->target_textures[0] = nullptr;
    target->Release();
}

TEST_F(EffectParamsTest, LightmapBindRestoresTheCurrentSlot) {
    // Makes slot 10 current, which the lightmap bind must put back on stage 0 while the object
    // records the lightmap.
    r3d_bind_texture(s, 10);
    robj_bind_lightmap(&object, "Light", 3);
    EXPECT_EQ(object.bound_texture_count, 1);
    EXPECT_EQ(object.bound_textures[0], tex_slot_at(s->lightmaps, 3)->texture);
    EXPECT_EQ(stage0(), general(10));
    // Without a current slot, stage 0 keeps the lightmap.
    s->bound_slot0 = R3D_NO_SLOT;
    robj_bind_lightmap(&object, "Light", 3);
    EXPECT_EQ(stage0(), tex_slot_at(s->lightmaps, 3)->texture);
    // An empty lightmap slot binds nothing.
    robj_bind_lightmap(&object, "Light", 7);
    EXPECT_EQ(stage0(), nullptr);
    EXPECT_EQ(object.bound_texture_count, 3);
}

TEST_F(EffectParamsTest, ObjectWithoutEffectTouchesNothing) {
    object.effect = nullptr;
    s->device->SetTexture(0, general(11));
    const float m[16] = {};
    robj_bind_texture(&object, "Tex", 10);
    robj_bind_lightmap(&object, "Light", 3);
    robj_effect_set_vector3(&object, "v", 1, 2, 3);
    robj_effect_set_world(&object, "World");
    robj_effect_set_viewproj(&object, "ViewProj");
    robj_effect_set_matrix(&object, "M", m);
    robj_effect_set_indexed_matrix(&object, "Bones", 12, m);
    EXPECT_EQ(object.bound_texture_count, 0);
    EXPECT_EQ(stage0(), general(11));
    s->device->SetTexture(0, nullptr);
}

// The hooks are captureless lambdas, so they report through a global; it is cleared before each
// run whose calls are compared.
std::vector<std::string> hook_calls;
void hook(const char *which, int32_t entry, int32_t texture) {
    hook_calls.push_back(std::string(which) + " " + std::to_string(entry) + " " + std::to_string(texture));
}

TEST(DrawHooks, EntriesThenFinalHookInOrder) {
    DrawHookTable table;
    draw_hook_table_init(&table, [](RenderObject *, int32_t t, int32_t t2, int32_t tag) {
        hook_calls.push_back("final " + std::to_string(t) + " " + std::to_string(t2) + " " + std::to_string(tag));
    });
    RenderObject o;
    hook_calls.clear();
    robj_run_draw_hooks(&o, &table, 1, 2, 3);
    EXPECT_EQ(hook_calls, std::vector<std::string>{"final 1 2 3"});

    table.hook_a = [](RenderObject *, int32_t e, int32_t t) { hook("a", e, t); };
    table.hook_d = [](RenderObject *, int32_t e, int32_t t) { hook("d", e, t); };
    table.entries[0] = 40;
    table.entries[1] = 41;
    table.entry_count = 2;
    hook_calls.clear();
    // Each entry runs hook_a with the first texture argument and hook_d with the second before the
    // next entry starts: 40 gives "a 40 1", then "d 40 2".
    robj_run_draw_hooks(&o, &table, 1, 2, 3);
    const std::vector<std::string> expected = {"a 40 1", "d 40 2", "a 41 1", "d 41 2", "final 1 2 3"};
    EXPECT_EQ(hook_calls, expected);
    table.entry_count = 100000;  // never past the table
    table.final_hook = nullptr;
    hook_calls.clear();
    robj_run_draw_hooks(&o, &table, 0, 0, 0);
    // Two hooks are set, so each usable entry logs two calls; the null final hook adds none.
    EXPECT_EQ(hook_calls.size(), 2u * DRAW_HOOK_ENTRIES);
    robj_run_draw_hooks(&o, nullptr, 0, 0, 0);
}

} // namespace
