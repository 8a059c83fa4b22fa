// The Direct3D layer's object model: creation, adapters and modes, format
// checks, capability profiles, reference counting and lifetimes, the lost-device
// state machine and Reset, program caching and the shader-body hook.
#include "tests/platform/d3d9_test_fixture.h"

namespace {

// Tests a Direct3D 9 layer from the caller's side: return codes, reference counts, read-back state
// and the colours of drawn pixels. Plain tests create their own Direct3D object and windows, while
// fixture tests draw through a ready device. Test hooks replace display modes, capabilities,
// format support or the shader translator for the whole process, so a test that installs one has
// to undo it before it ends. Expected counts include the references held by the device and its
// bindings, which makes the order of releases part of what is tested.
DWORD float_bits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Reads the count without changing it: AddRef raises it by one and Release returns the value after
// lowering it again. The caller must hold a live object.
DWORD refs(IDirect3DUnknown9 *object) {
    object->AddRef();
    return object->Release();
}

} // namespace

// D3D_SDK_VERSION is 32; any reference left inside the object would make the final Release return
// more than 0.
TEST(D3D9Object, OnlySdkVersion32MakesAnObject) {
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    EXPECT_EQ(d3d->GetAdapterCount(), 1u);
    EXPECT_EQ(d3d->Release(), 0u);
}

TEST(D3D9Object, ModesAreEnumeratedInListOrderAndTheDesktopIsFirst) {
    // The first entry plays the desktop mode and the other four are the enumerable ones. Widths
    // are not sorted, so an implementation that sorts the list would fail.
    const D3DDISPLAYMODE modes[] = {{1280, 1024, 60, D3DFMT_X8R8G8B8}, {640, 480, 60, D3DFMT_X8R8G8B8},
                                    {800, 600, 60, D3DFMT_X8R8G8B8},   {1024, 768, 60, D3DFMT_X8R8G8B8},
                                    {1152, 864, 60, D3DFMT_X8R8G8B8}};
    d3d9_set_display_modes(modes, 5);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DDISPLAYMODE m;
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &m), D3D_OK);
    EXPECT_EQ(m.Width, 1280u);
    EXPECT_EQ(m.Format, (D3DFORMAT)D3DFMT_X8R8G8B8);
    ASSERT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 4u);
    EXPECT_EQ(d3d->GetAdapterModeCount(0, D3DFMT_R5G6B5), 0u);
    for (UINT i = 0; i < 4; i++) {
        ASSERT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m), D3D_OK);
        // Enumeration skips the desktop entry, so index 0 gives 640 x 480, index 3 gives 1152 x
        // 864, and index 4 is already out of range.
        EXPECT_EQ(m.Width, modes[i + 1].Width);
        EXPECT_EQ(m.Height, modes[i + 1].Height);
    }
    EXPECT_EQ(d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, 4, &m), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d->EnumAdapterModes(1, D3DFMT_X8R8G8B8, 0, &m), D3DERR_INVALIDCALL);
    // The hook also affects an object that already exists.
    d3d9_set_adapter_count(2);
    EXPECT_EQ(d3d->GetAdapterCount(), 2u);
    d3d->Release();
    d3d9_reset_hooks();
}

TEST(D3D9Object, FormatChecksAgreeAndCanBeRefused) {
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    const D3DFORMAT x8 = D3DFMT_X8R8G8B8;
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, x8, x8, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE), D3DERR_NOTAVAILABLE);
    // Each row is one CheckDeviceFormat question. The 24-bit colour format cannot be a render
    // target although the two 32-bit ones can, and a colour format is refused as a depth buffer.
    const struct {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    } rows[] = {
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_X8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R8G8B8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_X1R5G5B5, D3D_OK},
        {0, D3DRTYPE_TEXTURE, D3DFMT_A4R4G4B4, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D32, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D15S1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
    };
    // All rows share one expectation, so the format is printed to tell which one failed.
    for (auto &row : rows)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x8, row.usage, row.type, row.format), row.expected)
            << row.format;
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, x8, x8, D3DFMT_D24S8), D3D_OK);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, x8, x8, D3DFMT_D15S1), D3DERR_NOTAVAILABLE);
    // A device without D24S8: both checks refuse it.
    d3d9_set_format_unsupported(D3DFMT_D24S8, true);
    EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, x8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, x8, x8, D3DFMT_D24S8), D3DERR_NOTAVAILABLE);
    // The refusal can be lifted on the same object, so the answer is worked out per call and not
    // fixed at creation.
    d3d9_set_format_unsupported(D3DFMT_D24S8, false);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, x8, x8, D3DFMT_D24S8), D3D_OK);
    d3d->Release();
    d3d9_reset_hooks();
}

