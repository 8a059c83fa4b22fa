// The ten shared character effects through the real D3DX layer: on a
// headless device of every caps profile each text compiles into an effect
// with technique "T0", made from the first of its techniques that the
// profile's capabilities cover.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "characters/character_create.h"
#include "effects/fx_effect.h"
#include "platform/d3d9.h"
#include "platform/d3d9_hooks.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"
#include "tests/effects/fx_shader_eval.h"
#include "tests/effects/fx_support.h"

namespace {

// Adapts D3DX to the three functions an FxEffectLayer table holds. Because capabilities() receives
// no arguments, the device is a static member: the fixture sets it before any effect is created
// and clears it before releasing the device.
struct D3dxLayer {
    static IDirect3DDevice9 *device;

    // Consumes the caller's reference to the buffer and returns a malloc copy that must go back
    // through free(). A null buffer, meaning there were no messages, gives null.
    static char *buffer_text(ID3DXBuffer *buffer)
    {
        if (!buffer)
            return nullptr;
        const DWORD size = buffer->GetBufferSize();
        // The extra byte guarantees a terminator whether or not the buffer's own size counts one.
        char *text = static_cast<char *>(malloc(size + 1));
        memcpy(text, buffer->GetBufferPointer(), size);
        text[size] = '\0';
        buffer->Release();
        return text;
    }
    // Both outputs are written on failure as well as success, so the caller always gets a defined
    // effect pointer and message. Success needs an actual object besides a good HRESULT.
    static bool create(void *dev, const char *text, size_t length, void **effect, char **errors)
    {
        ID3DXEffect *created = nullptr;
        ID3DXBuffer *messages = nullptr;
        HRESULT hr = D3DXCreateEffect(static_cast<IDirect3DDevice9 *>(dev), text, (UINT)length, nullptr, nullptr,
                                      0, nullptr, &created, &messages);
        *errors = buffer_text(messages);
        *effect = created;
        return SUCCEEDED(hr) && created;
    }
    static bool select(void *effect, const char *name)
    {
        ID3DXEffect *e = static_cast<ID3DXEffect *>(effect);
        // A null effect yields a null technique, and the && below then stops before e is
        // dereferenced.
        D3DXHANDLE technique = e ? e->GetTechniqueByName(name) : nullptr;
        return technique && SUCCEEDED(e->SetTechnique(technique));
    }
    static int32_t capabilities()
    {
        D3DCAPS9 c;
        memset(&c, 0, sizeof c);
        // Without a device, or when its caps can't be read, the word is 0, which claims no
        // capability.
        if (!device || FAILED(device->GetDeviceCaps(&c)))
            return 0;
        // The low word of a shader version is major x 256 + minor: 0xFFFF0104 becomes 0x104,
        // version 1.4. Without the mask the high word would make every comparison below true.
        const DWORD ps = c.PixelShaderVersion & 0xFFFF;
        return fx_capability_word(c.MaxSimultaneousTextures > 1, (c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) != 0,
                                  ps >= 0x104, ps >= 0x200);
    }
};
// A static member declared without inline needs this one definition outside the class; it starts
// as null.
IDirect3DDevice9 *D3dxLayer::device;

const FxEffectLayer d3dx_layer = {D3dxLayer::create, D3dxLayer::select, D3dxLayer::capabilities};

// The object that fx_create_object_effect fills in. It owns the compiler and the effect, while the
// device is only borrowed and so is not released here.
struct Object {
    EffectCompiler *compiler = nullptr;
    ID3DXEffect *effect = nullptr;
    uint32_t flags = 0;
    void *device = nullptr;
    // Also runs when an ASSERT leaves the test early, so no effect still holds the device when
    // TearDown checks its reference count. The compiler's context is released while the compiler
    // still exists, then the compiler is deleted.
    ~Object()
    {
        if (effect)
            effect->Release();
        if (compiler) {
            fx_context_release(compiler);
            delete compiler;
        }
    }
};

// One parameter of the fixture. The name becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores.
struct Profile {
    D3D9CapsProfile profile;
    const char *name;
};

// The technique each slot must use for a capability word: slots 1, 2, 3
// and 5 fall from Shaders to Dot3 to AllCards; the others have one technique.
int32_t expected_technique(int slot, int32_t caps)
{
    if (slot == 1 || slot == 2 || slot == 3 || slot == 5) {
        // The order matters: a word with both bits gives 0, one with only the Dot3 bit gives 1,
        // and one with neither gives 2.
        if (caps & FX_CAPS_PS14)
            return 0;
        return (caps & FX_CAPS_DOT3) ? 1 : 2;
    }
    return 0;
}

// Runs each test once per profile. The window is shared by the whole suite, while the Direct3D
// object and device are made anew for each test because they depend on the profile.
class CharacterEffects : public ::testing::TestWithParam<Profile> {
protected:
    static inline HWND hwnd = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;

