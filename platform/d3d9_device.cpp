// The Direct3D 9 device over a GL 3.3 core context: creation, Reset and the
// lost-device state machine, Present, BeginScene/EndScene, Clear, render
// targets and the state setters, which only record values and mark what must be
// applied at the next draw.
//
// Left out: swap chains other than the implicit one, gamma, cursor, clip
// planes, scissor rectangles, texture transforms; several devices drawing at once.
#include <SDL2/SDL.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <cmath>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_internal.h"
#include "platform/d3d9_presenter.h"

namespace {

// Direct3D passes float render states as raw bits in a DWORD, so the defaults have to be stored in
// that form: 1.0f becomes 0x3F800000. A plain conversion would store the integer 1, and a pointer
// cast would break the aliasing rules, hence memcpy.
DWORD float_bits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

// Zero bytes read as 0.0f, so after the memset only the diagonal is left to write.
void identity(D3DMATRIX *m) {
    memset(m, 0, sizeof *m);
    m->_11 = m->_22 = m->_33 = m->_44 = 1.0f;
}

// Which dirty flags a render state change sets.
uint32_t render_state_dirty(DWORD state) {
    // The result is OR-ed into dirty by SetRenderState. A state without a case yields 0: its value
    // is still stored, but no GL state is applied again because of it. A few of those instead
    // raise a version counter in SetRenderState, so a newly supported state needs an entry in one
    // place or the other.
    switch (state) {
    case D3DRS_ZENABLE:
        return D3D9_DIRTY_DEPTH | D3D9_DIRTY_PIXEL_KEY; // one-colour stages only under a depth test
    case D3DRS_ZWRITEENABLE:
    case D3DRS_ZFUNC:
        return D3D9_DIRTY_DEPTH;
    case D3DRS_SRCBLEND:
    case D3DRS_DESTBLEND:
    case D3DRS_ALPHABLENDENABLE:
    case D3DRS_BLENDOP:
    case D3DRS_SEPARATEALPHABLENDENABLE:
    case D3DRS_SRCBLENDALPHA:
    case D3DRS_DESTBLENDALPHA:
    case D3DRS_BLENDOPALPHA:
        return D3D9_DIRTY_BLEND | D3D9_DIRTY_PIXEL_KEY; // a blend that keeps the colour needs no look-ups
    case D3DRS_BLENDFACTOR:
    case D3DRS_DITHERENABLE:
        return D3D9_DIRTY_BLEND;
    case D3DRS_STENCILENABLE:
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS:
    case D3DRS_STENCILFUNC:
    case D3DRS_STENCILREF:
    case D3DRS_STENCILMASK:
    case D3DRS_STENCILWRITEMASK:
    case D3DRS_TWOSIDEDSTENCILMODE:
    case D3DRS_CCW_STENCILFAIL:
    case D3DRS_CCW_STENCILZFAIL:
    case D3DRS_CCW_STENCILPASS:
    case D3DRS_CCW_STENCILFUNC:
        return D3D9_DIRTY_STENCIL;
    case D3DRS_CULLMODE:
    case D3DRS_FILLMODE:
    case D3DRS_DEPTHBIAS:
    case D3DRS_SLOPESCALEDEPTHBIAS:
        return D3D9_DIRTY_RASTER;
    case D3DRS_COLORWRITEENABLE:
        // The write mask is GL state of its own and also goes into the pixel key, so changing it
        // marks both.
        return D3D9_DIRTY_COLOR_MASK | D3D9_DIRTY_PIXEL_KEY;
    case D3DRS_SHADEMODE:
        return D3D9_DIRTY_VERTEX_KEY | D3D9_DIRTY_PIXEL_KEY;
    case D3DRS_ALPHATESTENABLE:
    case D3DRS_ALPHAFUNC:
    case D3DRS_SPECULARENABLE:
        return D3D9_DIRTY_PIXEL_KEY | D3D9_DIRTY_VERTEX_KEY;
    case D3DRS_LIGHTING:
    case D3DRS_COLORVERTEX:
    case D3DRS_LOCALVIEWER:
    case D3DRS_NORMALIZENORMALS:
    case D3DRS_DIFFUSEMATERIALSOURCE:
    case D3DRS_SPECULARMATERIALSOURCE:
    case D3DRS_AMBIENTMATERIALSOURCE:
    case D3DRS_EMISSIVEMATERIALSOURCE:
    case D3DRS_VERTEXBLEND:
        return D3D9_DIRTY_VERTEX_KEY;
    default:
        return 0;
    }
}

} // namespace

// ---- Creation ---------------------------------------------------------------------

namespace {

// Guards device_error, which belongs to the process and not to a device: it describes the latest
// creation attempt, whichever thread made it.
std::mutex device_error_lock;
std::string device_error;

// Hands the result straight back, so a caller can record the reason and return in one statement.
// The success path calls it too, with D3D_OK and an empty text, which wipes the reason left by an
// earlier failed attempt.
HRESULT creation_failed(HRESULT result, const std::string &why) {
    std::lock_guard<std::mutex> guard(device_error_lock);
    device_error = why;
    return result;
}

// The software GL driver takes a 64 KB block from the heap for every draw
// and frees it again. glibc's allocator starts by giving the top of the heap
// back to the system whenever 128 KB lie free there, so each draw grew the
// heap and faulted its pages in anew: a few hundred system calls and some
// thousand page faults a frame, which cost more than the drawing as soon as
// other processes load the machine. Its own adjustment raises both limits
// only once a large block happens to be freed, which some runs never see.
// The allocator starts here where that adjustment would take it: blocks up
// to 32 MB come from the heap and up to 64 MB of free heap are kept.
void keep_freed_heap() {
#if defined(__GLIBC__)
    // mallopt changes the whole process, so one call is enough however many devices are created;
    // call_once also covers two threads creating devices together.
    static std::once_flag once;
    std::call_once(once, [] {
        // Setting either limit by hand switches off glibc's own adjustment, so both have to be
        // given here and then stay as they are.
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
    });
#endif
}

} // namespace

// Returns a copy made under the lock, so the caller's string does not change when another creation
// attempt replaces the text.
std::string d3d9_device_error() {
    std::lock_guard<std::mutex> guard(device_error_lock);
    return device_error;
}