// One capability profile with the caps it must report. ps and vs hold only the low word of the
// shader version, major in the high byte and minor in the low one: 0x104 is 1.4, and 0 means no
// shaders.
struct ProfileCase {
    D3D9CapsProfile profile;
    const char *name;
    DWORD ps, vs;
    bool two_sided, dot3, bump;
    DWORD textures;
};
class D3D9ProfileTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(D3D9ProfileTest, CapsFollowTheProfile) {
    const ProfileCase &c = GetParam();
    D3D9CapsProfile by_name;
    // The text name and the enum value must lead to the same profile.
    ASSERT_TRUE(d3d9_caps_profile_from_name(c.name, &by_name));
    EXPECT_EQ(by_name, c.profile);
    d3d9_set_caps_profile(c.profile);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DCAPS9 caps;
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    // Version tokens carry a shader-type tag in their upper word. Masking it off turns 0xFFFF0104
    // into 0x104, which is what the case table stores.
    EXPECT_EQ(caps.PixelShaderVersion & 0xFFFF, c.ps);
    EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, c.vs);
    EXPECT_EQ((caps.StencilCaps & D3DSTENCILCAPS_TWOSIDED) != 0, c.two_sided);
    EXPECT_EQ((caps.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) != 0, c.dot3);
    EXPECT_EQ((caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) != 0, c.bump);
    EXPECT_EQ(caps.MaxSimultaneousTextures, c.textures);
    // These limits hold in every profile listed below, even the one with a single texture.
    EXPECT_EQ(caps.MaxActiveLights, 8u);
    EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS);
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    d3d->Release();
    d3d9_reset_hooks();
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, D3D9ProfileTest,
    ::testing::Values(ProfileCase{D3D9CapsProfile::Full, "full", 0x200, 0x200, true, true, true, 8},
                      ProfileCase{D3D9CapsProfile::Ps14, "ps14", 0x104, 0x101, false, true, true, 8},
                      ProfileCase{D3D9CapsProfile::Dot3, "dot3", 0, 0, false, true, false, 4},
                      ProfileCase{D3D9CapsProfile::Multitexture, "multitexture", 0, 0, false, false, false, 2},
                      ProfileCase{D3D9CapsProfile::SingleTexture, "single", 0, 0, false, false, false, 1},
                      ProfileCase{D3D9CapsProfile::SoftwareVertex, "software", 0x200, 0x101, true, true, true, 8}));

TEST(D3D9Object, HalFailureFallsBackToReferenceDevice) {
    HWND hwnd = d3d9_test_window("d3d9 fallback", 8, 8);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 8, 8, D3DFMT_D24S8);
    IDirect3DDevice9 *dev = nullptr;
    // Makes only the hardware device type fail, so the reference type can still be created from
    // the same object.
    d3d9_fail_create_device(D3DDEVTYPE_HAL, true);
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev),
              D3DERR_NOTAVAILABLE);
    // A failed creation must not leave a pointer behind, since a caller tests it before trying the
    // next device type.
    EXPECT_EQ(dev, nullptr);
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_REF, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    D3DCAPS9 caps;
    dev->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.DeviceType, (D3DDEVTYPE)D3DDEVTYPE_REF);
    // The device holds the Direct3D object.
    EXPECT_EQ(refs(d3d), 2u);
    // The device goes first: it gives back its reference to the Direct3D object, so the next
    // Release reaches 0.
    EXPECT_EQ(dev->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
    DestroyWindow(hwnd);
    d3d9_reset_hooks();
}

