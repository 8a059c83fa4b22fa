// Direct3D 9 resources over GL objects: textures with mip chains and rectangle
// locks (system copies, uploaded at unlock), surfaces (texture levels, the back
// buffer, render targets and depth-stencil surfaces, read back by lock), vertex
// and index buffers (system copies, so MANAGED contents survive anything),
// vertex declarations and FVF layouts, and shader objects holding GLSL bodies.
//
// Left out: writes through a lock of a render surface (the read-back copy is
// discarded), AddDirtyRect deferral (every unlock uploads at once), cube and
// volume textures, automatic mip generation.
#include <algorithm>
#include <cstring>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_internal.h"

namespace {

// Marks a comment block in a shader token stream as holding a GLSL body:
// d3d9_shader_tokens_from_glsl writes it as the first word of the block, and
// d3d9_shader_body_from_tokens looks for it there. The low byte is G, so the four letters lie in
// reading order in little-endian memory.
const DWORD k_glsl_fourcc = 0x4C534C47; // "GLSL"
const DWORD k_end_token = 0x0000FFFF;

// Right and bottom are exclusive, so {0, 0, w, h} passes for a w by h level, while an empty or
// inverted rectangle fails. The signs are checked before the casts to UINT; a negative edge would
// otherwise turn into a huge unsigned number.
bool rect_inside(const RECT &r, UINT w, UINT h) {
    return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && (UINT)r.right <= w &&
           (UINT)r.bottom <= h;
}

// Reads a render surface (back buffer, render-target texture level, target or
// depth surface) into system memory, top row first.
bool read_render_surface(D3D9Device *device, D3D9Surface *s, std::vector<uint8_t> *out, UINT *pitch) {
    // Depth formats are refused here because the code below attaches the surface as a colour
    // buffer and reads colour.
    const D3D9FormatInfo *info = d3d9_format_info(s->format);
    if (!info || info->depth)
        return false;
    // A texture level takes its size from the texture that holds it, a standalone surface from its
    // own fields.
    UINT w = s->container ? s->container->level_width(s->level) : s->width;
    UINT h = s->container ? s->container->level_height(s->level) : s->height;
    *pitch = w * info->bytes_per_pixel;
    out->assign((size_t)*pitch * h, 0);
    D3D9CallTimer timer(device->stats.read_ns);
    // The scope is entered before the context is made current, and both come before the first GL
    // call; the methods below that issue GL calls themselves keep the same order.
    const D3D9GLScope gl;
    device->make_current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, device->read_framebuffer);
    if (s->container)
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->container->texture,
                               s->level);
    else
        glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  s == device->back_buffer && device->flip_chain.reads_shown ? device->flip_chain.shown
                                                                                            : s->renderbuffer);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // Row 0 of the storage is the top row, so the pixels land in the order a Direct3D lock expects
    // and no flip is needed.
    glReadPixels(0, 0, w, h, info->upload_format, info->upload_type, out->data());
    // Attaching renderbuffer 0 detaches whatever was on the attachment point, a texture level as
    // well as a renderbuffer, so the shared read framebuffer keeps no reference to this surface.
    glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return true;
}

// The 32-bit formats' bytes (blue, green, red, alpha in memory) kept as they
// are in RGBA8 storage, red and blue exchanged by the texture's swizzle when
// sampled: llvmpipe keeps RGBA8 as red-first bytes whatever the upload order,
// so blue-first uploads were converted texel by texel on every upload, where
// red-first ones are plain copies. Render targets are drawn into and keep
// their channels in place.
bool stores_bytes_swizzled(const D3D9FormatInfo *info, DWORD usage) {
    // Render targets are left out because a swizzle acts on sampling and not on drawing: what is
    // drawn into them lands in the real channels. CreateTexture and upload_rect both ask this
    // function, and must get the same answer for the same texture, or red and blue would be
    // exchanged in the uploaded texels.
    return info->internal_format == GL_RGBA8 && info->bytes_per_pixel == 4 && info->upload_format == GL_BGRA &&
           !(usage & D3DUSAGE_RENDERTARGET);
}

// Goes through the copy-write target so that the vertex and index bindings, the latter being part
// of the bound vertex array object, stay as they were. Needs a current context, and leaves the new
// buffer bound to that target.
GLuint new_buffer(UINT length, DWORD usage, const void *data) {
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    glBufferData(GL_COPY_WRITE_BUFFER, length, data, (usage & D3DUSAGE_DYNAMIC) ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
    return buffer;
}

} // namespace

// ---- Surfaces -----------------------------------------------------------------------

DWORD D3D9Surface::AddRef() {
    // A texture level has no count of its own: its references are counted on the texture, so
    // holding a level keeps the whole texture alive. Release() mirrors this.
    if (container)
        return container->AddRef();
    return ++refs;
}

DWORD D3D9Surface::Release() {
    if (container)
        return container->Release();
    // The count is kept in a local because destroy() deletes this object, after which no member
    // may be read.
    DWORD left = --refs;
    if (left == 0)
        destroy();
    return left;
}

void D3D9Surface::destroy() {
    // An orphaned surface has no owner and its renderbuffer is already deleted, so just the C++
    // object is left to free. Texture levels don't come this way: D3D9Texture::destroy() deletes
    // them directly.
    if (owner) {
        const D3D9GLScope gl;
        owner->make_current();
        owner->untrack(this);
        glDeleteRenderbuffers(1, &renderbuffer);
    }
    delete this;
}

