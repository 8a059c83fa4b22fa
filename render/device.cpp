// Device creation, recovery, frames, clears, viewports and screenshots.
#include "render/device.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <cstring>

#include "base/file_reader.h"
#include "base/image_buffer.h"
#include "base/log.h"
#include "base/png.h"
#include "platform/d3dx9.h"
#include "render/batch2d.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"

namespace {

// Tried in this order by choose_depth_32 once stencil has been ruled out; the first format that
// passes depth_matches is taken.
const D3DFORMAT k_window_depth_formats[] = {D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};
const D3DFORMAT k_target_depth_formats[] = {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D24X8, D3DFMT_D16};

// Clearing the pointer makes a second call do nothing, so the teardown paths can run over objects
// that were half made or already given up.
template <typename T>
void release(T **object) {
    if (*object) {
        (*object)->Release();
        *object = nullptr;
    }
}

// Two conditions must hold: the format exists as a depth surface under this display format, and it
// can be paired with a colour buffer. The display format is passed for both the adapter and the
// colour buffer, so the answer is valid only when the two are the same.
bool depth_matches(RendererState *s, D3DFORMAT display, D3DFORMAT depth) {
    return SUCCEEDED(s->d3d->CheckDeviceFormat(s->adapter, D3DDEVTYPE_HAL, display, D3DUSAGE_DEPTHSTENCIL,
                                                D3DRTYPE_SURFACE, depth)) &&
           SUCCEEDED(s->d3d->CheckDepthStencilMatch(s->adapter, D3DDEVTYPE_HAL, display, display, depth));
}

// D24S8 when a stencil buffer is wanted and available; otherwise the first
// depth-only format that matches, and no stencil.
D3DFORMAT choose_depth_32(RendererState *s, D3DFORMAT display) {
    if (s->stencil && depth_matches(s, display, D3DFMT_D24S8))
        return D3DFMT_D24S8;
    // The flag must match the buffer that is really created: r3d_clear and r3d_clear_stencil read
    // it, and Direct3D rejects a stencil clear on a depth format without stencil bits.
    s->stencil = 0;
    for (D3DFORMAT f : k_window_depth_formats)
        if (depth_matches(s, display, f))
            return f;
    // Last resort, returned although the loop has just seen it fail; the device creation then
    // decides.
    return D3DFMT_D16;
}

// Counterpart of choose_depth_32 for 16-bit colour. It has two stencil formats to try before
// giving stencil up, and then prefers the 16-bit depth format over the wider ones.
D3DFORMAT choose_depth_16(RendererState *s, D3DFORMAT display) {
    if (s->stencil) {
        for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D15S1})
            if (depth_matches(s, display, f))
                return f;
    }
    s->stencil = 0;
    for (D3DFORMAT f : {D3DFMT_D16, D3DFMT_D24X8, D3DFMT_D32})
        if (depth_matches(s, display, f))
            return f;
    return D3DFMT_D16;
}

UINT present_interval(RendererState *s) {
    // Option values other than 1, 2 and 3 mean presenting without waiting for the vertical
    // retrace.
    switch (r3d_option_value(s, R3D_OPT_PRESENT_INTERVAL)) {
    case 1:
        return D3DPRESENT_INTERVAL_ONE;
    case 2:
        return D3DPRESENT_INTERVAL_TWO;
    case 3:
        return D3DPRESENT_INTERVAL_THREE;
    default:
        return D3DPRESENT_INTERVAL_IMMEDIATE;
    }
}

// The parameters are kept in the state, not in a local, because r3d_begin_frame passes the same
// block to Reset when it recovers a lost device.
void fill_present(RendererState *s, UINT width, UINT height, D3DFORMAT colour, D3DFORMAT depth, bool windowed) {
    D3DPRESENT_PARAMETERS &p = s->present;
    memset(&p, 0, sizeof p);
    p.BackBufferWidth = width;
    p.BackBufferHeight = height;
    p.BackBufferFormat = colour;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_FLIP;
    p.hDeviceWindow = s->window;
    p.Windowed = windowed;
    p.EnableAutoDepthStencil = TRUE;
    p.AutoDepthStencilFormat = depth;
    // r3d_screenshot locks the back buffer directly, which Direct3D allows only with this flag.
    p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    p.FullScreen_RefreshRateInHz = 0;
    // The present interval option counts in full screen only; a window is fixed at one retrace.
    p.PresentationInterval = windowed ? D3DPRESENT_INTERVAL_ONE : present_interval(s);
}