TEST(D3D9Object, SixteenBitBackBufferReadsBackAs565) {
    HWND hwnd = d3d9_test_window("d3d9 565", 8, 8);
    IDirect3D9 *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    // The back buffer is 8 x 4, and D16 has no stencil bits, which the stencil clear at the end
    // relies on.
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 8, 4, D3DFMT_D16);
    pp.BackBufferFormat = D3DFMT_R5G6B5;
    IDirect3DDevice9 *dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    // Rectangles give left, top, right and bottom with the last two exclusive, so rows 2 and 3
    // turn green while rows 0 and 1 stay red.
    D3DRECT green = {0, 2, 8, 4};
    dev->Clear(1, &green, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    IDirect3DSurface9 *bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Eight pixels of two bytes each, with no padding.
    EXPECT_EQ(lr.Pitch, 16);
    uint16_t top, bottom;
    memcpy(&top, lr.pBits, 2);
    // Reads the first pixel of row 3, the last row. In 5-6-5 layout full red is the top five bits,
    // 0xF800, and full green the middle six, 0x07E0.
    memcpy(&bottom, (uint8_t *)lr.pBits + 3 * lr.Pitch, 2);
    EXPECT_EQ(top, 0xF800);
    EXPECT_EQ(bottom, 0x07E0);
    bb->UnlockRect();
    bb->Release();
    // A clear of the stencil on a depth format without one is ignored.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    DestroyWindow(hwnd);
}

// ---- References and lifetimes ------------------------------------------------------------

TEST_F(D3D9Test, TextureReferencesFromSurfacesBindingsAndGetTexture) {
    IDirect3DTexture9 *t = nullptr;
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    EXPECT_EQ(refs(t), 1u);
    IDirect3DSurface9 *s = nullptr;
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    EXPECT_EQ(refs(t), 2u); // a level surface counts on its texture
    // A surface shares its texture's count, so its Release returns the 1 that remains on the
    // texture, not 0.
    EXPECT_EQ(s->Release(), 1u);
    ASSERT_EQ(dev->SetTexture(0, t), D3D_OK);
    // The binding holds its own reference, and GetTexture adds another for the caller, which must
    // be released.
    EXPECT_EQ(refs(t), 2u);
    IDirect3DBaseTexture9 *got = nullptr;
    ASSERT_EQ(dev->GetTexture(0, &got), D3D_OK);
    EXPECT_EQ(got, t);
    EXPECT_EQ(refs(t), 3u);
    got->Release();
    // Released by the application, kept alive by the binding, still drawable.
    EXPECT_EQ(t->Release(), 1u);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    textured_rect();
    // Drops the last reference, so t must not be used from here on.
    EXPECT_EQ(dev->SetTexture(0, nullptr), D3D_OK);
    ASSERT_EQ(dev->GetTexture(0, &got), D3D_OK);
    // An empty stage is not an error: the call succeeds and hands back null. Only a stage out of
    // range is refused.
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(dev->GetTexture(99, &got), D3DERR_INVALIDCALL);
}

