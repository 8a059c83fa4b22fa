// The Direct3D object: adapters, display modes, format checks, capability
// profiles and device creation, plus the engine-side switches of d3d9_hooks.h.
//
// Left out: real multi-adapter support (every adapter is the one GL context) and
// refresh rates (reported as 60 Hz).
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "platform/d3d9_internal.h"

namespace {

// Answers Direct3D 9 queries about adapters, display modes, formats and capabilities from
// constants and from SDL's view of display 0, and passes device creation on to
// d3d9_create_device_on_window. The switches live in one process-wide HookState that the setters
// change and the queries read on each call, so most changes show at once in existing objects. The
// capability profile is the exception: Direct3DCreate9 copies it into the object, so it has to be
// chosen before that call. Format checks combine a fixed table with the list of refused formats.
struct HookState {
    // Tells an explicit choice of Full from the default, so the environment variable is consulted
    // only while nothing was set.
    bool profile_set = false;
    D3D9CapsProfile profile = D3D9CapsProfile::Full;
    // When not empty, replaces the whole SDL list; entry 0 is then the current display mode and
    // only the later ones are enumerated.
    std::vector<D3DDISPLAYMODE> fake_modes;
    // 0 means not set, and GetAdapterCount then reports one adapter.
    UINT adapter_count = 0;
    bool fail_hal = false, fail_ref = false;
    std::vector<D3DFORMAT> refused;
    D3D9ShaderTranslator translator = nullptr;
    bool present_waits = false;
};

// The state is built on the first call, so a hook may be used even during static initialisation.
HookState &hooks() {
    static HookState state;
    return state;
}

// The only formats known here; one without a row counts as refused. Direct3D packs a pixel with
// blue in the lowest bits, which is what GL_BGRA with a _REV type reads. The X formats share the
// GL storage of their A partners and differ only by the first flag; the second flag marks depth
// formats, followed by their depth and stencil bits.
const D3D9FormatInfo k_formats[] = {
    {D3DFMT_A8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, false, false, 0, 0},
    {D3DFMT_X8R8G8B8, 4, GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, false, 0, 0},
    {D3DFMT_R5G6B5, 2, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, false, false, 0, 0},
    {D3DFMT_X1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, false, 0, 0},
    {D3DFMT_A1R5G5B5, 2, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, false, false, 0, 0},
    {D3DFMT_A4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, false, false, 0, 0},
    {D3DFMT_X4R4G4B4, 2, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, false, 0, 0},
    {D3DFMT_D24S8, 4, GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, 24, 8},
    {D3DFMT_D24X8, 4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, 24, 0},
    {D3DFMT_D32, 4, GL_DEPTH_COMPONENT32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, false, true, 32, 0},
    {D3DFMT_D16, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, false, true, 16, 0},
};

bool is_colour_texture_format(D3DFORMAT f) {
    const D3D9FormatInfo *info = d3d9_format_info(f);
    return info && !info->depth;
}

} // namespace

// The result points into the static table, so it stays valid and is not to be freed. It is null
// for an unknown format.
const D3D9FormatInfo *d3d9_format_info(D3DFORMAT format) {
    for (const D3D9FormatInfo &info : k_formats)
        if (info.format == format)
            return &info;
    return nullptr;
}

// An unknown format is refused as well, so true covers both "switched off" and "never supported".
bool d3d9_format_refused(D3DFORMAT format) {
    const std::vector<D3DFORMAT> &r = hooks().refused;
    return std::find(r.begin(), r.end(), format) != r.end() || !d3d9_format_info(format);
}

// ---- Hooks --------------------------------------------------------------------

void d3d9_set_caps_profile(D3D9CapsProfile profile) {
    hooks().profile = profile;
    hooks().profile_set = true;
}

// An explicit profile wins, then a recognised BRIMHOLT_D3D_CAPS, then Full. An unrecognised name
// is silently passed over. The variable is read again on each call until a profile is set.
D3D9CapsProfile d3d9_caps_profile() {
    if (!hooks().profile_set) {
        D3D9CapsProfile from_env;
        const char *name = getenv("BRIMHOLT_D3D_CAPS");
        if (name && d3d9_caps_profile_from_name(name, &from_env))
            return from_env;
    }
    return hooks().profile;
}

