// Render objects: vertex kinds, buffers in copy or managed mode, locks and
// attribute setters, release, the global object list and the device-loss walks.
#include "render/render_object.h"

#include <cstring>

#include "effects/fx_context.h"
#include "render/batch2d.h"
#include "render/lightmap_atlas.h"
#include "render/texture_manager.h"

// Objects join in robj_create_buffers and leave in robj_release. The device-loss walks below move
// the list's own cursor, so one walk must not run inside another.
List<RenderObject *> render_object_list;

namespace {

// The stride must equal the byte size of the vertex that the fvf describes, without blend data.
struct KindLayout {
    DWORD fvf;
    int32_t stride;
};

// Base kinds 0..9 (8 does not exist).
KindLayout base_layout(int32_t base) {
    // Position takes 12 bytes, a normal 12, a colour 4 and each coordinate pair 8. The parallax
    // kind is therefore 12 + 12 + 4 + 4 * 8 = 60, the lightmap-bump kind 12 + 4 + 3 * 8 = 40.
    switch (base) {
    case ROBJ_KIND_PLAIN: case ROBJ_KIND_TEXTURED: case ROBJ_KIND_COLOURED_TEXTURED:
        return {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24};
    case ROBJ_KIND_COLOURED: return {D3DFVF_XYZ | D3DFVF_DIFFUSE, 16};
    case ROBJ_KIND_TWO_TEXTURES: case ROBJ_KIND_LIGHTMAPPED: return {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX2, 32};
    case ROBJ_KIND_LIT: return {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 32};
    case ROBJ_KIND_LIGHTMAP_BUMP: return {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX3, 40};
    case ROBJ_KIND_PARALLAX: return {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX4, 60};
    // A stride of 0 marks a number without a layout; kind_exists relies on it.
    default: return {0, 0};
    }
}

bool kind_exists(int32_t kind) {
    int32_t base = kind & ~ROBJ_KIND_BLENDED;
    // The range tests come first, so a negative number never reaches the layout lookup; the stride
    // then rejects gaps such as 8.
    return kind >= 0 && kind < 2 * ROBJ_KIND_BLENDED && base < ROBJ_KIND_BLENDED && base_layout(base).stride > 0;
}

int32_t base_kind(int32_t kind) { return kind & ~ROBJ_KIND_BLENDED; }
bool blended(int32_t kind) { return (kind & ROBJ_KIND_BLENDED) != 0; }

// Byte offsets of the attributes in a base-kind vertex; -1 = not in this kind.
int32_t uv0_offset(int32_t base) {
    // Offsets follow the fixed-function order position, normal, colour, coordinates: 12 + 4 = 16
    // with a colour, 12 + 12 = 24 with a normal, 28 with both.
    switch (base) {
    case ROBJ_KIND_PLAIN: case ROBJ_KIND_TEXTURED: case ROBJ_KIND_COLOURED_TEXTURED: case ROBJ_KIND_TWO_TEXTURES:
    case ROBJ_KIND_LIGHTMAPPED: case ROBJ_KIND_LIGHTMAP_BUMP: return 16;
    case ROBJ_KIND_LIT: return 24;
    case ROBJ_KIND_PARALLAX: return 28;
    default: return -1;
    }
}
int32_t uv1_offset(int32_t base) {
    if (base == ROBJ_KIND_COLOURED)
        return -1;
    return base == ROBJ_KIND_PARALLAX ? 36 : 24;
}
int32_t uv2_offset(int32_t base) {
    return base == ROBJ_KIND_LIGHTMAP_BUMP ? 32 : base == ROBJ_KIND_PARALLAX ? 44 : -1;
}
int32_t uv3_offset(int32_t base) { return base == ROBJ_KIND_PARALLAX ? 52 : -1; }
int32_t normal_offset(int32_t base) { return base == ROBJ_KIND_LIT || base == ROBJ_KIND_PARALLAX ? 12 : -1; }
int32_t colour_offset(int32_t base) {
    if (base == ROBJ_KIND_LIT)
        return -1;
    // The colour follows the position, or the normal where the vertex has both.
    return base == ROBJ_KIND_PARALLAX ? 24 : 12;
}

// Writes bytes of vertex i at a base-kind offset into the locked buffer and,
// while the main buffer is the one locked, its system copy. Offsets beyond the
// vertex (a kind without the attribute) and vertices outside the buffer write
// nothing.
void write_attribute(RenderObject *o, int32_t i, int32_t base_offset, const void *data, int32_t size) {
    if (base_offset < 0 || i < 0 || i >= o->vertex_capacity)
        return;
    // Blend data sits between the position and everything else, so each attribute of a blended
    // vertex moves back by its size.
    int32_t offset = base_offset + (blended(o->kind) ? ROBJ_BLEND_BYTES : 0);
    // This drops the second coordinate pair of the 24-byte kinds: uv1_offset answers 24 for them,
    // and 24 + 8 is more than 24. Without the test the write would land in the next vertex.
    if (offset + size > o->stride)
        return;
    size_t at = (size_t)i * o->stride + offset;
    if (o->locked_vertices)
        memcpy(o->locked_vertices + at, data, size);
    // locked_frame is also -1 when nothing is locked, so a setter called without a lock changes
    // the copy alone. A frame's data must stay out of the copy, which mirrors the main buffer.
    if (o->vertex_copy && o->locked_frame < 0)
        memcpy(o->vertex_copy + at, data, size);
}

void write_pair(RenderObject *o, int32_t i, int32_t offset, float u, float v) {
    const float uv[2] = {u, v};
    write_attribute(o, i, offset, uv, sizeof uv);
}

template <typename T>
void release(T **p) {
    if (*p)
        (*p)->Release();
    *p = nullptr;
}

// robj_share_effect sets ROBJ_OWN_EFFECT on the borrower too, so the flag alone does not prove
// ownership; effect_shared tells the two apart.
bool owns_effect(const RenderObject *o) {
    return (o->flags & ROBJ_OWN_EFFECT) && !o->effect_shared && o->effect;
}

size_t vertex_bytes(const RenderObject *o) { return (size_t)o->stride * (size_t)o->vertex_capacity; }
// Four bytes per index, matching D3DFMT_INDEX32 in create_index_buffer.
size_t index_bytes(const RenderObject *o) { return (size_t)o->index_capacity * 4; }

bool create_index_buffer(RenderObject *o, D3DPOOL pool) {
    if (!o->device || o->index_capacity <= 0)
        return false;
    return SUCCEEDED(o->device->CreateIndexBuffer((UINT)index_bytes(o), 0, D3DFMT_INDEX32, pool, &o->index_buffer,
                                                  nullptr));
}

bool create_main_buffer(RenderObject *o, bool default_pool) {
    return r3d_create_vertex_buffer(o->vertex_capacity, o->device, &o->vertex_buffer, blended(o->kind),
                                    base_kind(o->kind), default_pool, o->dynamic != 0);
}

// Results are not reported: a frame that could not be made stays null and robj_lock_frame refuses
// it. Old frame buffers must be released first, because the creation overwrites the pointers.
void create_frame_buffers(RenderObject *o, bool default_pool) {
    for (int32_t f = 0; f < o->frame_count; f++)
        r3d_create_vertex_buffer(o->vertex_capacity, o->device, &o->frame_buffers[f], blended(o->kind),
                                 base_kind(o->kind), default_pool, o->dynamic != 0);
}

// Gives up the device's buffers but keeps the system copies, the capacities and the frame array,
// from which rebuild_buffers restores the object after a device reset.
void release_buffers(RenderObject *o) {
    // Open locks are closed while the buffers still exist. Closing the main one also saves what
    // was written so far into the copy; locked_frame tells which buffer the pointer belongs to.
    if (o->locked_vertices) {
        if (o->locked_frame >= 0)
            robj_unlock_frame(o);
        else
            robj_unlock_vertices(o);
    }
    if (o->locked_indices)
        robj_unlock_indices(o);
    release(&o->vertex_buffer);
    release(&o->index_buffer);
    if (o->frame_buffers)
        for (int32_t f = 0; f < o->frame_count; f++)
            release(&o->frame_buffers[f]);
}

void free_buffers(RenderObject *o) {
    // This must come first: closing a lock writes into the copies, and releasing the frames needs
    // the array and its count.
    release_buffers(o);
    delete[] o->frame_buffers;
    o->frame_buffers = nullptr;
    o->frame_count = 0;
    delete[] o->vertex_copy;
    delete[] o->index_copy;
    o->vertex_copy = nullptr;
    o->index_copy = nullptr;
}

// Fresh vertices: zero blend data, opaque white where the kind has a colour.
void initialise_vertices(RenderObject *o) {
    // When there is no buffer to lock, nothing is written and a copy keeps the zeros it was
    // allocated with.
    if (!robj_lock_vertices(o))
        return;
    // The blend bytes start right after the 12 bytes of position. They go straight into the lock,
    // and the unlock below carries them into the copy.
    if (blended(o->kind)) {
        const uint8_t zero[ROBJ_BLEND_BYTES] = {};
        for (int32_t i = 0; i < o->vertex_capacity; i++)
            memcpy(o->locked_vertices + (size_t)i * o->stride + 12, zero, sizeof zero);
    }
    if (colour_offset(base_kind(o->kind)) >= 0)
        for (int32_t i = 0; i < o->vertex_capacity; i++)
            robj_set_vertex_colour_rgb(o, i, 1.0f, 1.0f, 1.0f);
    robj_unlock_vertices(o);
}

template <typename Buffer>
void fill_from_copy(Buffer *buffer, const void *copy, size_t bytes) {
    void *data = nullptr;
    // A missing buffer or copy and a failed lock are skipped silently, leaving the buffer's
    // contents as they were.
    if (!buffer || !copy || bytes == 0 || FAILED(buffer->Lock(0, 0, &data, 0)) || !data)
        return;
    memcpy(data, copy, bytes);
    buffer->Unlock();
}

// After the main vertex buffer exists again: the index buffer, both refilled
// from the copies, and empty frame buffers.
void rebuild_buffers(RenderObject *o) {
    create_index_buffer(o, D3DPOOL_DEFAULT);
    fill_from_copy(o->vertex_buffer, o->vertex_copy, vertex_bytes(o));
    fill_from_copy(o->index_buffer, o->index_copy, index_bytes(o));
    // Frame buffers have no system copy, so what was written to them before the reset does not
    // come back here.
    if (o->frame_buffers)
        create_frame_buffers(o, true);
}

} // namespace