TEST_F(D3D9Test, SurfaceGettersAddReferencesAndNullTargetsAreRefused) {
    IDirect3DSurface9 *bb = nullptr, *rt = nullptr, *ds = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    ASSERT_EQ(dev->GetRenderTarget(0, &rt), D3D_OK);
    ASSERT_EQ(dev->GetDepthStencilSurface(&ds), D3D_OK);
    // The back buffer is the default render target, so both getters return the same object with
    // one reference each.
    EXPECT_EQ(bb, rt);
    // Compared only with itself, because the device holds references of its own.
    DWORD before = refs(rt);
    bb->Release();
    EXPECT_EQ(refs(rt), before - 1);
    EXPECT_EQ(dev->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
    IDirect3DSurface9 *still = nullptr;
    dev->GetRenderTarget(0, &still);
    // The refused call must leave the old target bound.
    EXPECT_EQ(still, rt);
    still->Release();
    // Setting the depth surface to null is allowed and clears with depth refuse.
    ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    rect(0, 0, 16, 16, 0xFFFFFFFF); // draws without a depth buffer
    EXPECT_COLOUR(pixel(3, 3), 0xFFFFFF);
    // The test's own reference kept the depth surface alive while it was unbound, so it is bound
    // again before that reference is released.
    dev->SetDepthStencilSurface(ds);
    rt->Release();
    ds->Release();
    IDirect3DDevice9 *same = nullptr;
    // bb no longer has a reference of its own here; the device keeps its back buffer alive.
    ASSERT_EQ(bb->GetDevice(&same), D3D_OK);
    EXPECT_EQ(same, dev);
    same->Release();
}

TEST_F(D3D9Test, StatesReadBackAsSet) {
    // Render states are DWORDs, so a float travels as its raw bits, not as a converted number.
    dev->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, float_bits(-2.0f));
    DWORD v = 0;
    dev->GetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, &v);
    EXPECT_EQ(v, float_bits(-2.0f));
    dev->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 3);
    dev->GetTextureStageState(1, D3DTSS_TEXCOORDINDEX, &v);
    EXPECT_EQ(v, 3u);
    dev->SetSamplerState(4, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    dev->GetSamplerState(4, D3DSAMP_MIPFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR);
    // Out-of-range identifiers are refused: the state number is far too large, and texture stages
    // run from 0 to 7.
    EXPECT_EQ(dev->SetRenderState(5000, 1), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
    D3DMATRIX m;
    // Sixteen different values, from -1 up to 4.55, show up a transposed matrix, and the byte
    // comparison below also catches any rounding.
    for (int i = 0; i < 16; i++)
        (&m._11)[i] = (float)i * 0.37f - 1.0f;
    dev->SetTransform(D3DTS_PROJECTION, &m);
    D3DMATRIX back;
    dev->GetTransform(D3DTS_PROJECTION, &back);
    EXPECT_EQ(memcmp(&m, &back, sizeof m), 0);
    // Starting at 8 with a size of 16 it would reach 24, beyond the 16 x 16 target. The refused
    // viewport must leave the old one in force.
    D3DVIEWPORT9 bad = {8, 8, 16, 16, 0, 1};
    EXPECT_EQ(dev->SetViewport(&bad), D3DERR_INVALIDCALL);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 16u);
    D3DLIGHT9 l;
    // Light 7 has never been set, so there is nothing to read until enabling it creates one.
    EXPECT_EQ(dev->GetLight(7, &l), D3DERR_INVALIDCALL);
    dev->LightEnable(7, TRUE); // defines the default light
    ASSERT_EQ(dev->GetLight(7, &l), D3D_OK);
    EXPECT_EQ(l.Type, (D3DLIGHTTYPE)D3DLIGHT_DIRECTIONAL);
    BOOL on = FALSE;
    dev->GetLightEnable(7, &on);
    EXPECT_TRUE(on);
}

// ---- Lost device and Reset --------------------------------------------------------------------

TEST_F(D3D9Test, LostDeviceStateMachine) {
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    // Two TestCooperativeLevel calls will report the device as lost, after which it asks for a
    // reset. Reset, Present and Clear in between do not use up these two answers.
    d3d9_force_device_lost(dev, 2);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
    // Drawing while lost does nothing and reports success.
    EXPECT_EQ(dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // This answer repeats until a Reset succeeds; polling alone never brings the device back.
    EXPECT_EQ(dev->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    EXPECT_EQ(dev->TestCooperativeLevel(), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// Three references to default-pool resources block Reset, and they are released one at a time to
// show that each is enough alone. The managed vertex buffer stays alive throughout and does not
// block it.
TEST_F(D3D9Test, ResetRefusedWhileDefaultResourcesLive) {
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    IDirect3DTexture9 *target = nullptr;
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    IDirect3DVertexBuffer9 *vb = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC, 0, D3DPOOL_DEFAULT, &vb, nullptr),
              D3D_OK);
    IDirect3DSurface9 *bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    IDirect3DVertexBuffer9 *managed = nullptr;
    ASSERT_EQ(dev->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    target->Release();
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL);
    vb->Release();
    EXPECT_EQ(dev->Reset(&pp), D3DERR_INVALIDCALL); // the back buffer reference
    bb->Release();
    // Only device bindings left on a DEFAULT resource: Reset drops them.
    ASSERT_EQ(dev->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
              D3D_OK);
    // After the release below, only the device's binding keeps the texture alive. Reset may clear
    // that by itself, unlike a reference held by the application.
    dev->SetTexture(2, target);
    target->Release();
    EXPECT_EQ(dev->Reset(&pp), D3D_OK);
    IDirect3DBaseTexture9 *got = nullptr;
    dev->GetTexture(2, &got);
    EXPECT_EQ(got, nullptr);
    managed->Release();
}

TEST_F(D3D9Test, ManagedContentsSurviveResetAndStateReturnsToDefaults) {
    IDirect3DTexture9 *t = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF00FF00});
    // If this setting survived Reset, the rectangle drawn below would fail every depth test.
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
    clear(0xFFFF0000);
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    // The back buffer's old contents are gone.
    EXPECT_COLOUR(pixel(4, 4), 0x000000);
    DWORD v = 0;
    dev->GetRenderState(D3DRS_ZFUNC, &v);
    EXPECT_EQ(v, (DWORD)D3DCMP_LESSEQUAL);
    dev->GetRenderState(D3DRS_LIGHTING, &v);
    EXPECT_EQ(v, (DWORD)TRUE);
    // Reset switched lighting back on, its default, so it has to be turned off again before the
    // unlit draw.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    // The texture is not filled again after Reset, so a green pixel shows that the layer restored
    // its contents.
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    textured_rect();
    EXPECT_COLOUR(pixel(4, 4), 0x00FF00);
    dev->SetTexture(0, nullptr);
    t->Release();
}