// With two adapters or more, the first that runs a hardware device with
// X8R8G8B8 for display and back buffer full screen.
int32_t choose_adapter(IDirect3D9 *d3d) {
    UINT count = d3d->GetAdapterCount();
    // A single adapter is taken without a test, and 0 is also the answer when no adapter passes.
    if (count < 2)
        return 0;
    for (UINT a = 0; a < count; a++)
        if (SUCCEEDED(d3d->CheckDeviceType(a, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE)))
            return (int32_t)a;
    return 0;
}

void release_targets(RendererState *s) {
    for (int i = 0; i < R3D_MAX_TARGETS; i++) {
        release(&s->target_depths[i]);
        release(&s->target_surfaces[i]);
        release(&s->target_textures[i]);
    }
}

// Makes the render targets in the chosen formats; any failure switches render
// targets off and releases what was made.
void create_targets(RendererState *s) {
    // The count is forced into 0..R3D_MAX_TARGETS, since it indexes the fixed arrays of textures,
    // surfaces, depths and viewports.
    int32_t count = std::min<int32_t>(std::max<int32_t>(s->target_count, 0), R3D_MAX_TARGETS);
    for (int32_t i = 0; i < count; i++) {
        UINT edge = (UINT)std::max<int32_t>(s->target_sizes[i], 1);
        if (FAILED(s->device->CreateTexture(edge, edge, 1, D3DUSAGE_RENDERTARGET, s->target_format, D3DPOOL_DEFAULT,
                                            &s->target_textures[i], nullptr))) {
            s->targets_on = 0;
            continue;
        }
        if (FAILED(s->target_textures[i]->GetSurfaceLevel(0, &s->target_surfaces[i]))) {
            s->targets_on = 0;
            break;
        }
        s->target_depth_format = D3DFMT_UNKNOWN;
        // The depth format has to pair with the target's colour format, which can differ from the
        // back buffer's, so the choice made for the window cannot be reused here.
        for (D3DFORMAT f : k_target_depth_formats)
            if (SUCCEEDED(s->d3d->CheckDepthStencilMatch(s->adapter, D3DDEVTYPE_HAL, s->display_format,
                                                         s->target_format, f))) {
                s->target_depth_format = f;
                break;
            }
        if (s->target_depth_format == D3DFMT_UNKNOWN) {
            s->targets_on = 0;
            continue;
        }
        if (FAILED(s->device->CreateDepthStencilSurface(edge, edge, s->target_depth_format, D3DMULTISAMPLE_NONE, 0,
                                                        TRUE, &s->target_depths[i], nullptr))) {
            s->targets_on = 0;
            break;
        }
        s->target_viewports[i] = {0, 0, edge, edge, 0.0f, 1.0f};
    }
    // The set is all or nothing: one failed target drops those already made. The flag stays 0, so
    // a later recovery in r3d_begin_frame does not try to rebuild them.
    if (!s->targets_on)
        release_targets(s);
}

// The caller's list is in order of preference. When no format can be a render-target texture the
// feature is switched off, which is why finish_creation tests targets_on again after this call.
void choose_target_format(RendererState *s, std::initializer_list<D3DFORMAT> order) {
    for (D3DFORMAT f : order)
        if (SUCCEEDED(s->d3d->CheckDeviceFormat(s->adapter, D3DDEVTYPE_HAL, s->display_format, D3DUSAGE_RENDERTARGET,
                                                D3DRTYPE_TEXTURE, f))) {
            s->target_format = f;
            return;
        }
    s->targets_on = 0;
}

// Every render target cleared once with depth testing on, then the back buffer.
void clear_targets(RendererState *s) {
    if (!s->targets_on)
        return;
    for (int32_t i = 0; i < std::min<int32_t>(s->target_count, R3D_MAX_TARGETS); i++) {
        // Binding goes through the state call, so r3d_clear acts on target i instead of the back
        // buffer.
        r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(i));
        r3d_set_state(s, R3D_STATE_DEPTH, R3D_DEPTH_ON);
        r3d_clear(s);
    }
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
}