void r3d_state_resources_create(RendererState *s) {
    tex_managers_create(s);
    // Slots already filled are kept, so a repeated call makes no second object. The new objects
    // hold no buffers until r3d_builtin_objects_create runs.
    for (RenderObject *&o : s->builtin_objects)
        if (!o)
            o = robj_init(new RenderObject());
}

void r3d_state_resources_destroy(RendererState *s) {
    for (RenderObject *&o : s->builtin_objects) {
        if (o) {
            // robj_release frees what the object holds, not the object itself, hence the delete.
            // The cleared slot lets r3d_state_resources_create fill it again.
            robj_release(o);
            delete o;
        }
        o = nullptr;
    }
    r3d_lightmaps_free_all(s);
    tex_managers_destroy(s);
}

void r3d_builtin_objects_create(RendererState *s) {
    const uint32_t coloured = ROBJ_POSITION | ROBJ_COLOUR;
    const uint32_t vertex_uv = coloured | ROBJ_UV_FROM_VERTICES;
    // The first two words both give the coloured kind, as robj_kind_from_flags does not look at
    // ROBJ_UV_FROM_VERTICES. The last has ROBJ_UV2 but no normal and becomes the lightmap-bump
    // kind.
    const uint32_t flags[4] = {coloured, vertex_uv, vertex_uv | ROBJ_UV0,
                               vertex_uv | ROBJ_UV0 | ROBJ_LIGHTMAP_UV | ROBJ_UV2};
    static_assert(vertex_uv == 131 && (vertex_uv | ROBJ_UV0 | ROBJ_LIGHTMAP_UV | ROBJ_UV2) == 1671,
                  "the built-in objects' words");
    // The objects enter the global list in this order, since each is taken off the list by its
    // release and appended again when its buffers are made.
    const int order[4] = {1, 2, 0, 3};
    for (int k : order) {
        RenderObject *&o = s->builtin_objects[k];
        if (!o)
            o = robj_init(new RenderObject());
        // The release has to run before the flags are replaced, because it reads the old ones to
        // decide whether the effect is the object's own.
        robj_release(o);
        robj_set_renderer(o, s);
        o->flags = flags[k];
        robj_create_buffers(o, 20000, 20000, 0);
    }
}