    static void SetUpTestSuite()
    {
        WNDCLASS wc;
        memset(&wc, 0, sizeof wc);
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "character effects";
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, "character effects", "character effects", WS_OVERLAPPEDWINDOW, 0, 0, 16, 16,
                              nullptr, nullptr, nullptr, nullptr);
    }
    static void TearDownTestSuite()
    {
        DestroyWindow(hwnd);
        win32_reset_windows();
    }
    void SetUp() override
    {
        // Set before the Direct3D object is created, so the caps read below and the device both
        // follow this profile.
        d3d9_set_caps_profile(GetParam().profile);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DPRESENT_PARAMETERS pp;
        memset(&pp, 0, sizeof pp);
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.hDeviceWindow = hwnd;
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        D3DCAPS9 caps;
        ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
        // Vertex shader versions below 2.0, such as 0x101 for 1.1, get software vertex processing;
        // from 0x200 on the device is created with mixed processing.
        const DWORD processing = (caps.VertexShaderVersion & 0xFFFF) < 0x200 ? D3DCREATE_SOFTWARE_VERTEXPROCESSING
                                                                             : D3DCREATE_MIXED_VERTEXPROCESSING;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, processing, &pp, &dev), D3D_OK);
        D3dxLayer::device = dev;
        fx_set_effect_layer(&d3dx_layer);
    }
    void TearDown() override
    {
        // The layer is detached before its device pointer is cleared and the device released, so
        // nothing can reach a dead device through it.
        fx_set_effect_layer(nullptr);
        D3dxLayer::device = nullptr;
        // Still null if an assertion in SetUp failed, since TearDown runs even then.
        if (dev) {
            // Release returns the references that remain, so a nonzero result means an effect or
            // other resource was leaked by the test.
            EXPECT_EQ(dev->Release(), 0u);
        }
        if (d3d)
            d3d->Release();
        d3d9_reset_hooks();
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
    }
};

