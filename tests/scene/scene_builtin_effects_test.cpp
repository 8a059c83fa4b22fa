// The scene's built-in effects on a real device of every capability profile:
// each slot compiles into a placeholder with the technique the caps choose,
// its pass count and every parameter its users set; the creation order and
// log, partner slots, the release and sharing.
#include "scene/scene_builtin_effects.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/d3d9_hooks.h"
#include "render/r3d_log.h"
#include "render/render_object.h"
#include "render/renderer_fixture.h"
#include "render/renderer_services.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_scripts.h"
#include "scene/scene_record.h"

namespace {

enum Need : int32_t { ANY = 0, MT = 1, DOT3 = 2, PS14 = 4, PS20 = 8 };

struct Technique {
    int32_t need;
    uint32_t passes;
};

// What a slot's script offers: its techniques in order with their passes
// (the passes of all techniques add up to the script's count: 5 for slots 2
// to 4, 4 for the bump scripts) and the parameters its users set.
struct SlotCase {
    int32_t slot;
    std::vector<Technique> techniques;
    std::vector<std::string> parameters;
};

std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string> &more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}
std::vector<std::string> palette(int32_t n) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < n; i++) out.push_back("PALETTE" + std::to_string(i));
    return out;
}

const std::vector<std::string> tbl = {"Tex",   "Bump",  "Diff",        "Vects", "WORLD",    "VIEWPROJ",
                                      "Light", "Color", "Attenuation", "Scale", "ScaleDir", "MinW"};
const std::vector<std::string> bump = {"Tex",     "Bump",     "WORLD", "REFLEC", "VIEWPROJ",    "Ambient", "Camera",
                                       "Specular", "Light", "Color", "Attenuation", "Light2", "Color2", "Attenuation2"};
const std::vector<std::string> lightdir = {"WORLD", "VIEWPROJ", "Light", "Attenuation", "Color", "Scale", "MinW", "Tex"};
const std::vector<std::string> shadow = {"WORLD", "VIEWPROJ", "VIEW", "PROJNEARPLANE", "Light", "Len", "ZNear"};

const std::vector<Technique> tbl_tech = {{DOT3, 2}, {MT, 2}, {ANY, 1}};
const std::vector<Technique> bump2x_tech = {{PS20, 1}, {DOT3, 2}, {ANY, 1}};
const std::vector<Technique> bump14_tech = {{PS14, 1}, {DOT3, 2}, {ANY, 1}};

std::vector<SlotCase> slot_cases() {
    return {
        {2, tbl_tech, tbl},
        {3, tbl_tech, with(tbl, palette(10))},
        {4, tbl_tech, with(tbl, {"VIEW", "Camera"})},
        {5, {{PS20, 1}}, {"Tex", "Phong", "LIGHT", "WORLD", "VIEWPROJ", "Camera"}},
        {6, bump2x_tech, bump},
        {7, bump2x_tech, with(bump, palette(48))},
        {8, {{PS20, 2}}, with({"Light", "VAR", "VIEWPROJ", "PROJNEARPLANE"}, palette(48))},
        {9, bump14_tech, bump},
        {10, {{ANY, 1}}, lightdir},
        {11, {{ANY, 1}}, lightdir},
        {12, {{ANY, 1}}, with(lightdir, {"VIEW", "Camera"})},
        {13, {{ANY, 1}}, with(lightdir, {"VIEW", "Camera"})},
        {14, {{ANY, 1}}, with(lightdir, palette(10))},
        {15, {{ANY, 1}}, with(lightdir, palette(10))},
        {16, {{ANY, 1}}, {"Tex", "WORLD", "VIEWPROJ"}},
        {18, bump14_tech, with(bump, palette(10))},
        {19, {{ANY, 1}}, with({"Tex", "WORLD", "VIEWPROJ"}, palette(10))},
        {20, {{ANY, 2}}, with(shadow, palette(10))},
        {21, {{ANY, 2}}, shadow},
        {22, {{ANY, 1}}, {"WORLD", "VIEWPROJ"}},
        {23, {{PS20, 1}}, {"WORLD", "VIEWPROJ", "VECLIGHT", "CAMERA", "AMBIENT", "Tex", "Env", "Bump"}},
    };
}

struct Profile {
    D3D9CapsProfile profile;
    const char *name;
    int32_t has;  // Need bits the device offers
};

std::vector<std::string> *log_lines = nullptr;
void capture_line(const char *line) {
    if (log_lines) log_lines->push_back(line);
}