// Called with the owner's context current, inside a D3D9GLScope (as every
// orphan() is).
void D3D9Surface::orphan() {
    // Drops the GL object but leaves the C++ object to whoever still holds a reference. With owner
    // null, later calls to LockRect and GetDevice on a standalone surface fail, and destroy()
    // makes no GL call.
    if (renderbuffer)
        glDeleteRenderbuffers(1, &renderbuffer);
    renderbuffer = 0;
    owner = nullptr;
}

HRESULT D3D9Surface::GetDevice(IDirect3DDevice9 **device) {
    // GetSurfaceLevel sets no owner on a texture level, so the device is reached through the
    // texture there.
    D3D9Device *d = container ? container->owner : owner;
    if (!device || !d)
        return D3DERR_INVALIDCALL;
    d3d9_give(d, device);
    return D3D_OK;
}

HRESULT D3D9Surface::GetDesc(D3DSURFACE_DESC *desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = container ? container->level_width(level) : width;
    desc->Height = container ? container->level_height(level) : height;
    return D3D_OK;
}

// Takes one of two paths. A level of an ordinary texture hands out the texture's system copy; a
// render surface is read back from GL into lock_copy, and the pointer goes into that copy. The
// flags play no part on the second path.
HRESULT D3D9Surface::LockRect(D3DLOCKED_RECT *out, const RECT *rect, DWORD flags) {
    if (!out)
        return D3DERR_INVALIDCALL;
    if (container && !(container->usage & D3DUSAGE_RENDERTARGET))
        return container->LockRect(level, out, rect, flags);
    D3D9Device *device = container ? container->owner : owner;
    // A render surface can be locked once at a time, since there is a single lock_copy and a
    // second read-back would replace the memory the first caller holds. Depth surfaces and
    // orphaned ones are refused as well.
    if (!device || locked || kind == D3D9SurfaceKind::DepthStencil)
        return D3DERR_INVALIDCALL;
    UINT pitch = 0;
    if (!read_render_surface(device, this, &lock_copy, &pitch))
        return D3DERR_INVALIDCALL;
    size_t offset = 0;
    if (rect) {
        D3DSURFACE_DESC desc;
        GetDesc(&desc);
        if (!rect_inside(*rect, desc.Width, desc.Height))
            return D3DERR_INVALIDCALL;
        // The whole surface was read, so the pitch is that of a full row even for a partial
        // rectangle. With a width of 64 at 4 bytes per pixel the pitch is 256, and a rectangle
        // starting at left 8, top 2 begins at 2 * 256 + 8 * 4 = 544.
        offset = (size_t)rect->top * pitch + (size_t)rect->left * d3d9_format_info(format)->bytes_per_pixel;
    }
    locked = true;
    out->Pitch = (INT)pitch;
    out->pBits = lock_copy.data() + offset;
    return D3D_OK;
}

HRESULT D3D9Surface::UnlockRect() {
    if (container && !(container->usage & D3DUSAGE_RENDERTARGET))
        return container->UnlockRect(level);
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    // clear() alone would keep the allocation, so shrink_to_fit() asks for the memory back: a
    // full-screen read-back is large. The pointer given out by LockRect is invalid from here on.
    lock_copy.clear();
    lock_copy.shrink_to_fit();
    return D3D_OK;
}

// ---- Textures -----------------------------------------------------------------------

HRESULT D3D9Device::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9 **out, HANDLE *) {
    const D3D9GLScope gl;
    make_current();
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9FormatInfo *info = d3d9_format_info(format);
    if (!info || info->depth || d3d9_format_refused(format))
        return D3DERR_INVALIDCALL;
    if (width == 0 || height == 0 || width > caps.MaxTextureWidth || height > caps.MaxTextureHeight)
        return D3DERR_INVALIDCALL;
    // The clearing of a new render target further down counts four bytes per pixel, so it depends
    // on this check.
    if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || info->bytes_per_pixel != 4))
        return D3DERR_INVALIDCALL;
    // Counts the levels of a full chain, down to 1 by 1. For 256 by 64, 256 >> 8 is still 1 and
    // 256 >> 9 is 0, so the loop stops at 9 levels; the larger side decides.
    UINT full = 1;
    while ((width >> full) || (height >> full))
        full++;
    // Zero asks for the full chain, and a count beyond it is cut down to it without an error.
    if (levels == 0 || levels > full)
        levels = full;
    D3D9Texture *t = new D3D9Texture();
    t->owner = this;
    t->width = width;
    t->height = height;
    t->levels = levels;
    t->usage = usage;
    t->format = format;
    t->pool = pool;
    t->info = info;
    t->surfaces.assign(levels, nullptr);
    t->lock_rects.assign(levels, RECT{0, 0, 0, 0});
    t->level_locked.assign(levels, false);
    glGenTextures(1, &t->texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t->texture);
    // The bind above went round the device's record of what each unit holds, so the entry for unit
    // 0 is overwritten; otherwise the device could take the texture it bound last to be still
    // there. upload_rect does the same.
    unit_textures[0] = 0xFFFFFFFFu;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL's default maximum level is far above any real chain, and with a mipmapping filter a
    // texture lacking levels up to it counts as incomplete. Naming the last level makes a partial
    // chain usable.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, levels - 1);
    t->swaps_red_blue = stores_bytes_swizzled(info, usage);
    // The blue byte comes first in memory and is stored in the red channel, and the red byte in
    // the blue one. Sampling red from stored blue and blue from stored red gives the shader the
    // right colour back.
    if (t->swaps_red_blue) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    // The fourth byte of an X format may hold anything, so sampling returns 1 for alpha whatever
    // is stored.
    if (info->alpha_is_one)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    // Render targets get no system copy. Their level_data stays empty, which is what makes
    // D3D9Texture::LockRect refuse them; they are read through D3D9Surface::LockRect instead.
    bool system_copy = !(usage & D3DUSAGE_RENDERTARGET);
    if (system_copy)
        t->level_data.resize(levels);
    for (UINT l = 0; l < levels; l++) {
        UINT w = t->level_width(l), h = t->level_height(l);
        const void *pixels = nullptr;
        if (system_copy) {
            t->level_data[l].assign((size_t)w * h * info->bytes_per_pixel, 0);
            pixels = t->level_data[l].data();
        }
        // The first contents are zeros, the same bytes in any channel order:
        // given in the order of the texture's own storage they are copied,
        // where the texture's upload order would be converted pixel by pixel.
        const bool rgba8 = info->internal_format == GL_RGBA8 && info->bytes_per_pixel == 4;
        glTexImage2D(GL_TEXTURE_2D, l, info->internal_format, w, h, 0, rgba8 ? GL_RGBA : info->upload_format,
                     rgba8 ? GL_UNSIGNED_BYTE : info->upload_type, pixels);
    }
    if (usage & D3DUSAGE_RENDERTARGET) {
        // A new render target reads as black until drawn.
        std::vector<uint8_t> zeros((size_t)width * height * 4, 0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, info->upload_format, info->upload_type, zeros.data());
    }
    dirty |= D3D9_DIRTY_TEXTURES;
    // Pairs with untrack() in destroy(), so the device's list must not outlive the object it
    // points to.
    track(t);
    *out = t;
    return D3D_OK;
}