TEST_F(D3D9Test, ResetChangesTheBackBufferSize) {
    // Width and height differ, so swapping them would show. The viewport must follow the new size
    // without being set.
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(s_hwnd, 32, 8, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&pp), D3D_OK);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 8u);
    IDirect3DSurface9 *bb = nullptr;
    dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DSURFACE_DESC desc;
    bb->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 8u);
    bb->Release();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

// ---- Programs and shader bodies ------------------------------------------------------------

TEST_F(D3D9Test, RedundantStateReusesCachedPrograms) {
    clear();
    // These draws build the programs for alpha test on and off before the counters are read;
    // otherwise the first passes of the loop would count as new compiles.
    rect(0, 0, 4, 4, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    rect(0, 0, 4, 4, 0xFFFFFFFF);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    D3D9DeviceStats before = d3d9_device_stats(dev);
    for (int i = 0; i < 50; i++) {
        // The alpha test really alternates, while the two states after it are set to the same
        // value each time. Neither may lead to a new program.
        dev->SetRenderState(D3DRS_ALPHATESTENABLE, i & 1);
        dev->SetRenderState(D3DRS_ZENABLE, TRUE);
        dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        rect(0, 0, 4, 4, 0xFFFFFFFF);
    }
    D3D9DeviceStats after = d3d9_device_stats(dev);
    EXPECT_EQ(after.programs_linked, before.programs_linked);
    EXPECT_EQ(after.shaders_compiled, before.shaders_compiled);
    // One draw call per rectangle, so the equal compile counts are not the result of skipped
    // draws.
    EXPECT_EQ(after.draw_calls, before.draw_calls + 50);
}

TEST_F(D3D9Test, GlslShaderBodiesDrawWithConstants) {
    std::vector<DWORD> ps_tokens =
        d3d9_shader_tokens_from_glsl(true, D3DPS_VERSION(1, 4), "void main() { d3d_oC0 = d3d_oD0.bgra * ps_c[1]; }");
    IDirect3DPixelShader9 *ps = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(ps_tokens.data(), &ps), D3D_OK);
    // Goes into constant register 1, the ps_c[1] of the body. Blue input becomes red after the
    // swizzle and is halved to 0x80.
    const float half[4] = {0.5f, 1.0f, 1.0f, 1.0f};
    dev->SetPixelShaderConstantF(1, half, 1);
    dev->SetPixelShader(ps);
    clear();
    rect(0, 0, 16, 16, 0xFFFF0000);
    EXPECT_COLOUR(pixel(8, 8), 0x0000FF); // red and blue swapped, red scaled by half (it is zero)
    rect(0, 0, 16, 16, 0xFF0000FF);
    EXPECT_COLOUR(pixel(8, 8), 0x800000);
    // The alpha test applies after the body.
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    // Rejects every pixel. The red rectangle would have turned the target blue, so the unchanged
    // 0x800000 shows that the test also works with a pixel shader bound.
    dev->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
    rect(0, 0, 16, 16, 0xFFFF0000);
    EXPECT_COLOUR(pixel(8, 8), 0x800000);
    dev->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);

    std::vector<DWORD> vs_tokens = d3d9_shader_tokens_from_glsl(
        false, D3DVS_VERSION(1, 1),
        "void main() { gl_Position = vec4(d3d_in_position0.xyz, 1.0); d3d_oD0 = vs_c[3]; }");
    IDirect3DVertexShader9 *vs = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(vs_tokens.data(), &vs), D3D_OK);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    dev->SetVertexShaderConstantF(3, green, 1);
    dev->SetVertexShader(vs);
    // Back to fixed-function pixels, which pass on the colour the vertex shader writes.
    dev->SetPixelShader(nullptr);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    // Clip-space corners covering the upper left half of the target: pixel (2, 2) is inside and
    // (14, 14) outside. The vertex colours are 0, so green can only come from constant 3.
    XyzColourVertex tri[3] = {{-1, 1, 0.5f, 0}, {1, 1, 0.5f, 0}, {-1, -1, 0.5f, 0}};
    clear();
    triangle(tri);
    EXPECT_COLOUR(pixel(2, 2), 0x00FF00);
    EXPECT_COLOUR(pixel(14, 14), 0x000000);
    dev->SetVertexShader(nullptr);
    vs->Release();
    // A shader released and another made: no stale program is reused.
    ps->Release();
    // The binding kept the released shader alive until this call.
    dev->SetPixelShader(nullptr);
    // A new shader may be allocated at the address of the one just freed. If programs were cached
    // by address alone, the blue pass could draw red.
    for (bool red : {true, false}) {
        const char *body = red ? "void main() { d3d_oC0 = vec4(1.0, 0.0, 0.0, 1.0); }"
                               : "void main() { d3d_oC0 = vec4(0.0, 0.0, 1.0, 1.0); }";
        std::vector<DWORD> tokens = d3d9_shader_tokens_from_glsl(true, D3DPS_VERSION(2, 0), body);
        ASSERT_EQ(dev->CreatePixelShader(tokens.data(), &ps), D3D_OK);
        dev->SetPixelShader(ps);
        rect(0, 0, 16, 16, 0xFFFFFFFF);
        EXPECT_COLOUR(pixel(8, 8), red ? 0xFF0000 : 0x0000FF);
        dev->SetPixelShader(nullptr);
        ps->Release();
    }
}