// A scene whose renderer has a device of one capability profile.
class BuiltinEffectsBase : public RendererTest {
protected:
    virtual D3D9CapsProfile profile() const { return D3D9CapsProfile::Full; }
    void before_device() override { d3d9_set_caps_profile(profile()); }
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        r3d_install_services();
        sc = scene_record_construct();
        sc->renderer = s;
        log_lines = &lines;
        r3d_log_set_hook(capture_line);
    }
    void TearDown() override {
        r3d_log_set_hook(nullptr);
        log_lines = nullptr;
        if (sc) scene_release_builtin_effects(sc);
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
        RendererTest::TearDown();
    }
    int32_t filled() const {
        int32_t n = 0;
        for (RenderObject *o : sc->builtin_effects) n += o != nullptr;
        return n;
    }
    SceneRecord *sc = nullptr;
    std::vector<std::string> lines;
};

class BuiltinEffectsTest : public BuiltinEffectsBase, public ::testing::WithParamInterface<Profile> {
protected:
    D3D9CapsProfile profile() const override { return GetParam().profile; }
};
// On a device where every script compiles.
using BuiltinEffectsFull = BuiltinEffectsBase;
// On a device with a single texture stage, where slots 5, 8 and 23 do not.
class BuiltinEffectsSingle : public BuiltinEffectsBase {
protected:
    D3D9CapsProfile profile() const override { return D3D9CapsProfile::SingleTexture; }
};

// The technique the device chooses: the first whose needs it has.
const Technique *chosen(const SlotCase &c, int32_t has) {
    for (const Technique &t : c.techniques)
        if ((t.need & has) == t.need) return &t;
    return nullptr;
}

TEST_P(BuiltinEffectsTest, EverySlotCompilesWithTheTechniqueTheCapsChoose) {
    scene_create_builtin_effects(sc);
    for (const SlotCase &c : slot_cases()) {
        SCOPED_TRACE("slot " + std::to_string(c.slot));
        RenderObject *o = sc->builtin_effects[c.slot];
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->renderer, s);
        EXPECT_EQ(o->device, s->device);
        // A placeholder object: a cube of its own buffers.
        EXPECT_EQ(o->vertex_count, 8);
        const Technique *t = chosen(c, GetParam().has);
        if (!t) {
            EXPECT_EQ(o->effect, nullptr);
            continue;
        }
        EXPECT_NE(o->effect, nullptr);
        if (!o->effect) continue;
        EXPECT_TRUE(o->flags & ROBJ_OWN_EFFECT);
        EXPECT_STREQ(o->effect->GetCurrentTechnique(), "T0");
        EXPECT_EQ(o->effect->ValidateTechnique(o->effect->GetCurrentTechnique()), D3D_OK);
        UINT passes = 0;
        ASSERT_EQ(o->effect->Begin(&passes, 0), D3D_OK);
        o->effect->End();
        EXPECT_EQ(passes, t->passes);
        for (const std::string &name : c.parameters)
            EXPECT_NE(o->effect->GetParameterByName(nullptr, name.c_str()), nullptr) << name;
    }
    // Slots 0, 1 and 17 hold no script of the scene's.
    EXPECT_EQ(sc->builtin_effects[0], nullptr);
    EXPECT_EQ(sc->builtin_effects[1], nullptr);
    EXPECT_EQ(sc->builtin_effects[17], nullptr);
}

// The names of a first creation, in visiting order (partners right after
// the slot that brings them), on a device where every script compiles.
TEST_F(BuiltinEffectsFull, FirstCallLogsTheSlotsInVisitingOrderAndASecondNothing) {
    scene_create_builtin_effects(sc);
    const std::vector<std::string> expected = {
        "EFFECT_SCRIPT_REF",           "EFFECT_SCRIPT_BUMP",           "EFFECT_SCRIPT_BUMP2",
        "EFFECT_SCRIPT_SHADOWOBJTREE", "EFFECT_SCRIPT_WEIGHTED",       "EFFECT_SCRIPT_TEXONLY_WEIGHTED",
        "EFFECT_SCRIPT_SHADOWS_WEIGHTED", "EFFECT_SCRIPT_LIGHTDIR",    "EFFECT_SCRIPT_LIGHTDIR_START",
        "EFFECT_SCRIPT_BUMP_ENVMAP",   "EFFECT_SCRIPT_BUMP",           "EFFECT_SCRIPT_LIGHTDIR_S",
        "EFFECT_SCRIPT_LIGHTDIR_START_S", "EFFECT_SCRIPT_TEXBUMPLIGHTDIR", "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_S",
        "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_W", "EFFECT_SCRIPT_LIGHTDIR_W", "EFFECT_SCRIPT_LIGHTDIR_START_W",
        "EFFECT_SCRIPT_VOID",          "EFFECT_SCRIPT_TEXTUREONLY",    "EFFECT_SCRIPT_SHADOWS_INSIDE",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(filled(), 21);
    RenderObject *before[SCENE_BUILTIN_EFFECTS];
    std::copy(std::begin(sc->builtin_effects), std::end(sc->builtin_effects), before);
    lines.clear();
    scene_create_builtin_effects(sc);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), std::begin(sc->builtin_effects)));
}