// Does not touch flags, listed or the lock pointers. robj_release and robj_create_buffers read
// them, so they must hold valid values before the object gets here.
RenderObject *robj_init(RenderObject *o) {
    o->companion = nullptr;
    list_init(&o->batches);
    o->source_vertex = nullptr;
    o->source_face = nullptr;
    o->compiler = nullptr;
    o->renderer = nullptr;
    for (char *&name : o->texture_names)
        name = nullptr;
    for (int32_t &l : o->lights)
        l = 0;
    o->effect_shared = 0;
    o->dynamic = 0;
    o->effect = nullptr;
    o->bound_texture_count = 0;
    for (IDirect3DBaseTexture9 *&t : o->bound_textures)
        t = nullptr;
    o->vertex_copy = nullptr;
    o->index_copy = nullptr;
    o->frame_buffers = nullptr;
    o->vertex_buffer = nullptr;
    o->index_buffer = nullptr;
    o->device = nullptr;
    // -1 stands for the main buffer, since 0 is a valid frame number.
    o->locked_frame = -1;
    o->shadow_light = -1;
    // Nothing else writes these before the first draw reads them.
    o->tween_factor = 0.0f;
    o->shadow_length = 0.0f;
    for (float &p : o->position)
        p = 0.0f;
    return o;
}