// The match is exact and case-sensitive. On a null or unknown name `*profile` is left untouched,
// so callers must test the result before reading it.
bool d3d9_caps_profile_from_name(const char *name, D3D9CapsProfile *profile) {
    static const struct {
        const char *name;
        D3D9CapsProfile profile;
    } names[] = {{"full", D3D9CapsProfile::Full},
                 {"ps14", D3D9CapsProfile::Ps14},
                 {"dot3", D3D9CapsProfile::Dot3},
                 {"multitexture", D3D9CapsProfile::Multitexture},
                 {"single", D3D9CapsProfile::SingleTexture},
                 {"software", D3D9CapsProfile::SoftwareVertex}};
    for (const auto &entry : names)
        if (name && strcmp(name, entry.name) == 0) {
            *profile = entry.profile;
            return true;
        }
    return false;
}

// The modes are copied, so the caller's array may go afterwards. A count of 0 brings the SDL list
// back.
void d3d9_set_display_modes(const D3DDISPLAYMODE *modes, UINT count) {
    hooks().fake_modes.assign(modes, modes + count);
}

void d3d9_set_adapter_count(UINT count) { hooks().adapter_count = count; }

// Any type other than HAL shares the one `fail_ref` switch, the same split that
// d3d9_create_device_refused makes.
void d3d9_fail_create_device(D3DDEVTYPE type, bool fail) {
    if (type == D3DDEVTYPE_HAL)
        hooks().fail_hal = fail;
    else
        hooks().fail_ref = fail;
}

void d3d9_set_format_unsupported(D3DFORMAT format, bool unsupported) {
    std::vector<D3DFORMAT> &r = hooks().refused;
    // Removing first keeps a format in the list at most once, so a single later call with false
    // allows it again however often it was refused.
    r.erase(std::remove(r.begin(), r.end(), format), r.end());
    if (unsupported)
        r.push_back(format);
}

void d3d9_reset_hooks() {
    // The translator is carried over the reset, since assigning a fresh HookState would clear it
    // along with the test switches.
    D3D9ShaderTranslator translator = hooks().translator;
    hooks() = HookState();
    hooks().translator = translator;
    d3d9_set_presenter_outside_gl_lock(false);
    d3d9_hold_presenter_copies(false);
}

void d3d9_set_present_waits_for_window(bool wait) { hooks().present_waits = wait; }
bool d3d9_present_waits_for_window() { return hooks().present_waits; }

bool d3d9_create_device_refused(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL ? hooks().fail_hal : hooks().fail_ref;
}

void d3d9_set_shader_translator(D3D9ShaderTranslator translator) { hooks().translator = translator; }
D3D9ShaderTranslator d3d9_shader_translator() { return hooks().translator; }

// ---- Direct3D object -------------------------------------------------------------

IDirect3D9 *Direct3DCreate9(UINT sdk_version) {
    if (sdk_version != D3D_SDK_VERSION)
        return nullptr;
    // SDL video is needed before modes() can ask about displays; it is started here only if the
    // program has not done so.
    if (!SDL_WasInit(SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        return nullptr;
    D3D9Direct3D *d3d = new D3D9Direct3D();
    // Taken once: a later d3d9_set_caps_profile affects only objects created after it.
    d3d->profile = d3d9_caps_profile();
    return d3d;
}

// Entry 0 is the desktop mode and the rest are the enumerable ones. With a 1920x1080 desktop and
// SDL listing 1920x1080 at 144 Hz, the same at 60 Hz, then 1280x720, the result is the desktop,
// 1280x720, and 1920x1080 at 60 Hz.
std::vector<D3DDISPLAYMODE> D3D9Direct3D::modes() const {
    if (!hooks().fake_modes.empty())
        return hooks().fake_modes;
    std::vector<D3DDISPLAYMODE> out;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
        out.push_back({(UINT)desktop.w, (UINT)desktop.h, 60, D3DFMT_X8R8G8B8});
    else
        out.push_back({1024, 768, 60, D3DFMT_X8R8G8B8});
    // On failure the count is negative and the loop does not run, leaving the desktop entry alone.
    int count = SDL_GetNumDisplayModes(0);
    for (int i = count - 1; i >= 0; i--) { // SDL lists largest first; Direct3D smallest first
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(0, i, &mode) != 0)
            continue;
        D3DDISPLAYMODE m = {(UINT)mode.w, (UINT)mode.h, mode.refresh_rate ? (UINT)mode.refresh_rate : 60,
                            D3DFMT_X8R8G8B8};
        bool seen = false;
        // Starts at 1 so that the desktop's size can still appear among the enumerable modes.
        // Sizes are compared without the rate, so the first one met, SDL's lowest rate, is kept.
        for (size_t k = 1; k < out.size(); k++)
            seen |= out[k].Width == m.Width && out[k].Height == m.Height;
        if (!seen)
            out.push_back(m);
    }
    // Without a second entry the mode count would be 0; the desktop mode is offered instead.
    if (out.size() == 1)
        out.push_back(out[0]);
    return out;
}

UINT D3D9Direct3D::GetAdapterCount() { return hooks().adapter_count ? hooks().adapter_count : 1; }

UINT D3D9Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8)
        return 0;
    // Leaves out the desktop entry. The list is never empty, so this cannot wrap; a single fake
    // mode gives 0.
    return (UINT)modes().size() - 1;
}