// A Reset returns the device's lights to their defaults, but the state keeps its own copy of each
// slot. Used slots are sent again from that copy, and the enabled flag picks the call, so a light
// that was off does not come back on.
void redefine_lights(RendererState *s) {
    for (int32_t i = 0; i < R3D_LIGHT_SLOTS; i++) {
        if (!s->light_used[i])
            continue;
        r3d_light_set_device(s, i);
        if (s->lights[i].enabled)
            r3d_light_enable(s, i);
        else
            r3d_light_apply(s, i);
    }
}

// D3DX effects hold device resources of their own: OnLostDevice must come before a Reset and
// OnResetDevice after it, so this function and builtin_effects_reset belong together around the
// Reset.
void builtin_effects_lost(RendererState *s) {
    for (ID3DXEffect *e : s->builtin_effects)
        if (e)
            e->OnLostDevice();
}

void builtin_effects_reset(RendererState *s) {
    for (ID3DXEffect *e : s->builtin_effects)
        if (e)
            e->OnResetDevice();
}

// Everything the device must give up before a Reset: effects are told, the
// default-pool objects and every surface reference are released.
void release_steps(RendererState *s) {
    // Reset fails while default-pool resources or references to the back buffer are still held, so
    // these releases must come before it. The device itself and managed resources such as quad_vb
    // and line_vb survive and are left alone.
    builtin_effects_lost(s);
    robj_lose_all_effects(s->device);
    // The same flag guards the matching robj_recreate_all_buffers call, so it must not change
    // between the release and the rebuild.
    if (hw_vertex_processing)
        robj_release_all_buffers(s->device);
    // A render-target pass still open holds the back buffer and depth surface.
    if (s->target != R3D_TARGET_BACK_BUFFER) {
        // The saved surfaces are dropped, not bound again: Reset makes the back buffer the current
        // target by itself, so only the bookkeeping has to follow.
        s->target = R3D_TARGET_BACK_BUFFER;
        release(&s->saved_colour);
        release(&s->saved_depth);
    }
    release(&s->back_buffer);
    release_targets(s);
}

// What follows a successful Reset of a re-created device.
void restore_steps(RendererState *s) {
    // Mirrors release_steps for objects and effects. The back buffer and the render targets are
    // not restored here, because finish_creation fetches and makes them for both kinds of
    // creation.
    if (hw_vertex_processing)
        robj_recreate_all_buffers(s->device);
    robj_reset_all_effects(s->device);
    builtin_effects_reset(s);
    redefine_lights(s);
}

void set_linear_sampler(RendererState *s, DWORD sampler) {
    s->device->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    s->device->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    s->device->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
}

// The common end of both creations: viewport, render targets, back buffer and
// the first states.
void finish_creation(RendererState *s, std::initializer_list<D3DFORMAT> target_formats) {
    // A new or freshly reset device has a viewport covering its whole back buffer, so reading it
    // back gives the real size. It is read before any render target is bound.
    s->device->GetViewport(&s->viewport);
    r3d_screen_matrix(&s->screen, s->viewport);
    if (s->targets_on) {
        choose_target_format(s, target_formats);
        if (s->targets_on)
            create_targets(s);
    }
    // This call adds a reference, which release_steps must drop before the next Reset.
    s->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s->back_buffer);
    s->device->SetRenderState(D3DRS_LIGHTING, FALSE);
    set_linear_sampler(s, 0);
    set_linear_sampler(s, 1);
    s->target = R3D_TARGET_BACK_BUFFER;
}

void read_caps(RendererState *s, bool fullscreen) {
    s->d3d->GetDeviceCaps(s->adapter, D3DDEVTYPE_HAL, &s->caps);
    const D3DCAPS9 &c = s->caps;
    // Must be set before clamp_target_sizes runs, since that function takes its limit from this
    // option.
    r3d_set_option(s, R3D_OPT_MAX_TEXTURE, (int32_t)c.MaxTextureWidth);
    caps_multitexture = c.MaxSimultaneousTextures > 1;
    caps_dot3 = (c.TextureOpCaps & D3DTEXOPCAPS_DOTPRODUCT3) != 0;
    // The low word holds the major version in its high byte and the minor in its low byte: 1.4 is
    // 0x104 and 2.0 is 0x200. A card reporting 0xFFFF0200 gives 0x200, which sets both flags.
    DWORD ps = c.PixelShaderVersion & 0xFFFF;
    caps_ps14 = ps >= 0x104;
    caps_ps20 = ps >= 0x200;
    if (caps_ps20)
        r3d_set_option(s, R3D_OPT_PIXEL_SHADERS_20, 1);
    // The two caps are split by mode: bump environment mapping is looked up for full screen only,
    // two-sided stencil for a window only.
    if (fullscreen)
        caps_bumpenvmap = (c.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP) != 0;
    else if (c.StencilCaps & D3DSTENCILCAPS_TWOSIDED)
        r3d_set_option(s, R3D_OPT_TWO_SIDED_STENCIL, 1);
}