// The device pointer is taken over at this moment. The device-loss walks compare against it, so an
// object must be set again if its renderer changes device.
void robj_set_renderer(RenderObject *o, RendererState *renderer) {
    o->renderer = renderer;
    o->device = renderer ? renderer->device : nullptr;
}

// The source stays the owner and must outlive the object's use of the effect. The pointers are
// simply overwritten, so the object should not own an effect when it comes here.
void robj_share_effect(RenderObject *o, const RenderObject *source) {
    o->effect_shared = 1;
    o->compiler = source->compiler;
    o->effect = source->effect;
    o->flags |= ROBJ_OWN_EFFECT;
}

void robj_set_name(RenderObject *o, int32_t n, const char *text) {
    if (!text || n < 0 || n >= ROBJ_NAME_SLOTS)
        return;
    // The old name goes before the new one is read, so the text must not be the slot's own string.
    // A null text or a slot out of range keeps the old name.
    delete[] o->texture_names[n];
    size_t length = strlen(text);
    o->texture_names[n] = new char[length + 1];
    memcpy(o->texture_names[n], text, length + 1);
}

void robj_free_names(RenderObject *o) {
    for (char *&name : o->texture_names) {
        delete[] name;
        name = nullptr;
    }
}

// Later tests overrule earlier ones, so their order is the priority. For the word 1671, colour
// gives the coloured kind, ROBJ_UV0 adds one, ROBJ_LIGHTMAP_UV replaces that with the lightmapped
// kind, and ROBJ_UV2 finally makes it the lightmap-bump kind.
int32_t robj_kind_from_flags(uint32_t flags) {
    int32_t kind = ROBJ_KIND_PLAIN;
    if (flags & ROBJ_COLOUR)
        kind = ROBJ_KIND_COLOURED;
    // The step relies on the numbering of the kinds: the textured partner must directly follow the
    // plain and the coloured kind.
    if (flags & ROBJ_UV0)
        kind += 1;
    if (flags & ROBJ_UV1)
        kind = ROBJ_KIND_TWO_TEXTURES;
    if (flags & ROBJ_NORMAL)
        kind = ROBJ_KIND_LIT;
    if (flags & ROBJ_LIGHTMAP_UV)
        kind = ROBJ_KIND_LIGHTMAPPED;
    // Parallax needs the normal and the fourth coordinate set as well; lacking either, the vertex
    // is a lightmap-bump one and has no normal even if asked for. ROBJ_UV3 without ROBJ_UV2
    // changes nothing.
    if (flags & ROBJ_UV2)
        kind = (flags & ROBJ_NORMAL) && (flags & ROBJ_UV3) ? ROBJ_KIND_PARALLAX : ROBJ_KIND_LIGHTMAP_BUMP;
    if (flags & ROBJ_BLENDED)
        kind += ROBJ_KIND_BLENDED;
    return kind;
}