namespace {
// Stands in for a real translator and shows the hook's contract: return true with a GLSL body, or
// false with an error text. It knows a single pixel token stream and answers with solid yellow.
bool fake_translator(const DWORD *tokens, bool pixel, std::string *glsl, std::string *error) {
    if (!pixel || tokens[1] != 0x12345678) {
        *error = "unknown";
        return false;
    }
    *glsl = "void main() { d3d_oC0 = vec4(1.0, 1.0, 0.0, 1.0); }";
    return true;
}
} // namespace

TEST_F(D3D9Test, TokenStreamsGoThroughTheInstalledTranslator) {
    const DWORD known[] = {D3DPS_VERSION(1, 4), 0x12345678, 0x0000FFFF};
    const DWORD unknown[] = {D3DPS_VERSION(1, 4), 0x11111111, 0x0000FFFF};
    // The version token says vertex shader, so creating a pixel shader from it must fail.
    const DWORD vertex_version_as_pixel[] = {D3DVS_VERSION(1, 1), 0x0000FFFF};
    IDirect3DPixelShader9 *ps = nullptr;
    EXPECT_EQ(dev->CreatePixelShader(known, &ps), D3DERR_INVALIDCALL); // no translator yet
    // A refused creation leaves the output pointer null.
    EXPECT_EQ(ps, nullptr);
    d3d9_set_shader_translator(fake_translator);
    EXPECT_EQ(dev->CreatePixelShader(unknown, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreatePixelShader(vertex_version_as_pixel, &ps), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev->CreatePixelShader(nullptr, &ps), D3DERR_INVALIDCALL);
    ASSERT_EQ(dev->CreatePixelShader(known, &ps), D3D_OK);
    dev->SetPixelShader(ps);
    clear();
    rect(0, 0, 16, 16, 0xFFFFFFFF);
    EXPECT_COLOUR(pixel(8, 8), 0xFFFF00);
    dev->SetPixelShader(nullptr);
    ps->Release();
    // The translator is global, so it is removed for later tests.
    d3d9_set_shader_translator(nullptr);
}

TEST_F(D3D9Test, FvfAndDeclarationsReadBack) {
    EXPECT_EQ(dev->SetFVF(0x114E), D3D_OK);
    DWORD fvf = 0;
    dev->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x114Eu);
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1}, D3DDECL_END()};
    IDirect3DVertexDeclaration9 *decl = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(elements, &decl), D3D_OK);
    D3DVERTEXELEMENT9 back[4];
    UINT count = 0;
    decl->GetDeclaration(back, &count);
    // The count includes the end marker: two elements plus one, and the marker is the entry with
    // stream 0xFF.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(back[1].UsageIndex, 1);
    EXPECT_EQ(back[2].Stream, 0xFF);
    dev->SetVertexDeclaration(decl);
    dev->GetFVF(&fvf);
    // A declaration replaces the vertex format code, which then reads as 0.
    EXPECT_EQ(fvf, 0u);
    IDirect3DVertexDeclaration9 *got = nullptr;
    dev->GetVertexDeclaration(&got);
    EXPECT_EQ(got, decl);
    got->Release();
    // Setting an FVF drops the declaration.
    dev->SetFVF(0x142);
    dev->GetVertexDeclaration(&got);
    EXPECT_EQ(got, nullptr);
    // Reaching 0 shows that SetFVF gave back the device's reference to the declaration.
    EXPECT_EQ(decl->Release(), 0u);
    EXPECT_EQ(dev->SetFVF(0x0F0E), D3DERR_INVALIDCALL); // five weights and no index byte
}