void D3D9Texture::destroy() {
    // The level surfaces forward their counts to this texture and have no life of their own, so
    // they go with it. Deleting them directly avoids Release(), which would come back to this
    // texture's count.
    for (D3D9Surface *s : surfaces)
        delete s;
    surfaces.clear();
    if (owner) {
        const D3D9GLScope gl;
        owner->make_current();
        owner->untrack(this);
        glDeleteTextures(1, &texture);
        // GL unbinds a deleted texture from every unit; names may be reused.
        for (GLuint &unit : owner->unit_textures)
            if (unit == texture)
                unit = 0xFFFFFFFFu;
        // The texture may have been attached as a render target as well as bound for sampling, so
        // both kinds of device state are marked for setting up again.
        owner->dirty |= D3D9_DIRTY_FRAMEBUFFER | D3D9_DIRTY_TEXTURES;
    }
    delete this;
}

// Deletes the GL texture and keeps the system copy, so a texture that outlives its device can
// still be locked and unlocked; UnlockRect then skips the upload. Unlike destroy(), it leaves the
// device's tracking, unit record and dirty flags alone.
void D3D9Texture::orphan() {
    if (texture)
        glDeleteTextures(1, &texture);
    texture = 0;
    owner = nullptr;
}

HRESULT D3D9Texture::GetDevice(IDirect3DDevice9 **device) {
    if (!device || !owner)
        return D3DERR_INVALIDCALL;
    d3d9_give(owner, device);
    return D3D_OK;
}

HRESULT D3D9Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) {
    if (!desc || level >= levels)
        return D3DERR_INVALIDCALL;
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    desc->Usage = usage;
    desc->Pool = pool;
    desc->MultiSampleType = D3DMULTISAMPLE_NONE;
    desc->MultiSampleQuality = 0;
    desc->Width = level_width(level);
    desc->Height = level_height(level);
    return D3D_OK;
}

HRESULT D3D9Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9 **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (level >= levels)
        return D3DERR_INVALIDCALL;
    // A level's surface is made on the first request and kept, so asking again for the same level
    // gives the same pointer, as long as the texture lives.
    if (!surfaces[level]) {
        D3D9Surface *s = new D3D9Surface();
        s->kind = D3D9SurfaceKind::TextureLevel;
        s->container = this;
        s->level = level;
        s->width = level_width(level);
        s->height = level_height(level);
        s->format = format;
        s->pool = pool;
        s->usage = usage;
        // Counting goes to the container, so the surface's own count is unused and starts at zero;
        // the reference given to the caller lands on the texture.
        s->refs = 0;
        surfaces[level] = s;
    }
    d3d9_give(surfaces[level], out);
    return D3D_OK;
}

HRESULT D3D9Texture::LockRect(UINT level, D3DLOCKED_RECT *out, const RECT *rect, DWORD flags) {
    // An empty level_data means a render target. Each level has its own lock flag, so different
    // levels may be locked at once but one level not twice.
    if (!out || level >= levels || level_data.empty() || level_locked[level])
        return D3DERR_INVALIDCALL;
    UINT w = level_width(level), h = level_height(level);
    RECT r = rect ? *rect : RECT{0, 0, (LONG)w, (LONG)h};
    if (!rect_inside(r, w, h))
        return D3DERR_INVALIDCALL;
    UINT bpp = info->bytes_per_pixel;
    out->Pitch = (INT)(w * bpp);
    // The pointer goes straight into the system copy and no GL call is made until the unlock. The
    // copy is sized when the texture is created, so the pointer holds for the length of the lock.
    out->pBits = level_data[level].data() + (size_t)r.top * w * bpp + (size_t)r.left * bpp;
    level_locked[level] = true;
    // A read-only lock uploads nothing at unlock.
    lock_rects[level] = (flags & D3DLOCK_READONLY) ? RECT{0, 0, 0, 0} : r;
    return D3D_OK;
}