// A result of 0 means the kind does not exist, which makes r3d_create_vertex_buffer refuse it.
int32_t r3d_vertex_kind_stride(int32_t kind) {
    if (!kind_exists(kind))
        return 0;
    return base_layout(base_kind(kind)).stride + (blended(kind) ? ROBJ_BLEND_BYTES : 0);
}

DWORD r3d_vertex_kind_fvf(int32_t kind) {
    if (!kind_exists(kind))
        return 0;
    DWORD fvf = base_layout(base_kind(kind)).fvf;
    // The position type is a value in a bit field, not a set of flags, so the old one is masked
    // out first. Five betas with the last as UBYTE4 are four float weights and four bone bytes, 16
    // + 4 = 20 bytes, and ROBJ_BLEND_BYTES has to agree with that.
    if (blended(kind))
        fvf = (fvf & ~(DWORD)D3DFVF_POSITION_MASK) | D3DFVF_XYZB5 | D3DFVF_LASTBETA_UBYTE4;
    return fvf;
}

bool r3d_create_vertex_buffer(int32_t vertex_count, IDirect3DDevice9 *device, IDirect3DVertexBuffer9 **out,
                              bool is_blended, int32_t base, bool default_pool, bool dynamic) {
    *out = nullptr;
    int32_t kind = base + (is_blended ? ROBJ_KIND_BLENDED : 0);
    int32_t stride = r3d_vertex_kind_stride(kind);
    if (!device || vertex_count <= 0 || stride <= 0)
        return false;
    // Direct3D 9 does not allow dynamic usage in the managed pool, so the wish for it counts only
    // in the default pool.
    DWORD usage = D3DUSAGE_WRITEONLY | (default_pool && dynamic ? (DWORD)D3DUSAGE_DYNAMIC : 0u);
    HRESULT hr = device->CreateVertexBuffer((UINT)(stride * vertex_count), usage, r3d_vertex_kind_fvf(kind),
                                            default_pool ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, out, nullptr);
    if (FAILED(hr))
        *out = nullptr;
    return SUCCEEDED(hr);
}