TEST_P(CharacterEffects, EveryTextCreatesItsEffectWithTheFirstTechniqueTheDeviceCovers)
{
    // The same function the installed layer uses, so the expected technique and the created one
    // are judged by the same word.
    const int32_t caps = D3dxLayer::capabilities();
    for (int slot = 0; slot < CHAR_SHARED_EFFECTS; slot++) {
        SCOPED_TRACE("slot " + std::to_string(slot));
        // Declared inside the loop so that each slot starts empty and its effect is gone before
        // the next one is made.
        Object object;
        object.device = dev;
        char *failure = fx_create_object_effect(&object, character_effect_scripts[slot]);
        // Copied and freed before the assertion, which returns from the test when it fails and
        // would otherwise leak the message.
        const std::string text = failure ? failure : "";
        free(failure);
        ASSERT_EQ(text, "") << FxCompiled(character_effect_scripts[slot], caps).text;
        ASSERT_NE(object.effect, nullptr);
        EXPECT_EQ(object.flags, FX_OBJECT_HAS_EFFECT);
        ASSERT_NE(object.compiler, nullptr);
        EXPECT_EQ(object.compiler->technique, expected_technique(slot, caps));
        D3DXHANDLE current = object.effect->GetCurrentTechnique();
        ASSERT_NE(current, nullptr);
        // D3DXHANDLE is a character pointer type, and this comparison reads the handle as the
        // technique's name.
        EXPECT_STREQ(current, "T0");
        UINT passes = 0;
        EXPECT_EQ(object.effect->Begin(&passes, 0), D3D_OK);
        object.effect->End();
        // Slot 0 and the Dot3 fallbacks draw in two passes, the rest in one.
        const bool two = slot == 0 || expected_technique(slot, caps) == 1;
        // On a Dot3 device, for example, slot 1 expects two passes and slot 4 one; with neither
        // Dot3 nor ps.1.4, slot 1 is back to one.
        EXPECT_EQ(passes, two ? 2u : 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, CharacterEffects,
                         ::testing::Values(Profile{D3D9CapsProfile::Full, "full"}, Profile{D3D9CapsProfile::Ps14, "ps14"},
                                           Profile{D3D9CapsProfile::Dot3, "dot3"},
                                           Profile{D3D9CapsProfile::Multitexture, "multitexture"},
                                           Profile{D3D9CapsProfile::SingleTexture, "single"},
                                           Profile{D3D9CapsProfile::SoftwareVertex, "software_vertex"}),
                         [](const ::testing::TestParamInfo<Profile> &info) { return std::string(info.param.name); });

}  // namespace

#include "tests/characters/character_effect_golden.h"

namespace {

// Needs no device: the capability word is fixed, so the output can be compared character for
// character. Any change to a script that alters its compiled text needs a new golden text.
TEST(CharacterEffectTexts, EachTextCompilesToItsGoldenEffectText)
{
    static_assert(sizeof character_effect_golden / sizeof character_effect_golden[0] == CHAR_SHARED_EFFECTS,
                  "one golden text per slot");
    for (int slot = 0; slot < CHAR_SHARED_EFFECTS; slot++) {
        FxCompiled compiled(character_effect_scripts[slot], FX_TEST_CAPS_PS14);
        EXPECT_EQ(compiled.states_parsed, 1) << slot;
        EXPECT_EQ(compiled.text, character_effect_golden[slot]) << "slot " << slot;
    }
}

// What the texts promise beyond compiling: the morph weights (1 - w, w) of
// Interpolant, the tangent axis of slot 5 chosen without a branch, the
// vertex formats and the parameter names of the slot table.
TEST(CharacterEffectTexts, TheTextsDeclareTheirSlotsParameters)
{
    // Strings that must and must not occur in a slot's compiled text. The search is plain and
    // case-sensitive: an absent "Light" also rules out Light2, but "VECTOR Specular;" rules out
    // only that exact declaration.
    struct Case {
        int slot;
        std::vector<std::string> declared;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {0, {"TEXTURE Tex;", "TEXTURE Phong;", "MATRIX LIGHT;", "VECTOR Camera;", "VECTOR Color;"}, {"Interpolant"}},
        {1, {"TEXTURE Bump;", "VECTOR Ambient;", "VECTOR Light2;", "VECTOR Attenuation2;", "VECTOR Interpolant;"},
         {"VECTOR Specular;"}},
        {3, {"VECTOR Light;", "VECTOR Attenuation;"}, {"Light2", "Color2"}},
        {4, {"TEXTURE Alpha;", "VECTOR Light2;"}, {"Bump"}},
        {7, {"TEXTURE Tex;", "VECTOR Interpolant;"}, {"Light", "Ambient"}},
        {8, {"VECTOR Scale;", "VECTOR Light;"}, {"TEXTURE"}},
    };
    for (const Case &k : cases) {
        const std::string text = FxCompiled(character_effect_scripts[k.slot], FX_TEST_CAPS_PS14).text;
        for (const std::string &d : k.declared)
            EXPECT_NE(text.find(d), std::string::npos) << k.slot << ": " << d;
        for (const std::string &a : k.absent)
            EXPECT_EQ(text.find(a), std::string::npos) << k.slot << ": " << a;
    }
    // Starts at 1 because slot 0 has no Interpolant, as its case above requires. These searches
    // read the script source, not the compiled text.
    for (int slot = 1; slot < CHAR_SHARED_EFFECTS; slot++) {
        const std::string script = character_effect_scripts[slot];
        EXPECT_NE(script.find("MORPH"), std::string::npos) << slot;
        EXPECT_NE(script.find("interpolation(iPos,iPos2,v.x,Interpolant.x,WORLD)"), std::string::npos) << slot;
        EXPECT_NE(script.find("normal_interpolation(iNorm,iNorm2,v.x,Interpolant.x,WORLD)"), std::string::npos);
    }
    const std::string slot5 = character_effect_scripts[5];
    // sge yields 0 or 1, which lets arithmetic pick the axis; the next two checks rule out an if
    // in either spacing.
    EXPECT_NE(slot5.find("sge("), std::string::npos);
    EXPECT_EQ(slot5.find("if ("), std::string::npos);
    EXPECT_EQ(slot5.find("if("), std::string::npos);
}

// The pixel program of the character's Shaders technique on one texel: the
// interpreter samples a stage at its coordinate, so t0 is both the colour
// and a flat bump texel (0.5, 0.5, 1); t1 carries light 1 and v1 light 2 in
// tangent space, packed as 0.5 + 0.5 x direction; v0 is the diffuse colour.
// A side turned away from the lights keeps texture x diffuse (the ambient)
// instead of going black; a side facing light 1 gets twice that.
TEST(CharacterEffectTexts, TheShadedSideShowsTheAmbientColour)
{
    const FxVec4 texel = fx_vec(0.5f, 0.5f, 1.0f, 1.0f), ambient = fx_vec(0.4f, 0.3f, 0.2f, 1.0f);
    // Unpacked with 2 x value - 1, facing is (0, 0, 1), away is (0, 0, -1) and sideways is the
    // zero vector. Against the texel's normal (0, 0, 1) their dot products are 1, -1 and 0, so
    // sideways also serves as an absent light.
    const FxVec4 facing = fx_vec(0.5f, 0.5f, 1.0f, 1.0f), away = fx_vec(0.5f, 0.5f, 0.0f, 1.0f);
    const FxVec4 sideways = fx_vec(0.5f, 0.5f, 0.5f, 1.0f);
    struct Case {
        const char *name;
        FxVec4 light1, light2;
        float scale;  // of texture x diffuse
    } cases[] = {
        {"light 1 in front", facing, sideways, 2.0f},
        {"light 1 behind, light 2 absent", away, sideways, 1.0f},
        {"both lights behind", away, away, 1.0f},
        {"light 1 grazing", sideways, sideways, 1.0f},
    };
    // The programs of pass 0; the version check below confirms that entry 1 is the pixel program
    // before it is run.
    const std::vector<FxProgram> programs =
        fx_pass_programs(FxCompiled(character_effect_scripts[1], FX_TEST_CAPS_PS14).text, 0);
    ASSERT_EQ(programs[1].version, "ps.1.4");
    for (const Case &k : cases) {
        // A fresh machine per case, so no register value carries over from the previous one.
        FxMachine m;
        m.regs["t0"] = texel;
        m.regs["t1"] = k.light1;
        m.regs["v0"] = ambient;
        m.regs["v1"] = k.light2;
        m.run(programs[1]);
        ASSERT_EQ(m.error, "") << k.name;
        // Compares colour only, not alpha. In red, light 1 in front gives 2 x 0.5 x 0.4 = 0.4, and
        // the other cases give 0.2.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(m.regs["r0"][i], k.scale * texel[i] * ambient[i], 1e-5f) << k.name << " channel " << i;
    }
}

}  // namespace