// Creation flags from option "R" and the vertex shader version; hardware
// processing is mixed for a window.
DWORD vertex_processing(RendererState *s, bool fullscreen) {
    // Besides the flags, this sets hw_vertex_processing, which later decides whether object
    // buffers are released and rebuilt around a Reset. It reads s->caps, so read_caps must have
    // run.
    int32_t r = r3d_option_value(s, R3D_OPT_HARDWARE_VERTICES);
    if (r == 0) {
        hw_vertex_processing = 0;
        return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    hw_vertex_processing = 1;
    r3d_set_option(s, R3D_OPT_HARDWARE_MADE, 1);
    // Below vertex shader 2.0 the request is withdrawn: both the option and the global go back to
    // 0, so the rest of the renderer sees what was really made.
    if ((s->caps.VertexShaderVersion & 0xFFFF) < 0x200) {
        r3d_set_option(s, R3D_OPT_HARDWARE_MADE, 0);
        hw_vertex_processing = 0;
        return D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    }
    return fullscreen ? D3DCREATE_HARDWARE_VERTEXPROCESSING : D3DCREATE_MIXED_VERTEXPROCESSING;
}

// The first creation of the device: caps and options, the device (hardware,
// else reference), its vertex buffers and resources.
bool create_new_device(RendererState *s, bool fullscreen) {
    if (s->textures)
        tex_manager_empty(s->textures);
    read_caps(s, fullscreen);
    // Without FPU_PRESERVE Direct3D switches the x87 unit to single precision for the calling
    // thread, which would change double arithmetic elsewhere in the program.
    DWORD flags = vertex_processing(s, fullscreen) | D3DCREATE_FPU_PRESERVE;
    r3d_set_option(s, R3D_OPT_LOD_BIAS, (s->caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS) ? 1 : 0);
    // The second call runs only if the first fails: the slow reference device, with software
    // vertex processing, is the fallback. Both failing leaves device null.
    if (FAILED(s->d3d->CreateDevice(s->adapter, D3DDEVTYPE_HAL, s->window, flags, &s->present, &s->device)) &&
        FAILED(s->d3d->CreateDevice(s->adapter, D3DDEVTYPE_REF, s->window, D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                    &s->present, &s->device))) {
        s->device = nullptr;
        return false;
    }
    if (!first_device)
        first_device = s->device;
    // Room for four vertices in each buffer: position 12, colour 4 and texture pair 8 bytes make
    // 24, times 4 is 96; without the texture pair it is 16 times 4, or 64. The managed pool lets
    // them survive a Reset.
    s->device->CreateVertexBuffer(96, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                                  D3DPOOL_MANAGED, &s->quad_vb, nullptr);
    s->device->CreateVertexBuffer(64, D3DUSAGE_WRITEONLY, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &s->line_vb,
                                  nullptr);
    r3d_create_device_resources(s);
    // A new device knows no lights, so no slot may count as defined. A re-creation skips this and
    // sends the used slots again instead.
    memset(s->light_used, 0, sizeof s->light_used);
    return true;
}

// A re-creation resets the existing device once with the new parameters.
void recreate_device(RendererState *s) {
    release_steps(s);
    s->device->Reset(&s->present);
    restore_steps(s);
}

// True means the creation functions reset the existing device instead of making one.
// r3d_release_device sets the adapter to -1, which makes this false again.
bool have_device(RendererState *s) { return s->adapter != -1 && s->d3d && s->device; }

bool open_direct3d(RendererState *s) {
    // An object that is already open keeps the adapter chosen for it.
    if (s->d3d)
        return true;
    s->d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s->d3d)
        return false;
    s->adapter = choose_adapter(s->d3d);
    return true;
}