HRESULT D3D9Texture::UnlockRect(UINT level) {
    if (level >= levels || !level_locked[level])
        return D3DERR_INVALIDCALL;
    level_locked[level] = false;
    const RECT &r = lock_rects[level];
    // The empty rectangle stored by a read-only lock fails the first test. An orphaned texture
    // fails the second: what was written stays in the system copy, and the call still succeeds.
    if (r.right > r.left && owner)
        upload_rect(level, r);
    return D3D_OK;
}

// Sends one rectangle of a level's system copy to GL. The caller makes sure that owner is set and
// that the rectangle lies inside the level, as LockRect has checked.
void D3D9Texture::upload_rect(UINT level, const RECT &r) {
    D3D9CallTimer timer(owner->stats.upload_ns);
    const D3D9GLScope gl;
    owner->make_current();
    UINT w = level_width(level);
    UINT bpp = info->bytes_per_pixel;
    owner->stats.texture_uploads++;
    owner->stats.upload_bytes += (uint64_t)(r.right - r.left) * (uint64_t)(r.bottom - r.top) * bpp;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    owner->unit_textures[0] = 0xFFFFFFFFu;
    // The rectangle's rows lie a full level width apart in the system copy, not a rectangle width.
    // Without this, a 16-wide rectangle in a 64-wide level would take its second row from the
    // texels right after the first.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, w);
    const bool swizzled = stores_bytes_swizzled(info, usage);
    glTexSubImage2D(GL_TEXTURE_2D, level, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    swizzled ? GL_RGBA : info->upload_format, swizzled ? GL_UNSIGNED_BYTE : info->upload_type,
                    level_data[level].data() + (size_t)r.top * w * bpp + (size_t)r.left * bpp);
    // Row length is state of the context, and CreateTexture relies on the default of 0, which
    // means tightly packed rows; left at this level's width, it would skew the next upload of
    // another size.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    owner->dirty |= D3D9_DIRTY_TEXTURES;
    // New contents may make the texture one colour or end it being one.
    uniformity = Uniformity::Unknown;
    owner->dirty |= D3D9_DIRTY_PIXEL_KEY;
}

// The colour as the sampler returns it: bytes kept blue, green, red, alpha,
// each converted as llvmpipe converts an 8-bit unsigned normalised channel
// (the byte as a float times the float nearest 1/255), alpha 1 for the X
// format. Only the 32-bit formats qualify; a lock in progress makes the
// system copy unreliable, so it counts as varied until unlocked.
bool D3D9Texture::one_colour(float out[4]) {
    if (uniformity == Uniformity::Unknown) {
        // Set before the checks, so that each early return below leaves the answer stored and the
        // texels are not scanned again on the next call. upload_rect puts it back to Unknown.
        uniformity = Uniformity::Varied;
        const bool rgba8 = info && info->internal_format == GL_RGBA8 && info->bytes_per_pixel == 4;
        bool locked = false;
        for (bool l : level_locked)
            locked |= l;
        if (!rgba8 || locked || level_data.size() != levels || levels == 0 || level_data[0].size() < 4)
            return false;
        // Every level is compared with the first texel of level 0, because filtering may sample
        // any of them: a white top level over a grey smaller one is not one colour.
        const uint8_t *first = level_data[0].data();
        for (const std::vector<uint8_t> &level : level_data)
            for (size_t i = 0; i + 4 <= level.size(); i += 4)
                if (memcmp(level.data() + i, first, 4) != 0)
                    return false;
        const float scale = (float)(1.0 / 255.0);
        // The copy holds blue, green, red, alpha, hence the crossed indices. Bytes 00 80 FF FF
        // give red 1, green about 0.502, blue 0 and alpha 1.
        colour[0] = (float)first[2] * scale;
        colour[1] = (float)first[1] * scale;
        colour[2] = (float)first[0] * scale;
        colour[3] = info->alpha_is_one ? 1.0f : (float)first[3] * scale;
        uniformity = Uniformity::One;
    }
    if (uniformity != Uniformity::One)
        return false;
    memcpy(out, colour, sizeof colour);
    return true;
}

HRESULT D3D9Texture::AddDirtyRect(const RECT *rect) {
    // Unlock has uploaded already; the rectangle is only checked.
    if (rect && !rect_inside(*rect, width, height))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// ---- Render targets and depth surfaces -------------------------------------------

// Called inside a D3D9GLScope.
D3D9Surface *D3D9Device::new_renderbuffer_surface(D3D9SurfaceKind kind, UINT width, UINT height, D3DFORMAT format,
                                                  const D3D9FormatInfo *info) {
    // Common to CreateRenderTarget and CreateDepthStencilSurface, which check size and format
    // first: info must not be null here. The storage is allocated without being filled, so its
    // contents are undefined until the first draw or clear.
    D3D9Surface *s = new D3D9Surface();
    s->owner = this;
    s->kind = kind;
    s->width = width;
    s->height = height;
    s->format = format;
    s->usage = kind == D3D9SurfaceKind::DepthStencil ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET;
    glGenRenderbuffers(1, &s->renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, s->renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, info->internal_format, width, height);
    track(s);
    return s;
}

HRESULT D3D9Device::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD, BOOL,
                                       IDirect3DSurface9 **out, HANDLE *) {
    // The multisample and lockable arguments are unnamed and have no effect: the surface has one
    // sample per pixel, as GetDesc reports, and may be locked in any case.
    const D3D9GLScope gl;
    make_current();
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9FormatInfo *info = d3d9_format_info(format);
    if (!info || info->depth || d3d9_format_refused(format) || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = new_renderbuffer_surface(D3D9SurfaceKind::RenderTarget, width, height, format, info);
    return D3D_OK;
}

HRESULT D3D9Device::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE, DWORD,
                                              BOOL, IDirect3DSurface9 **out, HANDLE *) {
    const D3D9GLScope gl;
    make_current();
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const D3D9FormatInfo *info = d3d9_format_info(format);
    // The mirror of the test in CreateRenderTarget: here the format must be a depth format, there
    // it must not be one.
    if (!info || !info->depth || d3d9_format_refused(format) || width == 0 || height == 0)
        return D3DERR_INVALIDCALL;
    *out = new_renderbuffer_surface(D3D9SurfaceKind::DepthStencil, width, height, format, info);
    return D3D_OK;
}