void robj_create_buffers(RenderObject *o, int32_t vertex_count, int32_t index_count, int32_t frame_count) {
    // An object that was given no renderer or device falls back to the global ones; values already
    // set are kept.
    if (!o->renderer)
        o->renderer = renderer_state_ptr;
    if (!o->device)
        o->device = first_device;
    // Filling an object again replaces what it held.
    free_buffers(o);
    o->dynamic = (o->flags & ROBJ_STATIC) ? 0 : 1;
    // Negative counts become 0, and with a count of 0 the matching buffer is not created.
    o->vertex_capacity = o->vertex_count = vertex_count > 0 ? vertex_count : 0;
    o->index_capacity = o->index_count = index_count > 0 ? index_count : 0;
    o->locked_vertices = nullptr;
    o->locked_indices = nullptr;
    o->has_batches = 0;
    o->frame_count = (o->flags & ROBJ_FRAMES) && frame_count > 0 ? frame_count : 0;
    o->kind = robj_kind_from_flags(o->flags);
    o->stride = r3d_vertex_kind_stride(o->kind);
    // Default-pool buffers are lost when the device is reset, so this mode keeps system copies to
    // refill them. Direct3D keeps its own copy of managed buffers, so the other mode allocates
    // none.
    bool copy_mode = hw_vertex_processing != 0;
    if (copy_mode) {
        // The size comes from the stride and capacity set above, so those must be known first. The
        // parentheses zero the memory.
        o->vertex_copy = new uint8_t[vertex_bytes(o)]();
        o->index_copy = new uint32_t[(size_t)o->index_capacity]();
    }
    robj_list_add(o);
    create_main_buffer(o, copy_mode);
    if (o->frame_count > 0) {
        o->frame_buffers = new IDirect3DVertexBuffer9 *[(size_t)o->frame_count]();
        create_frame_buffers(o, copy_mode);
    }
    create_index_buffer(o, copy_mode ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED);
    // Runs last because it locks the new main buffer and uses the kind. Frame buffers are not
    // initialised.
    initialise_vertices(o);
}

bool robj_lock_vertices(RenderObject *o) {
    // The lock state is cleared first, so after a failure the setters find no buffer to write to.
    // Locks do not nest: a second call forgets the pointer of the first.
    o->locked_frame = -1;
    o->locked_vertices = nullptr;
    if (!o->vertex_buffer)
        return false;
    // Discarding needs a dynamic buffer, which exists only where there is a copy. It returns
    // memory with undefined contents, so the copy is put back below and a caller may change just a
    // few attributes.
    bool discard = o->vertex_copy && o->dynamic;
    void *data = nullptr;
    if (FAILED(o->vertex_buffer->Lock(0, 0, &data, discard ? D3DLOCK_DISCARD | D3DLOCK_NO_DIRTY_UPDATE : 0)) || !data)
        return false;
    o->locked_vertices = static_cast<uint8_t *>(data);
    if (discard)
        memcpy(o->locked_vertices, o->vertex_copy, vertex_bytes(o));
    return true;
}

// Belongs to robj_lock_vertices only. Called while a frame is locked, it would clear the lock
// state without unlocking that frame's buffer.
void robj_unlock_vertices(RenderObject *o) {
    // Positions and blend data are written straight into the lock: the copy
    // takes them here, so that a rebuilt buffer holds everything.
    if (o->locked_vertices && o->locked_frame < 0 && o->vertex_copy)
        memcpy(o->vertex_copy, o->locked_vertices, vertex_bytes(o));
    if (o->vertex_buffer && o->locked_vertices && o->locked_frame < 0)
        o->vertex_buffer->Unlock();
    o->locked_vertices = nullptr;
    o->locked_frame = -1;
}

bool robj_lock_frame(RenderObject *o, int32_t n) {
    // Unlike robj_lock_vertices, a refusal leaves the previous lock state as it was.
    if (!o->frame_buffers || n < 0 || n >= o->frame_count || !o->frame_buffers[n])
        return false;
    // Nothing is put back after a discard here, since frames have no copy: the caller must write
    // every vertex completely.
    bool discard = o->vertex_copy && o->dynamic;
    void *data = nullptr;
    if (FAILED(o->frame_buffers[n]->Lock(0, 0, &data, discard ? D3DLOCK_DISCARD | D3DLOCK_NO_DIRTY_UPDATE : 0)) ||
        !data)
        return false;
    o->locked_vertices = static_cast<uint8_t *>(data);
    o->locked_frame = n;
    return true;
}