// The full-screen mode: the requested size when listed, else the largest mode
// not wider than the request (wider or taller than the best so far).
D3DDISPLAYMODE choose_fullscreen_mode(RendererState *s) {
    // The search starts from 0 by 0, so the first mode that is not too wide is taken. If nothing
    // fits, the size stays 0 by 0 and the recorded index is -1.
    D3DDISPLAYMODE best = {0, 0, 0, D3DFMT_X8R8G8B8};
    UINT wanted_w = (UINT)std::max(s->screen_width, 0), wanted_h = (UINT)std::max(s->screen_height, 0);
    UINT count = s->d3d->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
    int32_t chosen = -1;
    for (UINT i = 0; i < count; i++) {
        D3DDISPLAYMODE m;
        if (FAILED(s->d3d->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &m)))
            continue;
        if (m.Width == wanted_w && m.Height == wanted_h) {
            best = m;
            chosen = (int32_t)i;
            break;
        }
        // Only the width is limited. For a request of 1280x720, a listed 1280x1024 is taken for
        // the moment; a later 1280x720 replaces it and ends the search, otherwise 1280x1024
        // stands.
        if ((m.Width > best.Width || m.Height > best.Height) && m.Width <= wanted_w) {
            best = m;
            chosen = (int32_t)i;
        }
    }
    // A record of the decision: mode index, width, height, refresh rate, number of modes and the
    // wanted width.
    s->mode_choice[0] = chosen;
    s->mode_choice[1] = (int32_t)best.Width;
    s->mode_choice[2] = (int32_t)best.Height;
    s->mode_choice[3] = (int32_t)best.RefreshRate;
    s->mode_choice[4] = (int32_t)count;
    s->mode_choice[5] = (int32_t)wanted_w;
    return best;
}

// Prefers 32-bit colour, then 5-6-5; the last format is returned untested. The result also decides
// which of the two depth choosers runs.
D3DFORMAT choose_fullscreen_colour(RendererState *s) {
    if (SUCCEEDED(s->d3d->CheckDeviceType(s->adapter, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, FALSE)))
        return D3DFMT_X8R8G8B8;
    if (SUCCEEDED(s->d3d->CheckDeviceType(s->adapter, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, FALSE)))
        return D3DFMT_R5G6B5;
    return D3DFMT_X1R5G5B5;
}

// Sizes above the largest texture edge would make CreateTexture fail and so switch all the render
// targets off.
void clamp_target_sizes(RendererState *s) {
    int32_t max_edge = r3d_option_value(s, R3D_OPT_MAX_TEXTURE);
    for (int32_t &size : s->target_sizes)
        if (size > max_edge)
            size = max_edge;
}

// One pixel of the back buffer as red, green, blue.
void pixel_to_rgb(D3DFORMAT format, const uint8_t *p, uint8_t *rgb) {
    if (format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5) {
        uint16_t v;
        memcpy(&v, p, 2);
        bool r565 = format == D3DFMT_R5G6B5;
        // Each channel is moved to the top of its byte and masked. In 5-6-5, 0xF800 >> 8 gives red
        // 248 and 0x07E0 >> 3 gives green 252. The 1-5-5-5 layout has red one bit lower and only
        // five green bits, hence the shifts 7 and 2 and the mask 0xF8.
        rgb[0] = (uint8_t)((v >> (r565 ? 8 : 7)) & 0xF8);
        rgb[1] = (uint8_t)((v >> (r565 ? 3 : 2)) & (r565 ? 0xFC : 0xF8));
        // The low three bits of green are still in v & 0xFF, but the shift moves them past bit 7
        // and the cast drops them. White therefore becomes 248, 252, 248, not 255.
        rgb[2] = (uint8_t)((v & 0xFF) << 3);
        return;
    }
    // The 32-bit formats lie in memory as blue, green, red, so the order is turned round.
    rgb[0] = p[2];
    rgb[1] = p[1];
    rgb[2] = p[0];
}

} // namespace

// Maps -1..1 to pixels and 0..1 to the depth range. For 800x600 at the origin the scales are 400
// and 300 and so are the offsets: x = -1 gives 0 and x = 1 gives 800. The y scale is positive, so
// y is not flipped. An odd size loses its half pixel: 801 also gives 400.
void r3d_screen_matrix(Matrix4 *screen, const D3DVIEWPORT9 &vp) {
    mat4_identity(screen);
    float half_w = (float)(vp.Width >> 1), half_h = (float)(vp.Height >> 1);
    screen->m[0] = half_w;
    screen->m[5] = half_h;
    screen->m[10] = vp.MaxZ - vp.MinZ;
    screen->m[12] = (float)vp.X + half_w;
    screen->m[13] = (float)vp.Y + half_h;
    screen->m[14] = vp.MinZ;
}