// ---- Buffers --------------------------------------------------------------------------

HRESULT D3D9Buffer::lock(UINT offset, UINT size, void **out, DWORD flags) {
    // Written as a subtraction after the offset check, because offset + size could wrap:
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits and would pass a plain comparison with the length.
    if (!out || offset > length || size > length - offset)
        return D3DERR_INVALIDCALL;
    // Size 0 means the rest of the buffer: at offset 40 of 100 bytes it becomes 60. At offset 100
    // it stays 0, and unlock() then uploads nothing.
    if (size == 0)
        size = length - offset;
    if (locked) {
        // A second lock widens the range written back at unlock.
        UINT end = std::max(lock_offset + lock_size, offset + size);
        // The end is worked out before lock_offset changes, since it needs the old value. Locks of
        // 0 to 16 and 32 to 48 merge into 0 to 48; the gap is uploaded too, which is harmless
        // because the system copy holds its current bytes.
        lock_offset = std::min(lock_offset, offset);
        lock_size = end - lock_offset;
        // A flag survives if all the locks carried it. One writable lock among read-only ones
        // still causes an upload, and one lock without DISCARD keeps the merged range from being
        // treated as a discard.
        lock_flags &= flags;
    } else {
        locked = true;
        lock_offset = offset;
        lock_size = size;
        lock_flags = flags;
    }
    *out = data.data() + offset;
    return D3D_OK;
}

// Called inside a D3D9GLScope with the device's context current.
HRESULT D3D9Buffer::unlock(D3D9Device *device) {
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    // The lock has ended by now, so these cases count as success with nothing to send. An orphaned
    // buffer has a GL name of 0 and no device; its writes stay in the system copy.
    if ((lock_flags & D3DLOCK_READONLY) || !buffer || lock_size == 0 || !device)
        return D3D_OK;
    D3D9CallTimer timer(device->stats.upload_ns);
    // A discard sends the buffer in full, so the statistics count its length and not the locked
    // range.
    device->stats.upload_bytes += (lock_flags & D3DLOCK_DISCARD) ? length : lock_size;
    glBindBuffer(GL_COPY_WRITE_BUFFER, buffer);
    // New storage is given for the whole buffer, filled from the system copy. Bytes outside the
    // locked range therefore keep their old values, where Direct3D would leave them undefined.
    if (lock_flags & D3DLOCK_DISCARD)
        glBufferData(GL_COPY_WRITE_BUFFER, length, data.data(), GL_DYNAMIC_DRAW); // orphan, no stall
    else
        glBufferSubData(GL_COPY_WRITE_BUFFER, lock_offset, lock_size, data.data() + lock_offset);
    return D3D_OK;
}

HRESULT D3D9Device::CreateVertexBuffer(UINT length, DWORD usage, DWORD code, D3DPOOL pool,
                                       IDirect3DVertexBuffer9 **out, HANDLE *) {
    const D3D9GLScope gl;
    make_current();
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (length == 0)
        return D3DERR_INVALIDCALL;
    D3D9VertexBuffer *vb = new D3D9VertexBuffer();
    vb->fvf = code;
    vb->create(this, length, usage, pool);
    *out = vb;
    return D3D_OK;
}

HRESULT D3D9Device::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9 **out, HANDLE *) {
    const D3D9GLScope gl;
    make_current();
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Index data is either 16 or 32 bits wide; the format is kept on the buffer and reported by
    // GetDesc.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    D3D9IndexBuffer *ib = new D3D9IndexBuffer();
    ib->format = format;
    ib->create(this, length, usage, pool);
    *out = ib;
    return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType>
void D3D9BufferResource<Interface, kType>::create(D3D9Device *device, UINT length, DWORD usage, D3DPOOL pool) {
    // Needs the device's context current inside a D3D9GLScope, which both callers provide, as
    // new_buffer makes GL calls. The system copy is zero-filled and gets its full size here, so
    // pointers handed out by lock() stay valid and the GL buffer starts with the same bytes.
    owner = device;
    store.length = length;
    store.usage = usage;
    store.pool = pool;
    store.data.assign(length, 0);
    store.buffer = new_buffer(length, usage, store.data.data());
    device->track(this);
}

template <class Interface, D3DRESOURCETYPE kType> void D3D9BufferResource<Interface, kType>::destroy() {
    if (owner) {
        const D3D9GLScope gl;
        owner->make_current();
        owner->untrack(this);
        glDeleteBuffers(1, &store.buffer);
        // The buffer may be part of the current vertex input, and GL may give its name to a new
        // buffer, so the bindings have to be set up again.
        owner->dirty |= D3D9_DIRTY_VERTEX_INPUT;
    }
    delete this;
}

// The system copy and any lock in progress remain, so a holder of the buffer can go on locking and
// unlocking after the device is gone, without any GL call on a buffer.
template <class Interface, D3DRESOURCETYPE kType> void D3D9BufferResource<Interface, kType>::orphan() {
    if (store.buffer)
        glDeleteBuffers(1, &store.buffer);
    store.buffer = 0;
    owner = nullptr;
}

template <class Interface, D3DRESOURCETYPE kType>
HRESULT D3D9BufferResource<Interface, kType>::GetDevice(IDirect3DDevice9 **device) {
    if (!device || !owner)
        return D3DERR_INVALIDCALL;
    d3d9_give(owner, device);
    return D3D_OK;
}

template <class Interface, D3DRESOURCETYPE kType> HRESULT D3D9BufferResource<Interface, kType>::Unlock() {
    const D3D9GLScope gl;
    if (owner)
        owner->make_current();
    // With the owner gone this passes null, and store.unlock() just ends the lock.
    return store.unlock(owner);
}

// The template's member functions are defined in this source file, so the two kinds in use are
// instantiated here for the linker to find.
template struct D3D9BufferResource<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
template struct D3D9BufferResource<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

HRESULT D3D9VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC *desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {D3DFMT_UNKNOWN, D3DRTYPE_VERTEXBUFFER, store.usage, store.pool, store.length, fvf};
    return D3D_OK;
}