// The cheap refusals come first, before anything is allocated. From the point where the device
// exists, a failure drops its reference with Release, and the destructor cleans up whatever had
// been built so far. The caller's params and out are written only on success, so after a failure
// they hold what they held before.
HRESULT d3d9_create_device_on_window(D3D9Direct3D *d3d, SDL_Window *window, D3DDEVTYPE type, DWORD flags,
                                     D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **out) {
    if (!window)
        return creation_failed(D3DERR_INVALIDCALL, "no device window");
    if (d3d9_create_device_refused(type))
        return creation_failed(D3DERR_NOTAVAILABLE, "device type refused");
    // SDL can make a GL context current only on a window created with this flag, and the flag has
    // to be chosen when the window is made, so it is checked and not repaired here.
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL))
        return creation_failed(D3DERR_INVALIDCALL, "the window has no OpenGL surface");
    keep_freed_heap();
    // Covers the whole creation, the failure paths included. The destructor opens a scope of its
    // own when it runs from Release below, so scopes have to nest on one thread.
    const D3D9GLScope gl;
    D3D9Device *device = new D3D9Device();
    device->d3d = d3d;
    // Keeps the parent interface alive as long as the device; the Release at the end of the
    // destructor pairs with it, also when creation fails further down.
    d3d->AddRef();
    device->window = window;
    device->create_flags = flags;
    device->caps = d3d->caps_for(0, type);
    // Works on a copy, because make_implicit_surfaces replaces zero sizes and an unknown format in
    // it. The completed values go back to the caller once nothing can fail any more.
    device->params = *params;
    std::string error;
    if (!device->init_gl(&error)) {
        device->Release();
        return creation_failed(D3DERR_NOTAVAILABLE, error);
    }
    if (!device->make_implicit_surfaces()) {
        device->Release();
        return creation_failed(D3DERR_INVALIDCALL, "the back buffer or depth format is not available");
    }
    *params = device->params;
    // Has to follow make_implicit_surfaces: the default depth test depends on whether auto_depth
    // was made, and the default viewport on the final back buffer size.
    device->set_default_state();
    *out = device;
    return creation_failed(D3D_OK, "");
}

// The current context is a property of the thread, so entry points that touch GL call this first.
// When the context is current already, it costs one query. The surface is the presenter's helper
// window if there is a presenter, since the device window is then used by the presenter's thread.
void D3D9Device::make_current() {
    if (gl_context && SDL_GL_GetCurrentContext() != (SDL_GLContext)gl_context)
        d3d9_gl_make_current(presenter ? d3d9_presenter_surface(presenter) : window, gl_context);
}

// On false, error holds the reason and the caller releases the device. What has to be undone
// depends on how far this got: before gl_context is set, the cleanup happens here; afterwards the
// destructor does it, because it frees GL objects and the presenter only when gl_context is set.
bool D3D9Device::init_gl(std::string *error) {
    // SDL reads these attributes when a context is created, so they have to be set before
    // d3d9_gl_create_context.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The context lives on the presenter's helper window, so the device window
    // is free for the presenter's thread; without one, on the device window.
    presenter = d3d9_presenter_new(window);
    SDL_Window *surface = presenter ? d3d9_presenter_surface(presenter) : window;
    gl_context = d3d9_gl_create_context(surface, false);
    if (!gl_context) {
        *error = std::string("no GL 3.3 core context: ") + SDL_GetError();
        // Without a context the destructor skips its whole GL part, so the presenter would leak if
        // it were not freed here.
        d3d9_presenter_free(presenter);
        presenter = nullptr;
        return false;
    }
    d3d9_gl_make_current(surface, gl_context);
    d3d9_gl_checks_start();
    // epoxy reports major times ten plus minor, so 3.3 is 33 and 4.6 is 46. It asks the current
    // context, which is why the context is made current first.
    if (epoxy_gl_version() < 33) {
        *error = "GL version below 3.3";
        return false;
    }
    glGenFramebuffers(1, &framebuffer);
    glGenFramebuffers(1, &read_framebuffer);
    glGenVertexArrays(1, &vertex_array);
    // A core profile has no default vertex array, and drawing without one is an error. This one is
    // bound here and serves the device until it is destroyed.
    glBindVertexArray(vertex_array);
    glGenBuffers(1, &up_buffer);
    glGenBuffers(1, &up_index_buffer);
    glGenSamplers(D3D9_MAX_STAGES, samplers);
    // A sampler object bound to a unit overrides the filtering and wrapping stored in the texture
    // on that unit. So a texture can be exchanged without touching its parameters, just as
    // Direct3D keeps sampler state apart from textures.
    for (DWORD i = 0; i < D3D9_MAX_STAGES; i++) {
        glBindSampler(i, samplers[i]);
        sampler_params[i] = D3D9SamplerParams();
    }
    // Direct3D takes the colour of a flat-shaded triangle from its first vertex, GL by default
    // from its last.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    // GL's default of 4 would assume padded rows: a row of 3 one-byte pixels would count as 4
    // bytes. With 1, rows are packed and transfers of such widths keep their alignment.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Sized once to the full number of lights, so the light methods can index it directly after
    // checking the index against D3D9_MAX_LIGHTS.
    lights.resize(D3D9_MAX_LIGHTS);
    // Without a presenter (no second context), Present shows frames itself.
    if (presenter && !d3d9_presenter_start(presenter, gl_context)) {
        // The context still sits on the helper window, so it moves to the device window before the
        // helper is freed. A null presenter then selects the direct path in make_current,
        // make_implicit_surfaces and Present.
        d3d9_gl_make_current(window, gl_context);
        d3d9_presenter_free(presenter);
        presenter = nullptr;
    }
    return true;
}

// Shared by creation and Reset; both fill params beforehand, and no implicit surfaces may exist at
// that point. It completes params in place, creates and binds the back buffer and the optional
// depth buffer, clears them and, with a presenter, builds the flip chain. False means that a
// format cannot be used.
bool D3D9Device::make_implicit_surfaces() {
    if (params.BackBufferFormat == D3DFMT_UNKNOWN || params.Windowed)
        if (params.BackBufferFormat == D3DFMT_UNKNOWN)
            params.BackBufferFormat = D3DFMT_X8R8G8B8;
    // The switch to or from full screen comes before the size query below, since a back buffer
    // without a given size takes the size the window has afterwards.
    if (!params.Windowed)
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    else if (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP)
        SDL_SetWindowFullscreen(window, 0);
    // One zero replaces both dimensions: 800 by 0 in a 1024 by 768 window gives 1024 by 768. The
    // lower limit of 1 keeps the size valid as renderbuffer storage when the window reports
    // nothing.
    if (params.BackBufferWidth == 0 || params.BackBufferHeight == 0) {
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        params.BackBufferWidth = w > 0 ? w : 1;
        params.BackBufferHeight = h > 0 ? h : 1;
    }
    // The count is only recorded and reported back; GetBackBuffer knows index 0 alone, and the
    // flip chain has a fixed length.
    if (params.BackBufferCount == 0)
        params.BackBufferCount = 1;
    const D3D9FormatInfo *colour = d3d9_format_info(params.BackBufferFormat);
    if (!colour || colour->depth)
        return false;
    back_buffer = new_renderbuffer_surface(D3D9SurfaceKind::BackBuffer, params.BackBufferWidth,
                                           params.BackBufferHeight, params.BackBufferFormat, colour);
    // bind_refs tells the device's own references from the application's. Reset refuses when an
    // object has more references than bind_refs, so without this line the back buffer itself would
    // block every Reset.
    back_buffer->bind_refs = 1; // the device's own reference
    d3d9_bind(render_target, back_buffer);
    if (params.EnableAutoDepthStencil) {
        const D3D9FormatInfo *depth = d3d9_format_info(params.AutoDepthStencilFormat);
        if (!depth || !depth->depth || d3d9_format_refused(params.AutoDepthStencilFormat))
            return false;
        // The automatic depth buffer follows the completed back buffer size, so this has to come
        // after the zero sizes were replaced.
        auto_depth = new_renderbuffer_surface(D3D9SurfaceKind::DepthStencil, params.BackBufferWidth,
                                              params.BackBufferHeight, params.AutoDepthStencilFormat, depth);
        auto_depth->bind_refs = 1;
        d3d9_bind(depth_stencil, auto_depth);
    }
    // The interval matters to the context that swaps. With a presenter the swap does not happen
    // here, and the interval travels with each present request instead.
    if (!presenter)
        d3d9_gl_set_swap_interval(swap_interval());
    // A fresh back buffer holds black, not the previous frame.
    dirty |= D3D9_DIRTY_FRAMEBUFFER;
    apply_framebuffer();
    // glClear obeys the scissor and the write masks. After a Reset these may still be as the last
    // draw left them and would keep parts of the new buffers from being cleared.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | (auto_depth ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT : 0));
    // Relies on the framebuffer binding, the colour mask and the clear colour set up just above,
    // so nothing that changes them may come in between.
    if (presenter)
        make_flip_chain(colour);
    // The clear set masks without regard to the recorded render states, and make_flip_chain leaves
    // its last renderbuffer attached. Marking everything makes the next draw put both right.
    dirty |= D3D9_DIRTY_ALL;
    return true;
}