bool r3d_create_device_windowed(RendererState *s) {
    if (!renderer_state_ptr)
        renderer_state_ptr = s;
    s->width = s->screen_width;
    s->height = s->screen_height;
    // Decided before open_direct3d can run, since the answer selects between Reset and
    // CreateDevice further down.
    bool recreate = have_device(s);
    if (!recreate && !open_direct3d(s))
        return false;
    D3DDISPLAYMODE mode;
    if (FAILED(s->d3d->GetAdapterDisplayMode(0, &mode)))
        return false;
    // A window takes the desktop's format for its back buffer, so no colour format has to be
    // searched for.
    s->display_format = mode.Format;
    D3DFORMAT depth = choose_depth_32(s, mode.Format);
    fill_present(s, (UINT)std::max(s->width, 1), (UINT)std::max(s->height, 1), mode.Format, depth, true);
    if (recreate) {
        // A device that is not ready is left as it is and the call fails. The new size is already
        // in s->present, so the Reset in r3d_begin_frame will use it once the device can be
        // recovered.
        if (s->device->TestCooperativeLevel() != D3D_OK)
            return false;
        recreate_device(s);
    } else if (!create_new_device(s, false)) {
        return false;
    }
    // A window prefers targets with an alpha channel; the full-screen path asks for the format
    // without alpha first.
    finish_creation(s, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8});
    return true;
}

bool r3d_create_device_fullscreen(RendererState *s) {
    if (!renderer_state_ptr)
        renderer_state_ptr = s;
    // Done before the device is touched, so that redefine_lights, on a re-creation, defines the
    // used lights again without enabling them.
    for (LightSlot &light : s->lights)
        light.enabled = 0;
    bool recreate = have_device(s);
    if (!recreate && !open_direct3d(s))
        return false;
    D3DDISPLAYMODE mode = choose_fullscreen_mode(s);
    s->width = (int32_t)mode.Width;
    s->height = (int32_t)mode.Height;
    D3DFORMAT colour = choose_fullscreen_colour(s);
    s->display_format = colour;
    D3DFORMAT depth = colour == D3DFMT_X8R8G8B8 ? choose_depth_32(s, colour) : choose_depth_16(s, colour);
    fill_present(s, mode.Width, mode.Height, colour, depth, false);
    if (recreate) {
        recreate_device(s);
    } else if (!create_new_device(s, true)) {
        // Direct3D is closed as well, so the next attempt opens it afresh and chooses the adapter
        // again.
        s->d3d->Release();
        s->d3d = nullptr;
        s->adapter = -1;
        return false;
    }
    // A re-creation does not pass through r3d_create_device_resources, so the sizes are limited
    // here, before finish_creation makes the targets.
    clamp_target_sizes(s);
    finish_creation(s, {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R8G8B8});
    s->device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // One black frame is shown at once, so the screen does not display whatever the new back
    // buffer held.
    r3d_clear(s);
    s->device->Present(nullptr, nullptr, nullptr, nullptr);
    clear_targets(s);
    return true;
}

void r3d_create_device_resources(RendererState *s) {
    // The default sizes are filled in once and then kept across devices. With a base of 512 the
    // first target is 256 and the others are 512.
    if (!s->target_sizes_set) {
        s->target_sizes[0] = s->target_size_base / 2;
        for (int i = 1; i < R3D_MAX_TARGETS; i++)
            s->target_sizes[i] = s->target_size_base;
        s->target_sizes_set = 1;
    }
    clamp_target_sizes(s);
    r3d_builtin_objects_create(s);
    // Must follow the creation call that fills builtin_objects. r3d_draw_light_projection writes
    // its geometry into this object.
    s->projection_object = s->builtin_objects[2];
    for (int i = 0; i < 2; i++) {
        release(&s->blank_textures[i]);
        // The three candidates are all 16 bits per pixel, which the fill below relies on: a row is
        // 16 * 2 bytes whichever format is accepted.
        for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A4R4G4B4})
            if (SUCCEEDED(s->device->CreateTexture(16, 16, 1, 0, f, D3DPOOL_MANAGED, &s->blank_textures[i], nullptr)))
                break;
        D3DLOCKED_RECT lr;
        if (s->blank_textures[i] && SUCCEEDED(s->blank_textures[i]->LockRect(0, &lr, nullptr, 0))) {
            // Filled row by row because Pitch can be larger than the 32 bytes of pixels. Texture 0
            // becomes all zero bits and texture 1 all ones, which is white.
            for (int y = 0; y < 16; y++)
                memset((uint8_t *)lr.pBits + y * lr.Pitch, i == 0 ? 0x00 : 0xFF, 16 * 2);
            s->blank_textures[i]->UnlockRect(0);
        }
    }
}