HRESULT D3D9IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC *desc) {
    if (!desc)
        return D3DERR_INVALIDCALL;
    *desc = {format, D3DRTYPE_INDEXBUFFER, store.usage, store.pool, store.length};
    return D3D_OK;
}

// ---- Vertex layouts -------------------------------------------------------------------

int d3d9_attribute_location(BYTE usage, BYTE index) {
    // Gives the GL attribute location for a Direct3D usage and index, or -1 when there is none, in
    // which case the element takes up space in the vertex but feeds no attribute. Colours and
    // texture coordinates add the index to the first location, so their D3D9_ATTR values must be
    // consecutive.
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
        return index == 0 ? D3D9_ATTR_POSITION0 : index == 1 ? D3D9_ATTR_POSITION1 : -1;
    // Pretransformed positions share the location of ordinary ones; the layout's pretransformed
    // flag tells them apart.
    case D3DDECLUSAGE_POSITIONT:
        return index == 0 ? D3D9_ATTR_POSITION0 : -1;
    case D3DDECLUSAGE_BLENDWEIGHT:
        return index == 0 ? D3D9_ATTR_BLENDWEIGHT : -1;
    case D3DDECLUSAGE_BLENDINDICES:
        return index == 0 ? D3D9_ATTR_BLENDINDICES : -1;
    case D3DDECLUSAGE_NORMAL:
        return index == 0 ? D3D9_ATTR_NORMAL0 : index == 1 ? D3D9_ATTR_NORMAL1 : -1;
    case D3DDECLUSAGE_COLOR:
        return index < 2 ? D3D9_ATTR_COLOR0 + index : -1;
    case D3DDECLUSAGE_TEXCOORD:
        return index < 8 ? D3D9_ATTR_TEXCOORD0 + index : -1;
    case D3DDECLUSAGE_TANGENT:
        return index == 0 ? D3D9_ATTR_TANGENT0 : -1;
    case D3DDECLUSAGE_BINORMAL:
        return index == 0 ? D3D9_ATTR_BINORMAL0 : -1;
    default:
        return -1;
    }
}

const char *d3d9_attribute_name(int location) {
    // Indexed by location, so the order must follow the D3D9_ATTR values that
    // d3d9_attribute_location returns. A location outside the table gives an empty string, not
    // null.
    static const char *names[D3D9_ATTR_COUNT] = {
        "d3d_in_position0", "d3d_in_blendweight0", "d3d_in_blendindices0", "d3d_in_normal0", "d3d_in_color0",
        "d3d_in_color1", "d3d_in_texcoord0", "d3d_in_texcoord1", "d3d_in_texcoord2", "d3d_in_texcoord3",
        "d3d_in_texcoord4", "d3d_in_texcoord5", "d3d_in_texcoord6", "d3d_in_texcoord7", "d3d_in_position1",
        "d3d_in_normal1", "d3d_in_tangent0", "d3d_in_binormal0"};
    return location >= 0 && location < D3D9_ATTR_COUNT ? names[location] : "";
}

// Size in bytes of a vertex element type. Zero marks a type this layer does not take, on which
// d3d9_layout_from_elements refuses the whole declaration.
static UINT decl_type_size(BYTE type) {
    switch (type) {
    case D3DDECLTYPE_FLOAT1: return 4;
    case D3DDECLTYPE_FLOAT2: return 8;
    case D3DDECLTYPE_FLOAT3: return 12;
    case D3DDECLTYPE_FLOAT4: return 16;
    case D3DDECLTYPE_D3DCOLOR:
    case D3DDECLTYPE_UBYTE4:
    case D3DDECLTYPE_UBYTE4N:
    case D3DDECLTYPE_SHORT2:
    case D3DDECLTYPE_SHORT2N:
    case D3DDECLTYPE_USHORT2N: return 4;
    case D3DDECLTYPE_SHORT4:
    case D3DDECLTYPE_SHORT4N:
    case D3DDECLTYPE_USHORT4N: return 8;
    default: return 0;
    }
}