// A partner is made only with the slot that brings it; slots 10 to 13 come
// again on their own.
TEST_F(BuiltinEffectsSingle, PartnersComeOnlyWithAnEmptyFirstSlot) {
    RenderObject held7, held10, held12;
    robj_init(&held7);
    robj_init(&held10);
    robj_init(&held12);
    sc->builtin_effects[7] = &held7;
    sc->builtin_effects[10] = &held10;
    sc->builtin_effects[12] = &held12;
    scene_create_builtin_effects(sc);
    EXPECT_EQ(sc->builtin_effects[8], nullptr);
    EXPECT_NE(sc->builtin_effects[11], nullptr);
    EXPECT_NE(sc->builtin_effects[13], nullptr);
    EXPECT_EQ(sc->builtin_effects[7], &held7);
    for (const char *name : {"EFFECT_SCRIPT_SHADOWOBJTREE", "EFFECT_SCRIPT_BUMP2"})
        EXPECT_EQ(std::count(lines.begin(), lines.end(), name), 0) << name;
    sc->builtin_effects[7] = sc->builtin_effects[10] = sc->builtin_effects[12] = nullptr;
}

// The release empties every slot, the decal effect of slot 1 included, and
// a later call makes all 21 again.
TEST_F(BuiltinEffectsSingle, ReleaseEmptiesEverySlotAndACallRecreatesThem) {
    scene_create_builtin_effects(sc);
    RenderObject *decal = new RenderObject;
    robj_init(decal);
    robj_set_renderer(decal, s);
    robj_create_placeholder(decal);
    sc->builtin_effects[1] = decal;
    const int32_t listed = render_object_list.count;
    scene_release_builtin_effects(sc);
    EXPECT_EQ(filled(), 0);
    EXPECT_EQ(render_object_list.count, listed - 22);
    lines.clear();
    scene_create_builtin_effects(sc);
    EXPECT_EQ(filled(), 21);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.compare(0, 14, "EFFECT_SCRIPT_") == 0; }),
              21);
}

// A user shares a slot's compiled effect and its context; releasing the user
// leaves them to the slot. A slot without an effect is not shared.
TEST_F(BuiltinEffectsSingle, SharingTakesTheEffectAndLeavesItToTheSlot) {
    scene_create_builtin_effects(sc);
    RenderObject user;
    robj_init(&user);
    robj_set_renderer(&user, s);
    ASSERT_TRUE(scene_share_builtin_effect(&user, sc, SCENE_EFFECT_LIGHTDIR));
    const RenderObject *slot = sc->builtin_effects[SCENE_EFFECT_LIGHTDIR];
    EXPECT_EQ(user.effect, slot->effect);
    EXPECT_EQ(user.compiler, slot->compiler);
    EXPECT_EQ(user.effect_shared, 1);
    EXPECT_TRUE(user.flags & ROBJ_OWN_EFFECT);
    robj_release(&user);
    ASSERT_NE(slot->effect, nullptr);
    UINT passes = 0;
    EXPECT_EQ(slot->effect->Begin(&passes, 0), D3D_OK);
    slot->effect->End();

    RenderObject other;
    robj_init(&other);
    EXPECT_FALSE(scene_share_builtin_effect(&other, sc, SCENE_EFFECT_REF));
    EXPECT_EQ(other.effect, nullptr);
    EXPECT_EQ(other.flags & ROBJ_OWN_EFFECT, 0u);
    EXPECT_EQ(other.effect_shared, 0);
}

INSTANTIATE_TEST_SUITE_P(Profiles, BuiltinEffectsTest,
                         ::testing::Values(Profile{D3D9CapsProfile::Full, "full", MT | DOT3 | PS14 | PS20},
                                           Profile{D3D9CapsProfile::Ps14, "ps14", MT | DOT3 | PS14},
                                           Profile{D3D9CapsProfile::Dot3, "dot3", MT | DOT3},
                                           Profile{D3D9CapsProfile::Multitexture, "multitexture", MT},
                                           Profile{D3D9CapsProfile::SingleTexture, "single", ANY}),
                         [](const ::testing::TestParamInfo<Profile> &info) { return std::string(info.param.name); });

}  // namespace