// With no frame locked the number is -1, and the call merely clears the lock state.
void robj_unlock_frame(RenderObject *o) {
    int32_t n = o->locked_frame;
    if (n >= 0 && o->frame_buffers && n < o->frame_count && o->frame_buffers[n])
        o->frame_buffers[n]->Unlock();
    o->locked_frame = -1;
    o->locked_vertices = nullptr;
}

bool robj_lock_indices(RenderObject *o) {
    o->locked_indices = nullptr;
    if (!o->index_buffer)
        return false;
    void *data = nullptr;
    // The index buffer is made without dynamic usage, so there is no discard: indices the caller
    // leaves alone keep their values.
    if (FAILED(o->index_buffer->Lock(0, 0, &data, 0)) || !data)
        return false;
    o->locked_indices = static_cast<uint32_t *>(data);
    return true;
}

void robj_unlock_indices(RenderObject *o) {
    // Callers write indices straight into the lock: keep the copy in step.
    if (o->locked_indices && o->index_copy)
        memcpy(o->index_copy, o->locked_indices, index_bytes(o));
    if (o->index_buffer && o->locked_indices)
        o->index_buffer->Unlock();
    o->locked_indices = nullptr;
}

// The attribute setters work between lock and unlock and look up their offset by the object's
// kind. An attribute marked -1 for that kind is ignored without an error.
void robj_set_vertex_uv(RenderObject *o, int32_t i, float u, float v) {
    write_pair(o, i, uv0_offset(base_kind(o->kind)), u, v);
}

void robj_set_vertex_uv_float(RenderObject *o, int32_t i, float u, float v) { robj_set_vertex_uv(o, i, u, v); }

void robj_set_vertex_uv1(RenderObject *o, int32_t i, float u, float v) {
    write_pair(o, i, uv1_offset(base_kind(o->kind)), u, v);
}

void robj_set_vertex_uv2(RenderObject *o, int32_t i, float u, float v) {
    write_pair(o, i, uv2_offset(base_kind(o->kind)), u, v);
}

void robj_set_vertex_uv3(RenderObject *o, int32_t i, float u) {
    // Only the first coordinate is the caller's; the second is fixed at 1.
    write_pair(o, i, uv3_offset(base_kind(o->kind)), u, 1.0f);
}

void robj_set_vertex_normal(RenderObject *o, int32_t i, float x, float y, float z) {
    const float n[3] = {x, y, z};
    write_attribute(o, i, normal_offset(base_kind(o->kind)), n, sizeof n);
}

void robj_set_vertex_colour(RenderObject *o, int32_t i, float r, float g, float b, float a) {
    // The four channels are packed into one 4-byte word, the size of the vertex's diffuse colour.
    // A lit vertex has none, so the write is dropped there.
    uint32_t word = r3d_pack_colour(r, g, b, a);
    write_attribute(o, i, colour_offset(base_kind(o->kind)), &word, sizeof word);
}

void robj_set_vertex_colour_rgb(RenderObject *o, int32_t i, float r, float g, float b) {
    robj_set_vertex_colour(o, i, r, g, b, 1.0f);
}

// Empties the object without freeing it; robj_create_buffers can fill it again afterwards, as
// r3d_builtin_objects_create does.
void robj_release(RenderObject *o) {
    robj_free_names(o);
    // Unlike owns_effect, this does not ask for an effect, so a compiler context left without one
    // is freed too.
    if ((o->flags & ROBJ_OWN_EFFECT) && !o->effect_shared) {
        release(&o->effect);
        if (o->compiler) {
            fx_context_release(o->compiler);
            delete o->compiler;
            o->compiler = nullptr;
        }
    }
    free_buffers(o);
    robj_list_remove(o);
    list_clear(&o->batches);
    delete[] o->source_vertex;
    delete[] o->source_face;
    o->source_vertex = nullptr;
    o->source_face = nullptr;
}