bool d3d9_layout_from_elements(const D3DVERTEXELEMENT9 *elements, D3D9VertexLayout *layout) {
    *layout = D3D9VertexLayout();
    // The list has no count: it ends at the element whose stream is 0xFF, as D3DDECL_END() writes
    // it.
    for (UINT i = 0; elements[i].Stream != 0xFF; i++) {
        const D3DVERTEXELEMENT9 &e = elements[i];
        // Allows at most 64 elements, which also bounds the walk over a list without an end
        // marker, and streams 0 and 1. On false the layout is left partly filled and must not be
        // used.
        if (i >= 64 || e.Stream >= 2 || decl_type_size(e.Type) == 0)
            return false;
        // Stored before the usage is looked up, so elements without an attribute are still given
        // back by GetDeclaration.
        layout->elements.push_back(e);
        int location = d3d9_attribute_location(e.Usage, e.UsageIndex);
        if (location < 0)
            continue;
        layout->attribute_mask |= 1u << location;
        if (e.Usage == D3DDECLUSAGE_POSITIONT)
            layout->pretransformed = true;
        // FLOAT1 to FLOAT4 are numbered 0 to 3, so adding 1 gives the component count: FLOAT2 is 1
        // and gives 2. The other types count as four components.
        if (e.Usage == D3DDECLUSAGE_TEXCOORD && e.UsageIndex < 8)
            layout->texcoord_size[e.UsageIndex] = e.Type <= D3DDECLTYPE_FLOAT4 ? e.Type + 1 : 4;
    }
    return true;
}

// Turns a flexible vertex format code into an element list in stream 0, then has
// d3d9_layout_from_elements build the layout. The order of the add() calls is the fixed order of
// the fields in memory. Position, normal, diffuse and one default texture set land at offsets 0,
// 12, 24 and 28, with a stride of 36.
bool d3d9_layout_from_fvf(DWORD fvf, D3D9VertexLayout *layout) {
    std::vector<D3DVERTEXELEMENT9> e;
    WORD offset = 0;
    auto add = [&](BYTE type, BYTE usage, BYTE index) {
        // The element takes the running offset before it is advanced, so the fields are packed
        // without gaps and the last offset is the stride.
        e.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
        offset += (WORD)decl_type_size(type);
    };
    DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZ) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
    } else if (position == D3DFVF_XYZRHW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
    } else if (position == D3DFVF_XYZW) {
        add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION, 0);
    } else if (position >= D3DFVF_XYZB1 && position <= D3DFVF_XYZB5) {
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
        // The blend codes go up in steps of two from XYZRHW, which is 4: XYZB3 is 10, and (10 - 4)
        // / 2 = 3 values per vertex.
        int betas = (int)(position - D3DFVF_XYZRHW) / 2;
        // With either flag the last of the blend values holds packed matrix indices and not a
        // weight. XYZB3 then gives two weights and one four-byte index element, where without it
        // there are three weights.
        bool last_indices = (fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR)) != 0;
        int weights = last_indices ? betas - 1 : betas;
        // One element holds at most four floats, so XYZB5 is accepted only when its last value
        // holds indices.
        if (weights > 4)
            return false;
        if (weights > 0)
            add((BYTE)(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT, 0);
        if (last_indices)
            add((fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR,
                D3DDECLUSAGE_BLENDINDICES, 0);
    } else if (position != 0) {
        return false;
    }
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
    // Point size has no attribute location, but its four bytes must be counted or every later
    // field would be read from the wrong offset.
    if (fvf & D3DFVF_PSIZE)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
    if (fvf & D3DFVF_SPECULAR)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
    DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return false;
    for (DWORD i = 0; i < sets; i++) {
        // Each set has two bits from bit 16 up, so set 1 is in bits 18 and 19. Two floats is code
        // 0, the case when the caller names no size, and so it is the fallback in the choice
        // below.
        DWORD size_code = (fvf >> (16 + 2 * i)) & 3;
        BYTE type = size_code == D3DFVF_TEXTUREFORMAT1   ? D3DDECLTYPE_FLOAT1
                    : size_code == D3DFVF_TEXTUREFORMAT3 ? D3DDECLTYPE_FLOAT3
                    : size_code == D3DFVF_TEXTUREFORMAT4 ? D3DDECLTYPE_FLOAT4
                                                         : D3DDECLTYPE_FLOAT2;
        add(type, D3DDECLUSAGE_TEXCOORD, (BYTE)i);
    }
    e.push_back(D3DDECL_END());
    if (!d3d9_layout_from_elements(e.data(), layout))
        return false;
    // Must come after d3d9_layout_from_elements, which starts by resetting the whole layout.
    layout->fvf_stride = offset;
    return true;
}

HRESULT D3D9Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **out) {
    if (!elements || !out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Built in a local, so a refused element list leaves no declaration behind. No GL object is
    // involved, which is why this method takes no GL scope and destroy() is a plain delete.
    D3D9VertexLayout layout;
    if (!d3d9_layout_from_elements(elements, &layout))
        return D3DERR_INVALIDCALL;
    D3D9VertexDeclaration *d = new D3D9VertexDeclaration();
    d->owner = this;
    d->layout = layout;
    *out = d;
    return D3D_OK;
}

void D3D9VertexDeclaration::destroy() { delete this; }

HRESULT D3D9VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count) {
    if (!count)
        return D3DERR_INVALIDCALL;
    // The count includes the end marker: three elements give 4. A caller can pass null elements to
    // learn the count, then call again with an array of that size; the array is taken to be large
    // enough.
    UINT n = (UINT)layout.elements.size() + 1;
    if (elements) {
        for (UINT i = 0; i + 1 < n; i++)
            elements[i] = layout.elements[i];
        elements[n - 1] = D3DDECL_END();
    }
    *count = n;
    return D3D_OK;
}

// ---- Shaders ----------------------------------------------------------------------------