HRESULT D3D9Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) {
    if (!out || adapter >= GetAdapterCount() || format != D3DFMT_X8R8G8B8)
        return D3DERR_INVALIDCALL;
    std::vector<D3DDISPLAYMODE> all = modes();
    // Mode 0 is entry 1. With three entries, modes 0 and 1 exist and mode 2 fails, since 3 >= 3.
    if (mode + 1 >= all.size())
        return D3DERR_INVALIDCALL;
    *out = all[mode + 1];
    return D3D_OK;
}

HRESULT D3D9Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) {
    if (!mode || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *mode = modes()[0];
    return D3D_OK;
}

// A bad adapter is an invalid call, while an unsupported format is merely not available. The
// device type and the windowed flag play no part, so a failure set by d3d9_fail_create_device does
// not show here.
HRESULT D3D9Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE, D3DFORMAT display_format,
                                      D3DFORMAT back_buffer_format, BOOL) {
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    if (display_format != D3DFMT_X8R8G8B8 || d3d9_format_refused(display_format))
        return D3DERR_NOTAVAILABLE;
    if (back_buffer_format != D3DFMT_X8R8G8B8 && back_buffer_format != D3DFMT_A8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    return d3d9_format_refused(back_buffer_format) ? D3DERR_NOTAVAILABLE : D3D_OK;
}

HRESULT D3D9Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT, DWORD usage,
                                        D3DRESOURCETYPE resource_type, D3DFORMAT format) {
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    const D3D9FormatInfo *info = d3d9_format_info(format);
    if (!info || d3d9_format_refused(format))
        return D3DERR_NOTAVAILABLE;
    // Must come before the plain depth test below, which turns away every depth format. D24S8 thus
    // passes as a depth-stencil surface, but not as a texture or without the usage flag.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return info->depth && resource_type == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
    if (info->depth)
        return D3DERR_NOTAVAILABLE;
    // Of the colour formats only the two 32-bit ones can be rendered to; the 16-bit ones pass as
    // textures and plain surfaces.
    if ((usage & D3DUSAGE_RENDERTARGET) && format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    return resource_type == D3DRTYPE_TEXTURE || resource_type == D3DRTYPE_SURFACE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT D3D9Direct3D::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE, D3DFORMAT, D3DFORMAT render_target_format,
                                             D3DFORMAT depth_format) {
    if (adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    const D3D9FormatInfo *depth = d3d9_format_info(depth_format);
    // Any known colour format goes with any allowed depth format; their bit sizes are not
    // compared, so R5G6B5 with D24S8 matches.
    if (!depth || !depth->depth || d3d9_format_refused(depth_format) || !is_colour_texture_format(render_target_format))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

// Fills in the Full profile first, then each case of the switch lowers what its profile lacks.
// Fields not set here stay zero, so a new capability must be added above the switch and taken away
// in the cases that should not have it.
D3DCAPS9 D3D9Direct3D::caps_for(UINT adapter, D3DDEVTYPE type) const {
    D3DCAPS9 c = {};
    c.DeviceType = type;
    c.AdapterOrdinal = adapter;
    c.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_TWO | D3DPRESENT_INTERVAL_THREE |
                              D3DPRESENT_INTERVAL_IMMEDIATE;
    c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    c.RasterCaps = D3DPRASTERCAPS_DITHER | D3DPRASTERCAPS_ZTEST | D3DPRASTERCAPS_MIPMAPLODBIAS |
                   D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS | D3DPRASTERCAPS_DEPTHBIAS;
    c.ZCmpCaps = c.AlphaCmpCaps = 0xFF;
    c.SrcBlendCaps = c.DestBlendCaps = 0x1FFF;
    c.MaxTextureWidth = c.MaxTextureHeight = 4096;
    c.MaxTextureRepeat = 8192;
    c.MaxTextureAspectRatio = 4096;
    c.MaxAnisotropy = 1;
    c.StencilCaps = 0xFF | D3DSTENCILCAPS_TWOSIDED;
    c.FVFCaps = 8;
    c.TextureOpCaps = 0x03FFFFFF;
    c.MaxTextureBlendStages = 8;
    c.MaxSimultaneousTextures = 8;
    c.MaxActiveLights = D3D9_ACTIVE_LIGHTS;
    c.MaxVertexBlendMatrices = 4;
    c.MaxPointSize = 64.0f;
    c.MaxPrimitiveCount = 0xFFFFFF;
    c.MaxVertexIndex = 0xFFFFFF;
    c.MaxStreams = 2;
    c.MaxStreamStride = 255;
    c.VertexShaderVersion = D3DVS_VERSION(2, 0);
    c.MaxVertexShaderConst = 256;
    c.PixelShaderVersion = D3DPS_VERSION(2, 0);
    c.PixelShader1xMaxValue = 8.0f;
    c.NumSimultaneousRTs = 1;
    switch (profile) {
    case D3D9CapsProfile::Full:
        break;
    case D3D9CapsProfile::Ps14:
        c.PixelShaderVersion = D3DPS_VERSION(1, 4);
        c.VertexShaderVersion = D3DVS_VERSION(1, 1);
        c.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
        break;
    case D3D9CapsProfile::Dot3:
        // Version 0 tells the caller that there are no programmable shaders, leaving the
        // fixed-function stages.
        c.PixelShaderVersion = c.VertexShaderVersion = 0;
        c.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
        c.TextureOpCaps &= ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE);
        c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 4;
        break;
    case D3D9CapsProfile::Multitexture:
        c.PixelShaderVersion = c.VertexShaderVersion = 0;
        c.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
        c.TextureOpCaps &= ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3);
        // Both limits are lowered together, so each blend stage can still have a texture of its
        // own.
        c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 2;
        break;
    case D3D9CapsProfile::SingleTexture:
        c.PixelShaderVersion = c.VertexShaderVersion = 0;
        c.StencilCaps &= ~D3DSTENCILCAPS_TWOSIDED;
        c.TextureOpCaps &= ~(D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE | D3DTEXOPCAPS_DOTPRODUCT3 |
                             D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATE4X | D3DTEXOPCAPS_ADDSIGNED |
                             D3DTEXOPCAPS_ADDSIGNED2X);
        c.MaxTextureBlendStages = c.MaxSimultaneousTextures = 1;
        break;
    case D3D9CapsProfile::SoftwareVertex:
        c.VertexShaderVersion = D3DVS_VERSION(1, 1);
        break;
    }
    return c;
}

HRESULT D3D9Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) {
    if (!caps || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *caps = caps_for(adapter, type);
    return D3D_OK;
}

HRESULT D3D9Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD flags,
                                   D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) {
    if (!device || !params || adapter >= GetAdapterCount())
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    // The device window in the parameters wins; the focus window is used only when that is null.
    // `*device` is already null by now, so a caller does not keep a stale pointer if creation
    // fails.
    HWND hwnd = params->hDeviceWindow ? params->hDeviceWindow : focus_window;
    SDL_Window *window = win32_sdl_window(hwnd);
    return d3d9_create_device_on_window(this, window, type, flags, params, device);
}