// Switches to full screen at a new size, presents a frame, then returns to a window; Present must
// work after each Reset.
TEST_F(D3D9Test, FullScreenResetAndBack) {
    D3DPRESENT_PARAMETERS full = d3d9_test_params(s_hwnd, 32, 24, D3DFMT_D24S8);
    full.Windowed = FALSE;
    full.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ASSERT_EQ(dev->Reset(&full), D3D_OK);
    D3DVIEWPORT9 vp;
    dev->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 32u);
    EXPECT_EQ(vp.Height, 24u);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3DPRESENT_PARAMETERS windowed = d3d9_test_params(s_hwnd, 16, 16, D3DFMT_D24S8);
    ASSERT_EQ(dev->Reset(&windowed), D3D_OK);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
}

TEST_F(D3D9Test, SecondDeviceDoesNotDisturbTheFirst) {
    IDirect3DTexture9 *t = make_texture(1, 1, D3DFMT_A8R8G8B8, {0xFF00FF00});
    HWND hwnd = d3d9_test_window("d3d9 second", 8, 8);
    D3DPRESENT_PARAMETERS pp = d3d9_test_params(hwnd, 8, 8, D3DFMT_D24S8);
    IDirect3DDevice9 *other = nullptr;
    // Both devices come from the same Direct3D object but have separate windows and back buffers.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &other), D3D_OK);
    other->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0);
    // The first device draws with its own context and texture in between.
    dev->SetTexture(0, t);
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    clear();
    textured_rect();
    EXPECT_COLOUR(pixel(4, 4), 0x00FF00);
    IDirect3DSurface9 *bb = nullptr;
    other->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
    D3DLOCKED_RECT lr;
    ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Pixels are stored as blue, green, red and an unused byte, so byte 2 is red. It must still be
    // 255 after the first device has drawn green.
    EXPECT_EQ(((const uint8_t *)lr.pBits)[2], 255);
    bb->UnlockRect();
    bb->Release();
    // The second device goes away before its window, and the first must still be able to draw with
    // its bound texture afterwards.
    EXPECT_EQ(other->Release(), 0u);
    DestroyWindow(hwnd);
    textured_rect();
    EXPECT_COLOUR(pixel(4, 4), 0x00FF00);
    dev->SetTexture(0, nullptr);
    t->Release();
}