bool r3d_begin_frame(RendererState *s) {
    s->stat_vertices = 0;
    s->stat_triangles = 0;
    if (!s->device)
        return false;
    // Three outcomes: a ready device begins the scene, one that is still lost gives false so that
    // a later frame asks again, and one that can be reset is rebuilt below. r3d_end_frame must
    // follow only a true result, since only then is a scene open.
    HRESULT level = s->device->TestCooperativeLevel();
    if (level == D3D_OK) {
        s->device->BeginScene();
        return true;
    }
    if (level != D3DERR_DEVICENOTRESET)
        return false;
    // The device can be reset: give up everything it loses, reset it and
    // rebuild; this frame is still skipped.
    release_steps(s);
    // The parameters of the last creation are used again, so the size and formats stay the same.
    s->device->Reset(&s->present);
    builtin_effects_reset(s);
    s->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s->back_buffer);
    s->device->SetRenderState(D3DRS_LIGHTING, FALSE);
    s->device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    s->device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    if (hw_vertex_processing)
        robj_recreate_all_buffers(s->device);
    robj_reset_all_effects(s->device);
    if (s->targets_on) {
        // The targets are default-pool textures and were released before the Reset, so they are
        // made anew and cleared; their old contents are gone.
        create_targets(s);
        clear_targets(s);
    }
    // Read after clear_targets has gone back to the back buffer, so the size of a render target
    // cannot end up in the screen matrix.
    s->device->GetViewport(&s->viewport);
    r3d_screen_matrix(&s->screen, s->viewport);
    redefine_lights(s);
    return false;
}

void r3d_end_frame(RendererState *s) {
    // Flushed first, while the target in use is still bound; after the switch below the output
    // would land in the back buffer.
    r3d_quad_flush(s);
    if (s->target != R3D_TARGET_BACK_BUFFER) {
        s->target = R3D_TARGET_BACK_BUFFER;
        // Closes a render-target pass left open by the frame. SetRenderTarget resets the viewport
        // to the full surface, so the saved viewport has to be set after it.
        s->device->SetRenderTarget(0, s->saved_colour);
        s->device->SetDepthStencilSurface(s->saved_depth);
        s->device->SetViewport(&s->saved_viewport);
        r3d_screen_matrix(&s->screen, s->saved_viewport);
        // The device holds its own references to bound surfaces, so the saved ones can be given up
        // now; keeping them would block a later Reset.
        release(&s->saved_colour);
        release(&s->saved_depth);
    }
    if (s->textures)
        tex_apply_updates(s->textures);
    if (s->lightmaps)
        tex_apply_updates(s->lightmaps);
    s->device->EndScene();
}

void r3d_clear(RendererState *s) {
    // The stencil bit is added only when the buffer has one, because the whole Clear fails
    // otherwise. With no rectangles given, the cleared area is the current viewport.
    DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (s->stencil ? (DWORD)D3DCLEAR_STENCIL : 0u);
    s->device->Clear(0, nullptr, flags, 0, 1.0f, 0);
    IDirect3DDevice9 *d = s->device;
    // Clearing also puts the texture stages back to the plain state, texture times vertex colour
    // with stage 1 off, so callers must set up other blending after the clear, not before.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    r3d_disable_stage1(d);
}

HRESULT r3d_disable_stage1(IDirect3DDevice9 *d) {
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    return d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
}