// The chain goes first because releasing it waits for the presenter, which could still be copying
// from a renderbuffer that is deleted here. Only bindings to the implicit surfaces are cleared; a
// render target of the application's own stays bound.
void D3D9Device::release_implicit_surfaces() {
    release_flip_chain();
    D3D9Surface *none = nullptr;
    for (D3D9Surface **implicit : {&back_buffer, &auto_depth}) {
        D3D9Surface *s = *implicit;
        if (!s)
            continue;
        if (render_target == s)
            d3d9_bind(render_target, none);
        if (depth_stencil == s)
            d3d9_bind(depth_stencil, none);
        *implicit = nullptr;
        // Undoes the bind_refs of 1 set at creation, together with the reference it stood for.
        s->bind_refs--;
        s->Release();
    }
}

// Writes the state arrays directly, past the setters, so it has to mark everything changed itself
// at the end. The arrays are zeroed first, and the lines that follow supply the defaults that
// differ from zero. Needs finished implicit surfaces and params.
void D3D9Device::set_default_state() {
    memset(rs, 0, sizeof rs);
    rs[D3DRS_ZENABLE] = auto_depth ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFF;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_FOGSTART] = 0;
    rs[D3DRS_FOGEND] = float_bits(1.0f);
    rs[D3DRS_FOGDENSITY] = float_bits(1.0f);
    rs[D3DRS_POINTSIZE] = float_bits(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = float_bits(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFF;
    rs[D3DRS_COLORWRITEENABLE] = rs[D3DRS_COLORWRITEENABLE1] = rs[D3DRS_COLORWRITEENABLE2] =
        rs[D3DRS_COLORWRITEENABLE3] = 0xF;
    rs[D3DRS_BLENDOP] = rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    rs[D3DRS_CCW_STENCILFAIL] = rs[D3DRS_CCW_STENCILZFAIL] = rs[D3DRS_CCW_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_CCW_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_BLENDFACTOR] = 0xFFFFFFFF;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    memset(tss, 0, sizeof tss);
    // At stage 0 the current colour is the diffuse colour, so the default result is texture times
    // diffuse, with the alpha of the texture. The later stages are disabled until the application
    // sets them.
    for (DWORD s = 0; s < D3D9_MAX_STAGES; s++) {
        tss[s][D3DTSS_COLOROP] = s == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        tss[s][D3DTSS_ALPHAOP] = s == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        tss[s][D3DTSS_COLORARG1] = tss[s][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        tss[s][D3DTSS_COLORARG2] = tss[s][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        tss[s][D3DTSS_COLORARG0] = tss[s][D3DTSS_ALPHAARG0] = tss[s][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        // Each stage reads the coordinate set of its own number, so stage 1 uses set 1 and not set
        // 0.
        tss[s][D3DTSS_TEXCOORDINDEX] = s;
    }
    memset(samp, 0, sizeof samp);
    for (DWORD s = 0; s < D3D9_MAX_SAMPLERS; s++) {
        samp[s][D3DSAMP_ADDRESSU] = samp[s][D3DSAMP_ADDRESSV] = samp[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        samp[s][D3DSAMP_MAGFILTER] = samp[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        samp[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        samp[s][D3DSAMP_MAXANISOTROPY] = 1;
    }
    identity(&world);
    identity(&view);
    identity(&projection);
    viewport = {0, 0, params.BackBufferWidth, params.BackBufferHeight, 0.0f, 1.0f};
    memset(&material, 0, sizeof material);
    for (D3D9Light &l : lights)
        l = D3D9Light();
    memset(vs_const, 0, sizeof vs_const);
    memset(ps_const, 0, sizeof ps_const);
    fvf = 0;
    fvf_layout = D3D9VertexLayout();
    dirty = D3D9_DIRTY_ALL;
    // One bit for each sampler, the same bits that SetSamplerState sets singly; this marks
    // samplers 0 to 15.
    dirty_samplers = 0xFFFF;
    // The counters are raised and not set back to zero: a number remembered from before a Reset
    // must not match the new state by chance.
    for (uint32_t &v : versions)
        v++;
}

// The presenter is stopped before any GL object goes, as its thread may still read from them. Then
// bindings, implicit surfaces and programs are released, objects held outside are cut loose, and
// the context is deleted last among the GL objects. If there never was a context, only the
// reference to the parent interface is left to give back.
D3D9Device::~D3D9Device() {
    if (gl_context) {
        const D3D9GLScope gl;
        d3d9_presenter_stop(presenter, gl_context);
        if (!presenter)
            d3d9_gl_make_current(window, gl_context);
        unbind_all();
        release_implicit_surfaces();
        release_programs();
        // Objects the application still holds lose their GL side now.
        std::vector<D3D9Tracked *> left = tracked;
        // Runs over a copy, so a change that orphan causes in tracked, for instance through
        // untrack, cannot invalidate the iteration. The loop over the shader bodies does the same.
        for (D3D9Tracked *t : left)
            t->orphan();
        tracked.clear();
        std::vector<D3D9ShaderBody *> bodies = shader_bodies;
        for (D3D9ShaderBody *body : bodies)
            body->detach();
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteFramebuffers(1, &read_framebuffer);
        glDeleteVertexArrays(1, &vertex_array);
        glDeleteBuffers(1, &up_buffer);
        glDeleteBuffers(1, &up_index_buffer);
        glDeleteSamplers(D3D9_MAX_STAGES, samplers);
        d3d9_gl_delete_context(gl_context);
        // Comes after the context is deleted, because the context lives on the presenter's helper
        // window.
        d3d9_presenter_free(presenter);
        presenter = nullptr;
    }
    if (d3d)
        d3d->Release();
}

// A resource that is not in the list is ignored, so untracking after the destructor has emptied
// the list, or a second time, does no harm.
void D3D9Device::untrack(D3D9Tracked *resource) {
    auto it = std::find(tracked.begin(), tracked.end(), resource);
    if (it != tracked.end())
        tracked.erase(it);
}

// Textures, buffers and surfaces are released through d3d9_bind, while the declaration and the
// shaders are plain references and get Release. No dirty flag is set here: Reset marks everything
// afterwards, and the destructor draws nothing more.
void D3D9Device::unbind_all() {
    for (DWORD s = 0; s < D3D9_MAX_SAMPLERS; s++) {
        D3D9Texture *none = nullptr;
        d3d9_bind(textures[s], none);
    }
    for (D3D9Stream &stream : streams) {
        D3D9VertexBuffer *none = nullptr;
        d3d9_bind(stream.buffer, none);
    }
    D3D9IndexBuffer *no_ib = nullptr;
    d3d9_bind(indices, no_ib);
    D3D9Surface *no_surface = nullptr;
    d3d9_bind(render_target, no_surface);
    d3d9_bind(depth_stencil, no_surface);
    if (declaration) {
        declaration->Release();
        declaration = nullptr;
    }
    if (vertex_shader) {
        vertex_shader->Release();
        vertex_shader = nullptr;
    }
    if (pixel_shader) {
        pixel_shader->Release();
        pixel_shader = nullptr;
    }
}

// ---- IDirect3DDevice9: device-level ------------------------------------------

void d3d9_force_device_lost(IDirect3DDevice9 *device, UINT lost_polls) {
    D3D9Device *d = static_cast<D3D9Device *>(device);
    if (!d)
        return;
    d->lost = true;
    // With 0 the device can be reset at once. A larger number keeps Reset answering
    // D3DERR_DEVICELOST until that many calls of TestCooperativeLevel have used it up.
    d->lost_polls = lost_polls;
}

uint64_t d3d9_frames_presented(IDirect3DDevice9 *device) {
    return device ? static_cast<D3D9Device *>(device)->frames_presented : 0;
}

// Adds the frames finished on this side (direct swaps and frames dropped for a destroyed window)
// to those the presenter has finished. It can lag behind d3d9_frames_presented while the presenter
// still has work.
uint64_t d3d9_frames_on_screen(IDirect3DDevice9 *device) {
    const D3D9Device *d = static_cast<D3D9Device *>(device);
    return d ? d->frames_done_here + d3d9_presenter_frames_done(d->presenter) : 0;
}

D3D9DeviceStats d3d9_device_stats(IDirect3DDevice9 *device) {
    return device ? static_cast<D3D9Device *>(device)->stats : D3D9DeviceStats{};
}

void d3d9_make_current(IDirect3DDevice9 *device) {
    const D3D9GLScope gl;
    if (device)
        static_cast<D3D9Device *>(device)->make_current();
}

bool d3d9_read_window(IDirect3DDevice9 *device, std::vector<uint32_t> *pixels, int *width, int *height) {
    D3D9Device *d = static_cast<D3D9Device *>(device);
    if (!d || !d->gl_context)
        return false;
    // The presenter's thread may have the device window current, and a frame under way would not
    // be visible yet, so it has to be idle before the context moves to that window below.
    d3d9_presenter_wait_idle(d->presenter);
    if (d3d9_presenter_window_gone(d->presenter))
        return false;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(d->window, &w, &h);
    const D3D9GLScope gl;
    if (w <= 0 || h <= 0 || d3d9_gl_make_current(d->window, d->gl_context) != 0)
        return false;
    // Framebuffer 0 is the one of the surface the context is current on, which is why the context
    // was just moved from the helper window to the device window.
    std::vector<uint8_t> rgba((size_t)w * h * 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Back on the presenter's helper, as make_current would put it.
    if (d->presenter)
        d3d9_gl_make_current(d3d9_presenter_surface(d->presenter), d->gl_context);
    // The read binding was changed to framebuffer 0, so the device's own framebuffers have to be
    // bound again before the next draw.
    d->dirty |= D3D9_DIRTY_FRAMEBUFFER;
    pixels->resize((size_t)w * h);
    for (int y = 0; y < h; y++) // the window keeps its bottom row first
        for (int x = 0; x < w; x++) {
            // Flips the rows: with a height of 3, output row 0 comes from GL row 2. The bytes
            // arrive as R, G, B, A and become 0x00RRGGBB; alpha is dropped.
            const uint8_t *p = &rgba[((size_t)(h - 1 - y) * w + x) * 4];
            (*pixels)[(size_t)y * w + x] = (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
        }
    *width = w;
    *height = h;
    return true;
}

HRESULT D3D9Device::TestCooperativeLevel() {
    if (!lost)
        return D3D_OK;
    // Imitates a device that stays lost for a while. After lost_polls was set to 2, two calls
    // answer D3DERR_DEVICELOST, and the following ones D3DERR_DEVICENOTRESET until Reset succeeds.
    if (lost_polls > 0) {
        lost_polls--;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

HRESULT D3D9Device::GetDirect3D(IDirect3D9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    d3d9_give(d3d, out);
    return D3D_OK;
}

HRESULT D3D9Device::GetDeviceCaps(D3DCAPS9 *out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = caps;
    return D3D_OK;
}

// The refusals come first and leave bindings, surfaces and params as they were. After unbind_all
// the old state is gone: the new surfaces are built from the new parameters, and then the defaults
// are restored. On success the caller gets the parameters back with zero sizes and an unknown
// format filled in.
HRESULT D3D9Device::Reset(D3DPRESENT_PARAMETERS *new_params) {
    const D3D9GLScope gl;
    make_current();
    if (!new_params)
        return D3DERR_INVALIDCALL;
    if ((lost && lost_polls > 0) || d3d9_presenter_window_gone(presenter))
        return D3DERR_DEVICELOST;
    // Direct3D refuses while the application still holds DEFAULT-pool objects
    // (the implicit surfaces included); bindings of the device do not count.
    for (D3D9Tracked *t : tracked)
        if (t->default_pool() && t->tracked_refs() > t->bind_refs)
            return D3DERR_INVALIDCALL;
    // Goes before release_implicit_surfaces, so the bindings no longer keep the implicit surfaces
    // alive when the device gives up its own references.
    unbind_all();
    release_implicit_surfaces();
    params = *new_params;
    // A windowed resolution change resizes the window to the new back buffer.
    if (params.Windowed && params.BackBufferWidth && params.BackBufferHeight &&
        !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP)) {
        // The window is resized only if its size differs. A desktop full-screen window was
        // excluded above, since its size is that of the display.
        int w, h;
        SDL_GetWindowSize(window, &w, &h);
        if ((UINT)w != params.BackBufferWidth || (UINT)h != params.BackBufferHeight)
            SDL_SetWindowSize(window, (int)params.BackBufferWidth, (int)params.BackBufferHeight);
    }
    if (!make_implicit_surfaces())
        return D3DERR_INVALIDCALL;
    *new_params = params;
    set_default_state();
    // Cleared only after the surfaces exist again, so a lost device whose Reset fails remains
    // lost.
    lost = false;
    in_scene = false;
    return D3D_OK;
}

// The rectangles, the window and the region are ignored: the whole back buffer goes to the whole
// device window. With a presenter the frame is handed over and shown on its thread; without one it
// is copied and swapped here.
HRESULT D3D9Device::Present(const RECT *, const RECT *, HWND, const void *) {
    D3D9CallTimer timer(stats.present_ns);
    const D3D9GLScope gl;
    make_current();
    if (lost)
        return D3DERR_DEVICELOST;
    if (!back_buffer)
        return D3DERR_INVALIDCALL;
    // Counted once the device is known to be usable, so refused calls do not count but a frame for
    // a destroyed window does.
    frames_presented++;
    // A destroyed window shows nothing more; the frame is dropped.
    if (d3d9_presenter_window_gone(presenter)) {
        frames_done_here++;
        return D3D_OK;
    }
    // Asked for every frame, because the window may have been resized, and on high-density
    // displays the drawable has more pixels than the window size says.
    int w, h;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (presenter) {
        const HRESULT shown = present_through_presenter(w, h);
        // When this holds, Present returns only after the presenter has finished the frame, which
        // makes what is in the window predictable for the caller.
        if (d3d9_present_waits_for_window())
            d3d9_presenter_wait_idle(presenter);
        return shown;
    }
    frames_done_here++;
    // A scissor rectangle would also crop the copy to the window.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d3d9_copy_to_window(read_framebuffer, back_buffer->renderbuffer, (int)back_buffer->width,
                        (int)back_buffer->height, w, h);
    d3d9_gl_swap(window);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The copy used the read framebuffer, and the colour mask was opened regardless of
    // D3DRS_COLORWRITEENABLE; both have to be applied again before the next draw.
    dirty |= D3D9_DIRTY_FRAMEBUFFER | D3D9_DIRTY_COLOR_MASK;
    return D3D_OK;
}

// The two renderbuffers besides the back buffer's, cleared black like it
// with the device's framebuffer bound and the clear state it was cleared with.
void D3D9Device::make_flip_chain(const D3D9FormatInfo *colour) {
    for (D3D9FlipChain::Ready &r : flip_chain.ready) {
        glGenRenderbuffers(1, &r.renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, r.renderbuffer);
        // Same format and size as the back buffer, because after a few presents each of these
        // renderbuffers takes its turn as the back buffer.
        glRenderbufferStorage(GL_RENDERBUFFER, colour->internal_format, params.BackBufferWidth,
                              params.BackBufferHeight);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, r.renderbuffer);
        glClear(GL_COLOR_BUFFER_BIT);
        r.copied = nullptr;
    }
    // Together with the back buffer's own, three renderbuffers rotate. A shown value of 0 means
    // that no frame has been handed over yet.
    flip_chain.ready_count = 2;
    flip_chain.shown = 0;
}

// Waits for the presenter, which may still copy from any of them.
void D3D9Device::release_flip_chain() {
    d3d9_presenter_wait_idle(presenter);
    for (int i = 0; i < flip_chain.ready_count; i++) {
        D3D9FlipChain::Ready &r = flip_chain.ready[i];
        glDeleteRenderbuffers(1, &r.renderbuffer);
        if (r.copied)
            glDeleteSync(r.copied);
    }
    // The frame handed over last belongs to the chain and to no surface, so it is deleted here.
    // The renderbuffer in back_buffer goes with its surface.
    if (flip_chain.shown)
        glDeleteRenderbuffers(1, &flip_chain.shown);
    flip_chain = D3D9FlipChain();
}

// The frame goes to the presenter, and the back buffer takes the oldest
// renderbuffer of the chain (Direct3D's flip: after Present the back buffer
// holds an earlier frame). A copying swap effect keeps the back buffer: the
// frame is then drawn on only once the presenter has copied it.
HRESULT D3D9Device::present_through_presenter(int window_width, int window_height) {
    // Taken before the exchange below puts another renderbuffer into back_buffer.
    const GLuint frame = back_buffer->renderbuffer;
    // The fence marks the end of the frame's drawing commands, so the presenter's context can wait
    // for it before it reads the renderbuffer.
    D3D9PresentRequest request = {frame, (int)back_buffer->width, (int)back_buffer->height, window_width,
                                  window_height, glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0), swap_interval()};
    // The fence has to reach the GPU before another context waits on it; left in this context's
    // queue it might never be signalled.
    glFlush();
    GLsync copied = d3d9_presenter_show(presenter, request);
    // The back buffer is kept, so the fence of the earlier frame's copy is of no use. What counts
    // is the copy of the frame just handed over, because the next draw goes into that same
    // renderbuffer.
    if (params.SwapEffect == D3DSWAPEFFECT_COPY) {
        if (copied)
            glDeleteSync(copied);
        copied = d3d9_presenter_take_copied(presenter);
    } else {
        // With A as the back buffer and B, C ready, the first Present shows A, takes B and leaves
        // C. The second puts A behind C, shows B and takes C. The third puts B behind A, shows C
        // and takes A again. An append is always followed by a removal, so ready never holds more
        // than two.
        D3D9FlipChain &c = flip_chain;
        // The frame shown before joins the chain with the fence after its copy
        // (none before the first Present).
        if (c.shown)
            c.ready[c.ready_count++] = {c.shown, copied};
        else if (copied)
            glDeleteSync(copied);   // after a Reset: its frame went with the old chain
        c.shown = frame;
        c.reads_shown = true;
        back_buffer->renderbuffer = c.ready[0].renderbuffer;
        copied = c.ready[0].copied;
        c.ready[0] = c.ready[1];
        c.ready_count--;
        // The surface is the same object but has another renderbuffer now, so the attachment in
        // the framebuffer is out of date.
        dirty |= D3D9_DIRTY_FRAMEBUFFER;
    }
    // The driver draws into the renderbuffer only after the presenter's copy.
    if (copied) {
        // Makes the GPU wait, not this thread. The fence may be deleted right away, since GL keeps
        // it until the pending wait is over.
        glWaitSync(copied, 0, GL_TIMEOUT_IGNORED);
        glDeleteSync(copied);
    }
    return D3D_OK;
}

// D3DPRESENT_INTERVAL_IMMEDIATE swaps without waiting for the display; other values,
// D3DPRESENT_INTERVAL_TWO included, wait for one refresh.
int D3D9Device::swap_interval() const {
    return params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
}

HRESULT D3D9Device::GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swap_chain != 0 || index != 0 || !back_buffer)
        return D3DERR_INVALIDCALL;
    d3d9_give(back_buffer, surface);
    return D3D_OK;
}

// in_scene only enforces the pairing: a second BeginScene without an EndScene is refused, and so
// is an EndScene on its own. A successful Reset ends an open scene.
HRESULT D3D9Device::BeginScene() {
    if (in_scene)
        return D3DERR_INVALIDCALL;
    in_scene = true;
    return D3D_OK;
}

HRESULT D3D9Device::EndScene() {
    if (!in_scene)
        return D3DERR_INVALIDCALL;
    in_scene = false;
    const D3D9GLScope gl;
    make_current();
    // Lets the driver start on the scene while the application goes on, instead of holding the
    // commands until Present.
    glFlush();
    return D3D_OK;
}

UINT D3D9Device::target_width() const {
    if (!render_target)
        return 0;
    // A surface that is a texture level takes its size from the texture: level 2 of a texture 256
    // wide is 64 wide.
    return render_target->container ? render_target->container->level_width(render_target->level)
                                    : render_target->width;
}

UINT D3D9Device::target_height() const {
    if (!render_target)
        return 0;
    return render_target->container ? render_target->container->level_height(render_target->level)
                                    : render_target->height;
}

// Clears at once instead of at the next draw. GL's clear obeys write masks that Direct3D's
// ignores, so the masks are opened for the buffers named in flags, and the matching dirty flags
// restore the recorded ones later. On a lost device it reports success and draws nothing.
HRESULT D3D9Device::Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) {
    stats.clears++;
    D3D9CallTimer timer(stats.clear_ns);
    const D3D9GLScope gl;
    make_current();
    if (lost)
        return D3D_OK;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depth_stencil)
        return D3DERR_INVALIDCALL;
    if (!render_target)
        return D3DERR_INVALIDCALL;
    apply_framebuffer();
    GLbitfield mask = 0;
    if (flags & D3DCLEAR_TARGET) {
        mask |= GL_COLOR_BUFFER_BIT;
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // D3DCOLOR holds alpha in the top byte, then red, green and blue. 0x80FF4000 gives red
        // 1.0, green 64/255, about 0.25, blue 0 and alpha 128/255, about 0.5.
        glClearColor(((color >> 16) & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, (color & 0xFF) / 255.0f,
                     ((color >> 24) & 0xFF) / 255.0f);
        dirty |= D3D9_DIRTY_COLOR_MASK;
    }
    if (flags & D3DCLEAR_ZBUFFER) {
        mask |= GL_DEPTH_BUFFER_BIT;
        glDepthMask(GL_TRUE);
        glClearDepth(std::min(std::max(z, 0.0f), 1.0f));
        dirty |= D3D9_DIRTY_DEPTH;
    }
    // The check above guarantees a depth_stencil here. A format without stencil bits makes the
    // flag do nothing; the call is not refused for it.
    if ((flags & D3DCLEAR_STENCIL) && d3d9_format_info(depth_stencil->format)->stencil_bits) {
        mask |= GL_STENCIL_BUFFER_BIT;
        glStencilMask(0xFF);
        // Keeps the low eight bits, in line with the mask of 0xFF: a value of 0x101 clears to 1.
        glClearStencil((GLint)(stencil & 0xFF));
        dirty |= D3D9_DIRTY_STENCIL;
    }
    // Reached with no flags, or with the stencil flag alone on a format without stencil bits.
    if (!mask)
        return D3D_OK;
    // Direct3D clears the viewport, or the given rectangles inside it.
    glEnable(GL_SCISSOR_TEST);
    LONG vx0 = viewport.X, vy0 = viewport.Y;
    LONG vx1 = viewport.X + viewport.Width, vy1 = viewport.Y + viewport.Height;
    if (count == 0 || !rects) {
        glScissor(vx0, vy0, vx1 - vx0, vy1 - vy0);
        glClear(mask);
    } else {
        for (DWORD i = 0; i < count; i++) {
            // Intersects the rectangle with the viewport. A viewport from (100, 50) to (300, 150)
            // and a rectangle from (0, 0) to (150, 500) leave (100, 50) to (150, 150), a scissor
            // of 50 by 100.
            LONG x0 = std::max(rects[i].x1, vx0), y0 = std::max(rects[i].y1, vy0);
            LONG x1 = std::min(rects[i].x2, vx1), y1 = std::min(rects[i].y2, vy1);
            // A rectangle outside the viewport would give a negative size. glScissor rejects that
            // and keeps the previous rectangle, so the clear would hit the wrong area.
            if (x1 <= x0 || y1 <= y0)
                continue;
            glScissor(x0, y0, x1 - x0, y1 - y0);
            glClear(mask);
        }
    }
    // Scissoring is used only for the clear; left on, it would cut later draws to the last
    // rectangle.
    glDisable(GL_SCISSOR_TEST);
    return D3D_OK;
}

// ---- Render targets ---------------------------------------------------------------

HRESULT D3D9Device::SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) {
    // Counts calls, refused ones included; the counters in the other setters work the same way.
    stats.target_switches++;
    // Direct3D refuses a null target 0; the renderer may pass one for a target
    // that was never made, which must change nothing.
    if (index != 0 || !surface)
        return D3DERR_INVALIDCALL;
    D3D9Surface *s = static_cast<D3D9Surface *>(surface);
    if (!(s->usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // Has to come before the viewport is set, because target_width and target_height read the
    // bound target.
    d3d9_bind(render_target, s);
    // Setting a render target resets the viewport to the whole target.
    viewport = {0, 0, target_width(), target_height(), 0.0f, 1.0f};
    dirty |= D3D9_DIRTY_FRAMEBUFFER | D3D9_DIRTY_VIEWPORT;
    versions[D3D9_VER_VIEWPORT]++;
    return D3D_OK;
}

HRESULT D3D9Device::GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (index != 0 || !render_target)
        return index != 0 ? D3DERR_INVALIDCALL : D3DERR_NOTFOUND;
    d3d9_give(render_target, surface);
    return D3D_OK;
}

// Null is allowed and unbinds the depth buffer; Clear then refuses the depth and stencil flags.
HRESULT D3D9Device::SetDepthStencilSurface(IDirect3DSurface9 *surface) {
    stats.depth_surface_switches++;
    D3D9Surface *s = static_cast<D3D9Surface *>(surface);
    if (s && s->kind != D3D9SurfaceKind::DepthStencil)
        return D3DERR_INVALIDCALL;
    d3d9_bind(depth_stencil, s);
    // The raster flag is among these because it covers the depth bias, and GL measures its polygon
    // offset in steps that depend on the depth format.
    dirty |= D3D9_DIRTY_FRAMEBUFFER | D3D9_DIRTY_DEPTH | D3D9_DIRTY_STENCIL | D3D9_DIRTY_RASTER;
    return D3D_OK;
}

HRESULT D3D9Device::GetDepthStencilSurface(IDirect3DSurface9 **surface) {
    if (!surface)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (!depth_stencil)
        return D3DERR_NOTFOUND;
    d3d9_give(depth_stencil, surface);
    return D3D_OK;
}

// ---- Transforms, viewport, material, lights ----------------------------------------

HRESULT D3D9Device::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) {
    stats.transform_sets++;
    if (!matrix)
        return D3DERR_INVALIDCALL;
    D3DMATRIX *target = state == D3DTS_WORLD ? &world
                        : state == D3DTS_VIEW ? &view
                        : state == D3DTS_PROJECTION ? &projection
                                                    : nullptr;
    if (!target)
        return D3D_OK; // texture and extra world matrices are accepted and unused
    // Setting the same matrix again is common, and skipping it saves the programs an update. The
    // comparison is by bits, so 0.0 and -0.0 count as different, which costs only a needless
    // update.
    if (memcmp(target, matrix, sizeof *matrix) == 0)
        return D3D_OK;
    *target = *matrix;
    dirty |= D3D9_DIRTY_MATRICES;
    versions[D3D9_VER_TRANSFORM]++;
    if (state == D3DTS_VIEW)
        versions[D3D9_VER_LIGHTS]++; // lights are kept in view space
    return D3D_OK;
}

// A matrix that SetTransform accepted without storing reads back as identity.
HRESULT D3D9Device::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) {
    if (!matrix)
        return D3DERR_INVALIDCALL;
    if (state == D3DTS_WORLD)
        *matrix = world;
    else if (state == D3DTS_VIEW)
        *matrix = view;
    else if (state == D3DTS_PROJECTION)
        *matrix = projection;
    else
        identity(matrix);
    return D3D_OK;
}

HRESULT D3D9Device::SetViewport(const D3DVIEWPORT9 *vp) {
    if (!vp)
        return D3DERR_INVALIDCALL;
    if (vp->X + vp->Width > target_width() || vp->Y + vp->Height > target_height() || vp->Width == 0 ||
        vp->Height == 0)
        return D3DERR_INVALIDCALL;
    if (memcmp(&viewport, vp, sizeof *vp) == 0)
        return D3D_OK;
    viewport = *vp;
    dirty |= D3D9_DIRTY_VIEWPORT;
    versions[D3D9_VER_VIEWPORT]++;
    return D3D_OK;
}

HRESULT D3D9Device::GetViewport(D3DVIEWPORT9 *vp) {
    if (!vp)
        return D3DERR_INVALIDCALL;
    *vp = viewport;
    return D3D_OK;
}

HRESULT D3D9Device::SetMaterial(const D3DMATERIAL9 *m) {
    if (!m)
        return D3DERR_INVALIDCALL;
    // Only a version is raised: the material is data for the programs and does not decide which
    // program is used, so no key is marked.
    if (memcmp(&material, m, sizeof *m) != 0) {
        material = *m;
        versions[D3D9_VER_MATERIAL]++;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetMaterial(D3DMATERIAL9 *m) {
    if (!m)
        return D3DERR_INVALIDCALL;
    *m = material;
    return D3D_OK;
}

HRESULT D3D9Device::SetLight(DWORD index, const D3DLIGHT9 *light) {
    if (!light || index >= D3D9_MAX_LIGHTS)
        return D3DERR_INVALIDCALL;
    // The three types are numbered from 1 to 3, so a zeroed structure is refused.
    if (light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    D3D9Light &slot = lights[index];
    // 0 is no valid type, so a slot defined for the first time counts as a change of type.
    D3DLIGHTTYPE old_type = slot.defined ? slot.light.Type : 0;
    slot.light = *light;
    slot.defined = true;
    // A disabled light is only stored; LightEnable raises the version when it is switched on. For
    // an enabled one, new values are mere data, but a new type also changes the vertex key.
    if (slot.enabled) {
        versions[D3D9_VER_LIGHTS]++;
        if (old_type != light->Type)
            dirty |= D3D9_DIRTY_ACTIVE_LIGHTS | D3D9_DIRTY_VERTEX_KEY;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetLight(DWORD index, D3DLIGHT9 *light) {
    if (!light || index >= D3D9_MAX_LIGHTS || !lights[index].defined)
        return D3DERR_INVALIDCALL;
    *light = lights[index].light;
    return D3D_OK;
}

HRESULT D3D9Device::LightEnable(DWORD index, BOOL enable) {
    if (index >= D3D9_MAX_LIGHTS)
        return D3DERR_INVALIDCALL;
    D3D9Light &slot = lights[index];
    if (!slot.defined) {
        // Enabling an undefined light defines Direct3D's default: white, directional, +z.
        memset(&slot.light, 0, sizeof slot.light);
        slot.light.Type = D3DLIGHT_DIRECTIONAL;
        slot.light.Diffuse = {1, 1, 1, 0};
        slot.light.Direction = {0, 0, 1};
        slot.defined = true;
    }
    // Compares truth values, so enabling with 1 and later with 128 is no change. Both the number
    // and the types of the active lights go into the vertex key, hence the flags.
    if (slot.enabled != (enable != 0)) {
        slot.enabled = enable != 0;
        dirty |= D3D9_DIRTY_ACTIVE_LIGHTS | D3D9_DIRTY_VERTEX_KEY;
        versions[D3D9_VER_LIGHTS]++;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetLightEnable(DWORD index, BOOL *enable) {
    if (!enable || index >= D3D9_MAX_LIGHTS || !lights[index].defined)
        return D3DERR_INVALIDCALL;
    *enable = lights[index].enabled ? 128 : 0; // Direct3D reports a non-zero value, not TRUE
    return D3D_OK;
}

// ---- States -------------------------------------------------------------------------

HRESULT D3D9Device::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    stats.render_state_sets++;
    if (state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    // Relies on rs matching what was marked before; set_default_state keeps that true by marking
    // everything after it writes the array.
    if (rs[state] == value)
        return D3D_OK;
    rs[state] = value;
    dirty |= render_state_dirty(state);
    switch (state) {
    // These are values handed to the programs as data. A new alpha reference, for example, needs
    // no other program, so raising the version is enough and no key is marked.
    case D3DRS_AMBIENT:
    case D3DRS_TWEENFACTOR:
    case D3DRS_TEXTUREFACTOR:
    case D3DRS_ALPHAREF:
        versions[D3D9_VER_MISC]++;
        break;
    default:
        break;
    }
    return D3D_OK;
}

HRESULT D3D9Device::GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) {
    if (!value || state >= D3D9_RENDER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = rs[state];
    return D3D_OK;
}

HRESULT D3D9Device::SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) {
    stats.texture_sets++;
    if (stage >= D3D9_MAX_SAMPLERS)
        return D3DERR_INVALIDCALL;
    D3D9Texture *t = static_cast<D3D9Texture *>(texture);
    if (textures[stage] == t)
        return D3D_OK;
    // The pixel key depends on whether a texture is there and whether it has a single colour, not
    // on which one it is. Exchanging two ordinary textures therefore leaves the key alone. The old
    // texture has to be examined before d3d9_bind, which replaces it and may drop its last
    // reference.
    bool presence_changed = (textures[stage] == nullptr) != (t == nullptr);
    // Receives the colour from one_colour, but only the yes or no of that call is used here.
    float colour[4];
    bool one_before = textures[stage] && textures[stage]->one_colour(colour);
    bool one_after = t && t->one_colour(colour);
    const bool swapped_before = textures[stage] && textures[stage]->swaps_red_blue;
    if (swapped_before != (t && t->swaps_red_blue))
        dirty_samplers |= 1u << stage; // the border colour follows the texture's channel order
    d3d9_bind(textures[stage], t);
    dirty |= D3D9_DIRTY_TEXTURES;
    if (presence_changed || one_before != one_after)
        dirty |= D3D9_DIRTY_PIXEL_KEY;
    return D3D_OK;
}

HRESULT D3D9Device::GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) {
    if (!texture || stage >= D3D9_MAX_SAMPLERS)
        return D3DERR_INVALIDCALL;
    // An empty stage still gives D3D_OK, unlike GetRenderTarget and GetDepthStencilSurface, which
    // answer D3DERR_NOTFOUND when nothing is bound.
    d3d9_give(textures[stage], texture);
    return D3D_OK;
}

HRESULT D3D9Device::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    stats.stage_state_sets++;
    if (stage >= D3D9_MAX_STAGES || type >= D3D9_TEXTURE_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    if (tss[stage][type] == value)
        return D3D_OK;
    tss[stage][type] = value;
    // The four bump matrix entries have consecutive numbers and are plain data, so they raise a
    // version. The coordinate index concerns the vertex side, and the remaining types are treated
    // as part of the pixel key.
    if (type >= D3DTSS_BUMPENVMAT00 && type <= D3DTSS_BUMPENVMAT11)
        versions[D3D9_VER_MISC]++;
    else if (type == D3DTSS_TEXCOORDINDEX)
        dirty |= D3D9_DIRTY_VERTEX_KEY;
    else
        dirty |= D3D9_DIRTY_PIXEL_KEY;
    return D3D_OK;
}

HRESULT D3D9Device::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) {
    if (!value || stage >= D3D9_MAX_STAGES || type >= D3D9_TEXTURE_STAGE_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = tss[stage][type];
    return D3D_OK;
}

HRESULT D3D9Device::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    stats.sampler_state_sets++;
    if (sampler >= D3D9_MAX_SAMPLERS || type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    if (samp[sampler][type] != value) {
        samp[sampler][type] = value;
        // One bit for each sampler, so a change to sampler 3 sets 0x8 and leaves the others
        // unmarked.
        dirty_samplers |= 1u << sampler;
        if (type == D3DSAMP_ADDRESSU || type == D3DSAMP_ADDRESSV)
            dirty |= D3D9_DIRTY_PIXEL_KEY; // a border can be sampled besides a one-colour texture

    }
    return D3D_OK;
}

HRESULT D3D9Device::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) {
    if (!value || sampler >= D3D9_MAX_SAMPLERS || type >= D3D9_SAMPLER_STATE_COUNT)
        return D3DERR_INVALIDCALL;
    *value = samp[sampler][type];
    return D3D_OK;
}

// ---- Vertex input and shaders --------------------------------------------------------

HRESULT D3D9Device::SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl) {
    // d3d9_hold reports whether the pointer changed, so setting the same declaration again marks
    // nothing.
    if (d3d9_hold(declaration, static_cast<D3D9VertexDeclaration *>(decl)))
        dirty |= D3D9_DIRTY_VERTEX_INPUT | D3D9_DIRTY_VERTEX_KEY;
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexDeclaration(IDirect3DVertexDeclaration9 **decl) {
    if (!decl)
        return D3DERR_INVALIDCALL;
    d3d9_give(declaration, decl);
    return D3D_OK;
}

HRESULT D3D9Device::SetFVF(DWORD code) {
    // Direct3D replaces the declaration by the FVF's; a null declaration here
    // means "use the FVF".
    if (code == fvf && !declaration)
        return D3D_OK;
    // Parsed into a local first: a code that cannot be laid out is refused and leaves the current
    // FVF and declaration in force. Code 0 skips the parser and gives an empty layout.
    D3D9VertexLayout layout;
    if (code != 0 && !d3d9_layout_from_fvf(code, &layout))
        return D3DERR_INVALIDCALL;
    fvf = code;
    fvf_layout = layout;
    // Drops the declaration so that the FVF takes effect. If none was set, this call marks
    // nothing, which is why the flags are set again below.
    SetVertexDeclaration(nullptr);
    dirty |= D3D9_DIRTY_VERTEX_INPUT | D3D9_DIRTY_VERTEX_KEY;
    return D3D_OK;
}

// While a declaration is set the answer is 0, although fvf keeps its code and counts again once
// the declaration is set to null.
HRESULT D3D9Device::GetFVF(DWORD *out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = declaration ? 0 : fvf;
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexShader(IDirect3DVertexShader9 *shader) {
    if (d3d9_hold(vertex_shader, static_cast<D3D9VertexShader *>(shader)))
        dirty |= D3D9_DIRTY_VERTEX_KEY;
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexShader(IDirect3DVertexShader9 **shader) {
    if (!shader)
        return D3DERR_INVALIDCALL;
    d3d9_give(vertex_shader, shader);
    return D3D_OK;
}

HRESULT D3D9Device::SetPixelShader(IDirect3DPixelShader9 *shader) {
    if (d3d9_hold(pixel_shader, static_cast<D3D9PixelShader *>(shader)))
        dirty |= D3D9_DIRTY_PIXEL_KEY | D3D9_DIRTY_VERTEX_KEY;
    return D3D_OK;
}

HRESULT D3D9Device::GetPixelShader(IDirect3DPixelShader9 **shader) {
    if (!shader)
        return D3DERR_INVALIDCALL;
    d3d9_give(pixel_shader, shader);
    return D3D_OK;
}

HRESULT D3D9Device::SetVertexShaderConstantF(UINT start, const float *data, UINT count) {
    stats.shader_constant_sets++;
    if (!data || start + count > 256)
        return D3DERR_INVALIDCALL;
    // Registers set to what they hold already leave the programs' copies valid.
    if (memcmp(vs_const[start], data, count * 16) == 0)
        return D3D_OK;
    // A register is four floats, 16 bytes: start 10 with count 4 copies 64 bytes into registers 10
    // to 13. The version covers the whole set and does not say which registers changed.
    memcpy(vs_const[start], data, count * 16);
    versions[D3D9_VER_VS_CONST]++;
    return D3D_OK;
}

HRESULT D3D9Device::GetVertexShaderConstantF(UINT start, float *data, UINT count) {
    if (!data || start + count > 256)
        return D3DERR_INVALIDCALL;
    memcpy(data, vs_const[start], count * 16);
    return D3D_OK;
}

HRESULT D3D9Device::SetPixelShaderConstantF(UINT start, const float *data, UINT count) {
    stats.shader_constant_sets++;
    if (!data || start + count > 32)
        return D3DERR_INVALIDCALL;
    if (memcmp(ps_const[start], data, count * 16) == 0)
        return D3D_OK;
    // Pixel constants have their own array and version, so changing them leaves the programs'
    // copies of the vertex constants valid.
    memcpy(ps_const[start], data, count * 16);
    versions[D3D9_VER_PS_CONST]++;
    return D3D_OK;
}

HRESULT D3D9Device::GetPixelShaderConstantF(UINT start, float *data, UINT count) {
    if (!data || start + count > 32)
        return D3DERR_INVALIDCALL;
    memcpy(data, ps_const[start], count * 16);
    return D3D_OK;
}

HRESULT D3D9Device::SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) {
    if (stream >= 2)
        return D3DERR_INVALIDCALL;
    D3D9VertexBuffer *vb = static_cast<D3D9VertexBuffer *>(buffer);
    D3D9Stream &s = streams[stream];
    // Offset and stride count as well: the same buffer at another offset needs its attribute
    // pointers set again.
    if (s.buffer == vb && s.offset == offset && s.stride == stride)
        return D3D_OK;
    d3d9_bind(s.buffer, vb);
    s.offset = offset;
    s.stride = stride;
    dirty |= D3D9_DIRTY_VERTEX_INPUT;
    return D3D_OK;
}

HRESULT D3D9Device::GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset, UINT *stride) {
    if (stream >= 2 || !buffer || !offset || !stride)
        return D3DERR_INVALIDCALL;
    d3d9_give(streams[stream].buffer, buffer);
    *offset = streams[stream].offset;
    *stride = streams[stream].stride;
    return D3D_OK;
}

// GL keeps the index buffer binding in the vertex array object, so a change is marked with the
// same flag as the vertex streams.
HRESULT D3D9Device::SetIndices(IDirect3DIndexBuffer9 *buffer) {
    D3D9IndexBuffer *ib = static_cast<D3D9IndexBuffer *>(buffer);
    if (ib == indices)
        return D3D_OK;
    d3d9_bind(indices, ib);
    dirty |= D3D9_DIRTY_VERTEX_INPUT;
    return D3D_OK;
}

HRESULT D3D9Device::GetIndices(IDirect3DIndexBuffer9 **buffer) {
    if (!buffer)
        return D3DERR_INVALIDCALL;
    d3d9_give(indices, buffer);
    return D3D_OK;
}