// The kept list node doubles as the membership mark: it prevents a second entry when buffers are
// made again and spares robj_list_remove a search.
void robj_list_add(RenderObject *o) {
    if (!o->listed)
        o->listed = list_render_object_append(&render_object_list, o);
}

void robj_list_remove(RenderObject *o) {
    List<RenderObject *> *list = &render_object_list;
    ListNode<RenderObject *> *n = o->listed;
    if (!n)
        return;
    o->listed = nullptr;
    // The ends go through the list's own end removals and only a middle node is unlinked directly.
    // A sole node counts as the first.
    if (n == list->first)
        list_render_object_remove_first(list);
    else if (n == list->last)
        list_render_object_remove_last(list);
    else
        list_unlink_free(list, n, (ListRelease<RenderObject *>)nullptr);
}

// D3DX effects must be told of the loss before the device is reset and of the reset after it.
// Borrowers are passed over, so that a shared effect is told only through its owner.
void robj_lose_all_effects(IDirect3DDevice9 *device) {
    List<RenderObject *> *list = &render_object_list;
    for (list->cursor = list->first; list->cursor; list->cursor = list->cursor->next) {
        RenderObject *o = list->cursor->value;
        if (o->device == device && owns_effect(o))
            o->effect->OnLostDevice();
    }
}

void robj_reset_all_effects(IDirect3DDevice9 *device) {
    List<RenderObject *> *list = &render_object_list;
    for (list->cursor = list->first; list->cursor; list->cursor = list->cursor->next) {
        RenderObject *o = list->cursor->value;
        if (o->device != device || !owns_effect(o))
            continue;
        o->effect->OnResetDevice();
        D3DXHANDLE technique = nullptr;
        // A null start handle begins the search at the first technique, so whatever technique was
        // selected before the reset is replaced by the first valid one.
        o->effect->FindNextValidTechnique(nullptr, &technique);
        o->effect->SetTechnique(technique);
    }
}

// Must run before the device is reset, which fails while default-pool buffers are still alive.
// Objects of other devices keep theirs.
void robj_release_all_buffers(IDirect3DDevice9 *device) {
    List<RenderObject *> *list = &render_object_list;
    for (list->cursor = list->first; list->cursor; list->cursor = list->cursor->next)
        if (list->cursor->value->device == device)
            release_buffers(list->cursor->value);
}

void robj_recreate_all_buffers(IDirect3DDevice9 *device) {
    // An object whose buffer cannot be made again stays listed without
    // buffers (its draws and locks do nothing) and is retried at the next reset.
    List<RenderObject *> *list = &render_object_list;
    for (list->cursor = list->first; list->cursor; list->cursor = list->cursor->next) {
        RenderObject *o = list->cursor->value;
        // An object that still has its vertex buffer was not released, and creating another would
        // lose the pointer to it.
        if (o->device != device || o->vertex_buffer)
            continue;
        if (!create_main_buffer(o, true))
            continue;
        // Reached only with a main buffer in place, which the refill from the copy needs.
        rebuild_buffers(o);
    }
}

// The returned node is what robj_list_add stores in the object for its later removal.
ListNode<RenderObject *> *list_render_object_append(List<RenderObject *> *list, RenderObject *object) {
    return list_append(list, object);
}

ListNode<RenderObject *> *list_render_object_remove_current(List<RenderObject *> *list) {
    return list_remove_current(list);
}

void list_render_object_remove_first(List<RenderObject *> *list) { list_remove_first(list); }
void list_render_object_remove_last(List<RenderObject *> *list) { list_remove_last(list); }

ListNode<DrawBatch> *list_draw_batch_append(List<DrawBatch> *list, const DrawBatch &batch) {
    return list_append(list, batch);
}