void r3d_clear_stencil(RendererState *s) {
    if (s->stencil)
        s->device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

void r3d_set_viewport(RendererState *s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    // The arguments are edges, while Direct3D wants a corner and a size: 10, 20, 110, 70 becomes
    // position 10, 20 and size 100 by 50.
    D3DVIEWPORT9 vp = {(DWORD)left, (DWORD)top, (DWORD)(right - left), (DWORD)(bottom - top), 0.0f, 1.0f};
    s->device->SetViewport(&vp);
    // Read back instead of copied, so if the device refuses the rectangle, the state and the
    // screen matrix still describe the viewport in force.
    s->device->GetViewport(&s->viewport);
    r3d_screen_matrix(&s->screen, s->viewport);
}

void r3d_set_viewport_full(RendererState *s) { r3d_set_viewport(s, 0, 0, s->width, s->height); }

void r3d_screenshot_name(char *out, size_t size, const char *prefix, int32_t n) {
    const char *zeros = n <= 9 ? "000" : n <= 99 ? "00" : n <= 999 ? "0" : "";
    snprintf(out, size, "%s%s%d.png", prefix, zeros, n);
}

bool r3d_screenshot(RendererState *s, const char *prefix) {
    if (!s->back_buffer || s->width <= 0 || s->height <= 0)
        return false;
    D3DSURFACE_DESC desc;
    if (FAILED(s->back_buffer->GetDesc(&desc)))
        return false;
    // Never read past the surface when the state's size and the back buffer
    // disagree.
    int32_t w = std::min<int32_t>(s->width, (int32_t)desc.Width);
    int32_t h = std::min<int32_t>(s->height, (int32_t)desc.Height);
    D3DLOCKED_RECT lr;
    if (FAILED(s->back_buffer->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        return false;
    ImageBuffer image;
    image.width = w;
    image.height = h;
    image.pixels = (uint8_t *)calloc((size_t)w * h, 4);
    // The byte step follows the surface's own format: two bytes for the 16-bit formats, four
    // otherwise.
    int bytes = (desc.Format == D3DFMT_R5G6B5 || desc.Format == D3DFMT_X1R5G5B5) ? 2 : 4;
    for (int32_t y = 0; y < h; y++) {
        const uint8_t *row = (const uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
        for (int32_t x = 0; x < w; x++)
            pixel_to_rgb(s->display_format, row + x * bytes, image.pixels + ((size_t)y * w + x) * 4);
    }
    // Unlocked as soon as the pixels are copied, so the surface is not held during the file search
    // and the PNG writing.
    s->back_buffer->UnlockRect();
    // 32 spare bytes cover up to three zeros, the digits of any 32-bit number, ".png" and the
    // terminator.
    size_t size = strlen(prefix) + 32;
    char *name = (char *)malloc(size);
    // Counts up from 0 on every call, so a gap left by a deleted picture is filled first.
    for (int32_t i = 0;; i++) {
        r3d_screenshot_name(name, size, prefix, i);
        if (!file_exists(name))
            break;
    }
    // Cleared so that the log text below cannot report an error left over from an earlier call,
    // such as the file search.
    errno = 0;
    bool written = png_write_rgb(name, &image);
    // A folder the game may not write to (a read-only working folder, say)
    // would otherwise leave the key without an answer.
    if (!written)
        log_message("render", "the screenshot %s cannot be written%s%s%s", name, errno ? " (" : "",
                    errno ? strerror(errno) : "", errno ? ")" : "");
    free(name);
    free(image.pixels);
    return written;
}

void r3d_release_device(RendererState *s) {
    // An open render-target pass holds two surface references, which have to go before the device
    // does.
    if (s->device && s->target != R3D_TARGET_BACK_BUFFER) {
        s->target = R3D_TARGET_BACK_BUFFER;
        release(&s->saved_colour);
        release(&s->saved_depth);
    }
    for (ID3DXEffect *&e : s->builtin_effects)
        release(&e);
    // The made flag and the technique pointers refer to the effects just released, so they are
    // reset with them.
    s->builtin_effects_made = 0;
    s->techniques[0] = s->techniques[1] = nullptr;
    release(&s->blend_shader);
    release(&s->declarations[0]);
    release(&s->declarations[1]);
    for (IDirect3DBaseTexture9 *&t : s->saved_textures)
        release(&t);
    release(&s->back_buffer);
    release_targets(s);
    release(&s->blank_textures[0]);
    release(&s->blank_textures[1]);
    release(&s->quad_vb);
    release(&s->line_vb);
    // Compared before the release below, which sets s->device to null and would lose the match.
    if (first_device == s->device)
        first_device = nullptr;
    // The device goes after the objects made from it, and the Direct3D object last.
    release(&s->device);
    release(&s->d3d);
    if (renderer_state_ptr == s)
        renderer_state_ptr = nullptr;
    s->adapter = -1;
}