std::vector<DWORD> d3d9_shader_tokens_from_glsl(bool pixel, DWORD version, const std::string &glsl) {
    std::vector<DWORD> tokens;
    // The high word tells pixel from vertex shaders, as in real Direct3D bytecode, and the reader
    // checks it against the kind being created.
    tokens.push_back((version & 0xFFFF) | (pixel ? 0xFFFF0000u : 0xFFFE0000u));
    // Room for the text and at least one zero byte, rounded up to whole words. Ten characters take
    // (10 + 4) / 4 = 3 words; eight take 3 as well, since two would leave no terminator.
    size_t text_dwords = (glsl.size() + 1 + 3) / 4;
    // An ordinary Direct3D comment token: the high word holds the length of what follows, the tag
    // and the text. Three words of text give a length of 4.
    tokens.push_back(0xFFFEu | (DWORD)((1 + text_dwords) << 16));
    tokens.push_back(k_glsl_fourcc);
    size_t start = tokens.size();
    tokens.resize(start + text_dwords, 0);
    memcpy(&tokens[start], glsl.data(), glsl.size());
    tokens.push_back(k_end_token);
    return tokens;
}

// Fills a shader body from a token stream: the GLSL comes from a tagged comment block if there is
// one, otherwise from the registered translator. The masks are then worked out from the GLSL, so
// both sources are treated alike.
HRESULT d3d9_shader_body_from_tokens(const DWORD *tokens, bool pixel, D3D9ShaderBody *body) {
    if (!tokens)
        return D3DERR_INVALIDCALL;
    DWORD kind = tokens[0] & 0xFFFF0000u;
    if (kind != (pixel ? 0xFFFF0000u : 0xFFFE0000u))
        return D3DERR_INVALIDCALL;
    body->pixel = pixel;
    body->version = tokens[0];
    bool found = false;
    // Only a leading comment block can hold a GLSL body; the scan stops at the
    // first instruction or at the end token.
    for (size_t i = 1; i < (1u << 20); i++) {
        DWORD t = tokens[i];
        if (t == k_end_token || (t & 0xFFFF) != 0xFFFE)
            break;
        DWORD length = (t >> 16) & 0x7FFF;
        // A length of 2 is the least that can hold the tag and one word of text. The text ends at
        // its first zero byte or at the end of the block: a length of 4 gives at most (4 - 1) * 4
        // = 12 characters.
        if (length >= 2 && tokens[i + 1] == k_glsl_fourcc) {
            const char *text = reinterpret_cast<const char *>(&tokens[i + 2]);
            body->glsl.assign(text, strnlen(text, (length - 1) * 4));
            found = true;
            break;
        }
        // Skips the block's contents; the loop's own step then passes its leading token.
        i += length;
    }
    // Real bytecode has no tagged block and needs a translator; with none set, or when it fails,
    // creating the shader fails.
    if (!found) {
        D3D9ShaderTranslator translator = d3d9_shader_translator();
        std::string error;
        if (!translator || !translator(tokens, pixel, &body->glsl, &error))
            return D3DERR_INVALIDCALL;
    }
    // The masks come from plain text searches, so a name counts wherever it occurs in the GLSL.
    // Bits 0 to 7 stand for d3d_oT0 to d3d_oT7, and bits 8 and 9, set further down, for d3d_oD0
    // and d3d_oD1.
    body->reads_mask = 0;
    char name[16];
    for (int i = 0; i < 8; i++) {
        snprintf(name, sizeof name, "d3d_oT%d", i);
        if (body->glsl.find(name) != std::string::npos)
            body->reads_mask |= 1u << i;
    }
    body->samplers_mask = 0;
    for (int i = 0; i < 8; i++) {
        snprintf(name, sizeof name, "d3d_s%d", i);
        if (body->glsl.find(name) != std::string::npos)
            body->samplers_mask |= (uint8_t)(1u << i);
    }
    // Records whether the shader may drop a fragment or set its depth, so that its effect cannot
    // be judged from its colour output alone.
    body->more_than_colour =
        body->glsl.find("discard") != std::string::npos || body->glsl.find("gl_FragDepth") != std::string::npos;
    if (body->glsl.find("d3d_oD0") != std::string::npos)
        body->reads_mask |= 1u << 8;
    if (body->glsl.find("d3d_oD1") != std::string::npos)
        body->reads_mask |= 1u << 9;
    return D3D_OK;
}

// Both shader kinds hold a body made from the token stream and listed on the device.
template <class Shader, class Interface>
static HRESULT create_shader(D3D9Device *device, const DWORD *function, bool pixel, Interface **out) {
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    Shader *s = new Shader();
    s->body.owner = device;
    HRESULT hr = d3d9_shader_body_from_tokens(function, pixel, &s->body);
    // The body is not on the device's list yet, so a plain delete is enough and detach() is not
    // needed.
    if (FAILED(hr)) {
        delete s;
        return hr;
    }
    // The list holds a pointer into the shader object itself, so detach() must remove it before
    // the object is deleted.
    device->shader_bodies.push_back(&s->body);
    *out = s;
    return D3D_OK;
}

HRESULT D3D9Device::CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **out) {
    return create_shader<D3D9VertexShader>(this, function, false, out);
}

HRESULT D3D9Device::CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **out) {
    return create_shader<D3D9PixelShader>(this, function, true, out);
}

void D3D9ShaderBody::detach() {
    // The variants are released first, while owner is still set; after that the body leaves the
    // device's list. Clearing owner at the end makes a second call skip the list.
    release_variants();
    if (owner) {
        auto &list = owner->shader_bodies;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    owner = nullptr;
}

void D3D9VertexShader::destroy() {
    // Must come before the delete, or the device's shader_bodies would keep a pointer into freed
    // memory. The pixel shader's destroy() follows the same order.
    body.detach();
    delete this;
}

void D3D9PixelShader::destroy() {
    body.detach();
    delete this;
}
