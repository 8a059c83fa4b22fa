// Texture slots: uploads with resampling, format conversion, dithering and mip
// chains; rectangle updates; binding; release by slot, group or manager.
#include "render/texture_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/batch2d.h"

namespace {

// Ordered dither: row = the channel's remainder below its kept bits (at most 4),
// column = (source row & 1) + 2 x (source column & 1); 1 raises the channel one step.
const uint8_t k_dither[5][4] = {
    {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 1}, {1, 1, 0, 1}, {1, 1, 1, 1},
};

// Raises a channel by one step of its kept precision when the dither table says so; pack_16 does
// the actual truncation later. With value 11 and 3 dropped bits the step is 8 and the remainder 3,
// so k = 0 gives 19 (packed as 2) while k = 2 leaves 11 (packed as 1).
uint8_t dither_channel(uint8_t value, int keep_mask_bits, int k) {
    // 5-bit channels drop 3 bits (step 8), 6-bit channels drop 2 (step 4).
    int step = 1 << keep_mask_bits;
    int r = std::min(value & (step - 1), 4);
    int v = value + (k_dither[r][k] ? step : 0);
    // Without the cap a bright channel would wrap to black: 255 + 8 is 263, which a byte would
    // store as 7.
    return (uint8_t)std::min(v, 255);
}

// Nearest-neighbour resample into width x height RGBA: rows by (r x source
// height) / height, columns by an 8.8 fixed-point step.
std::vector<uint8_t> resample(const uint8_t *pixels, int32_t sw, int32_t sh, int32_t w, int32_t h, bool dither) {
    if (pixels && sw == w && sh == h && !dither && w > 0 && h > 0)
        return std::vector<uint8_t>(pixels, pixels + (size_t)w * h * 4);  // the same size: a copy
    // The buffer starts zeroed, so a source without pixels or with an empty side yields
    // transparent black instead of a read through a bad pointer.
    std::vector<uint8_t> out((size_t)w * h * 4, 0);
    if (!pixels || sw <= 0 || sh <= 0)
        return out;
    // The product is taken in 64 bits before dividing, so wide sources do not overflow. Going from
    // 256 to 64 columns gives a step of 1024, four source texels per output texel; going from 64
    // to 256 gives 64, so each texel is repeated four times.
    uint32_t step = (uint32_t)(((int64_t)sw * 256) / w);
    for (int32_t r = 0; r < h; r++) {
        int32_t sr = (int32_t)(((int64_t)r * sh) / h);
        const uint8_t *src_row = pixels + (size_t)sr * sw * 4;
        uint8_t *dst = out.data() + (size_t)r * w * 4;
        uint32_t pos = 0;
        for (int32_t c = 0; c < w; c++, pos += step, dst += 4) {
            int32_t sc = std::min((int32_t)(pos >> 8), sw - 1);
            const uint8_t *s = src_row + (size_t)sc * 4;
            if (dither) {
                // The dither cell comes from the source position, not the output one, so a texel
                // repeated by enlargement gets the same decision in all its copies.
                int k = (sr & 1) + 2 * (sc & 1);
                dst[0] = dither_channel(s[0], 3, k);
                // Green drops 2 bits and red and blue 3, matching R5G6B5. The same steps are used
                // whichever 16-bit format is created in the end, because dithering does not know
                // the format.
                dst[1] = dither_channel(s[1], 2, k);
                dst[2] = dither_channel(s[2], 3, k);
            } else {
                dst[0] = s[0];
                dst[1] = s[1];
                dst[2] = s[2];
            }
            dst[3] = s[3];
        }
    }
    return out;
}

// Reorders R, G, B, A bytes into a D3D colour value with alpha in the top byte; stored
// little-endian, the bytes in memory become B, G, R, A.
uint32_t pack_argb(const uint8_t *p) { return (uint32_t)p[3] << 24 | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]; }

uint16_t pack_16(int32_t format, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    switch (format) {
    case TEX_FORMAT_R5G6B5:
        // Masking green to its top six bits and shifting by 3 places it at bits 5 to 10 in one
        // move. For example (255, 128, 0) packs to 0xF800 | 0x0400 = 0xFC00.
        return (uint16_t)((r >> 3) << 11 | (g & 0xFC) << 3 | b >> 3);
    case TEX_FORMAT_X1R5G5B5:
        return (uint16_t)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3);
    default:
        return (uint16_t)((a >> 4) << 12 | (r >> 4) << 8 | (g & 0xF0) | b >> 4);
    }
}

// Relies on the numbering of the TEX_FORMAT values: the 32-bit ones are below zero and the 16-bit
// ones start at zero. A new format must keep to that split, since it decides how many bytes a
// texel takes when writing.
bool is_32bit(int32_t format) { return format < 0; }

// Writes one level from an RGBA buffer of its size.
void write_level(IDirect3DTexture9 *texture, UINT level, const uint8_t *rgba, int32_t w, int32_t h, int32_t format) {
    D3DLOCKED_RECT lr;
    if (FAILED(texture->LockRect(level, &lr, nullptr, 0)))
        return;
    for (int32_t y = 0; y < h; y++) {
        // Rows are stepped by the pitch the lock returns, which may be larger than the width times
        // the texel size; the source rows are tightly packed.
        uint8_t *row = (uint8_t *)lr.pBits + (size_t)y * lr.Pitch;
        const uint8_t *src = rgba + (size_t)y * w * 4;
        if (is_32bit(format)) {
            for (int32_t x = 0; x < w; x++) {
                uint32_t v = pack_argb(src + x * 4);
                memcpy(row + x * 4, &v, 4);
            }
        } else {
            for (int32_t x = 0; x < w; x++) {
                const uint8_t *p = src + x * 4;
                uint16_t v = pack_16(format, p[0], p[1], p[2], p[3]);
                memcpy(row + x * 2, &v, 2);
            }
        }
    }
    texture->UnlockRect(level);
}

D3DFORMAT d3d_format(int32_t format) {
    switch (format) {
    case TEX_FORMAT_X8R8G8B8: return D3DFMT_X8R8G8B8;
    case TEX_FORMAT_A8R8G8B8: return D3DFMT_A8R8G8B8;
    case TEX_FORMAT_R5G6B5: return D3DFMT_R5G6B5;
    case TEX_FORMAT_X1R5G5B5: return D3DFMT_X1R5G5B5;
    default: return D3DFMT_A4R4G4B4;
    }
}

// The common upload: record the slot's shape, resample, create the texture in
// the first format of `candidates` that works, write level 0 and the mips.
void upload(TextureSlot *slot, int32_t w, int32_t h, const uint8_t *pixels, int32_t sw, int32_t sh, int32_t flags,
            std::initializer_list<int32_t> candidates, int32_t failed, bool dither) {
    slot->clamp = (flags & TEX_CLAMP) ? 1 : 0;
    slot->mipmapped = (flags & TEX_MIPS) ? 1 : 0;
    slot->size = std::max(w, h);
    slot->width = w;
    slot->height = h;
    slot->format = 0;
    // The shape is recorded even when nothing can be created, so a failed slot still reports its
    // size, with a failed format and a null texture.
    if (w <= 0 || h <= 0 || !slot->device) {
        slot->format = failed;
        return;
    }
    int32_t levels = slot->mipmapped ? tex_mip_levels(w, h) : 1;
    // The failure value is set first and replaced by the first format the device accepts, so
    // running out of candidates needs no separate handling. The order of the list is therefore the
    // order of preference.
    slot->format = failed;
    for (int32_t f : candidates) {
        if (SUCCEEDED(slot->device->CreateTexture((UINT)w, (UINT)h, (UINT)levels, 0, d3d_format(f), D3DPOOL_MANAGED,
                                                  &slot->texture, nullptr))) {
            slot->format = f;
            break;
        }
        slot->texture = nullptr;
    }
    // A new managed texture of the device reads as zeros, its mips too: no
    // pixels (an empty lightmap atlas) leaves it so, with nothing written.
    if (!slot->texture || !pixels)
        return;
    std::vector<uint8_t> buffer = resample(pixels, sw, sh, w, h, dither);
    write_level(slot->texture, 0, buffer.data(), w, h, slot->format);
    for (int32_t level = 1; level < levels; level++) {
        // Each level is made from the one before it, so the buffer and w and h must shrink
        // together. A 64 x 32 texture goes through 32 x 16, 16 x 8 and so on down to 2 x 1;
        // tex_mip_levels stops the loop before a side reaches zero.
        buffer = tex_downsample_half(h, buffer.data(), w);
        w /= 2;
        h /= 2;
        write_level(slot->texture, (UINT)level, buffer.data(), w, h, slot->format);
    }
}

void release_texture(TextureSlot *slot) {
    if (slot->texture)
        slot->texture->Release();
    slot->texture = nullptr;
}

bool uploads_16bit(RendererState *state) { return state && r3d_option_value(state, R3D_OPT_TEXTURES_32BIT) == 0; }

// Limits one side to the R3D_OPT_MAX_TEXTURE value; zero or a negative value means no limit. With
// a limit of 512, a side of 1024 becomes 512 and a side of 256 stays.
int32_t clamp_to_option_d(RendererState *state, int32_t edge) {
    int32_t d = r3d_option_value(state, R3D_OPT_MAX_TEXTURE);
    return d > 0 ? std::min(edge, d) : edge;
}

void set_sampler_address(IDirect3DDevice9 *d, DWORD stage, DWORD mode) {
    d->SetSamplerState(stage, D3DSAMP_ADDRESSU, mode);
    d->SetSamplerState(stage, D3DSAMP_ADDRESSV, mode);
}

// Binds slot n to one stage: render targets for negative numbers, the general
// slot otherwise; an empty or unknown slot binds no texture.
void bind_stage(RendererState *s, DWORD stage, int32_t n) {
    IDirect3DDevice9 *d = s->device;
    if (!d)
        return;
    if (n < 0) {
        // Slot -1 is target 0, -2 is target 1, and so on; numbers past the last target unbind the
        // stage instead of reading beyond target_textures.
        int32_t target = -n - 1;
        if (target >= R3D_MAX_TARGETS) {
            d->SetTexture(stage, nullptr);
            return;
        }
        d->SetTexture(stage, s->target_textures[target]);
        set_sampler_address(d, stage, D3DTADDRESS_CLAMP);
        d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        d->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        return;
    }
    TextureSlot *slot = tex_slot_at(s->textures, n);
    if (!slot) {
        d->SetTexture(stage, nullptr);
        return;
    }
    d->SetTexture(stage, slot->texture);
    set_sampler_address(d, stage, slot->clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP);
    // Mip filtering needs both a slot created with mips and the cached option; a slot with a
    // single level has nothing to blend between.
    bool mip_linear = slot->mipmapped && r3d_cached_option(s, R3D_CACHED_MIP_LINEAR) != 0;
    d->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip_linear ? D3DTEXF_LINEAR : D3DTEXF_NONE);
}

// Finds the list node that holds a record by comparing addresses, since the records live inside
// the nodes. The search is linear, and a pointer that does not belong to this manager gives null.
ListNode<TextureSlot> *node_of(TextureManager *m, const TextureSlot *record) {
    for (ListNode<TextureSlot> *node = m->slots.first; node; node = node->next)
        if (&node->value == record)
            return node;
    return nullptr;
}

void clear_table_entry(TextureManager *m, const TextureSlot *record) {
    // The entry is cleared only if it still points at this very record, so releasing a record
    // cannot drop another one that has taken its number.
    if (m->table && record->number >= 0 && record->number < R3D_TEXTURE_SLOTS && m->table[record->number] == record)
        m->table[record->number] = nullptr;
}

} // namespace

void tex_managers_create(RendererState *state) {
    for (TextureManager **m : {&state->textures, &state->lightmaps}) {
        if (!*m)
            *m = new TextureManager();
        (*m)->renderer = state;
    }
}

void tex_managers_destroy(RendererState *state) {
    for (TextureManager **m : {&state->textures, &state->lightmaps}) {
        if (!*m)
            continue;
        tex_manager_empty(*m);
        delete *m;
        *m = nullptr;
    }
}

void tex_manager_empty(TextureManager *m) {
    // The records must go before the table is deleted, because the clearing also writes nulls into
    // the table.
    list_texture_slot_clear(m);
    delete[] m->table;
    m->table = nullptr;
}

void tex_apply_updates(TextureManager *m) {
    for (ListNode<TextureSlot> *node = m->slots.first; node; node = node->next) {
        TextureSlot &slot = node->value;
        if (!slot.rects.first)
            continue;
        // Starts from the first rectangle and grows to the bounding box of them all: (0, 0, 16,
        // 16) and (32, 8, 48, 24) give (0, 0, 48, 24). Texels between them are sent again, in
        // exchange for a single dirty region per texture.
        RECT u = {slot.rects.first->value.left, slot.rects.first->value.top, slot.rects.first->value.right,
                  slot.rects.first->value.bottom};
        for (ListNode<TextureRect> *r = slot.rects.first; r; r = r->next) {
            u.left = std::min<LONG>(u.left, r->value.left);
            u.top = std::min<LONG>(u.top, r->value.top);
            u.right = std::max<LONG>(u.right, r->value.right);
            u.bottom = std::max<LONG>(u.bottom, r->value.bottom);
        }
        if (slot.texture)
            slot.texture->AddDirtyRect(&u);
        list_clear(&slot.rects);
    }
}

TextureSlot *tex_slot_at(const TextureManager *m, int32_t n) {
    if (!m || !m->table || n < 0 || n >= R3D_TEXTURE_SLOTS)
        return nullptr;
    return m->table[n];
}

// Gives slot n a fresh, empty record, releasing whatever it held. Pointers to the old record are
// invalid afterwards, so callers must fetch the slot again. Null means a missing manager or a
// number out of range.
TextureSlot *tex_slot_acquire(TextureManager *m, int32_t n) {
    if (!m || n < 0 || n >= R3D_TEXTURE_SLOTS)
        return nullptr;
    if (!m->table)
        m->table = new TextureSlot *[R3D_TEXTURE_SLOTS]();
    if (TextureSlot *old = m->table[n]) {
        tex_list_remove(m, old);
        m->table[n] = nullptr;
    }
    TextureSlot record{};
    record.number = n;
    record.group = m->group;
    record.device = m->renderer ? m->renderer->device : nullptr;
    // The table must point at the record inside the list node, not at the local one, which ends
    // with this function.
    TextureSlot *slot = &list_append(&m->slots, record)->value;
    m->table[n] = slot;
    return slot;
}

void tex_set_from_pixels(TextureManager *m, int32_t n, int32_t width, int32_t height, const uint8_t *pixels,
                         int32_t source_width, int32_t source_height, int32_t flags) {
    // A null manager gives a null slot and returns here, before m->renderer is read below.
    TextureSlot *slot = tex_slot_acquire(m, n);
    if (!slot)
        return;
    if (uploads_16bit(m->renderer))
        tex_upload_rgba16(slot, width, height, pixels, source_width, source_height, flags);
    else
        tex_upload_rgba32(slot, width, height, pixels, source_width, source_height, flags);
}

void tex_upload_rgba32(TextureSlot *slot, int32_t width, int32_t height, const uint8_t *pixels, int32_t source_width,
                       int32_t source_height, int32_t flags) {
    // With alpha there is no second choice of format, as a fallback without alpha would lose the
    // channel. Opaque textures prefer X8R8G8B8 and settle for A8R8G8B8.
    if (flags & TEX_ALPHA)
        upload(slot, width, height, pixels, source_width, source_height, flags, {TEX_FORMAT_A8R8G8B8},
               TEX_FORMAT_FAILED32, false);
    else
        upload(slot, width, height, pixels, source_width, source_height, flags,
               {TEX_FORMAT_X8R8G8B8, TEX_FORMAT_A8R8G8B8}, TEX_FORMAT_FAILED32, false);
}

void tex_upload_rgba16(TextureSlot *slot, int32_t width, int32_t height, const uint8_t *pixels, int32_t source_width,
                       int32_t source_height, int32_t flags) {
    bool dither = (flags & TEX_DITHER) != 0;
    if (flags & TEX_ALPHA)
        upload(slot, width, height, pixels, source_width, source_height, flags, {TEX_FORMAT_A4R4G4B4},
               TEX_FORMAT_FAILED16, dither);
    else
        upload(slot, width, height, pixels, source_width, source_height, flags,
               {TEX_FORMAT_R5G6B5, TEX_FORMAT_X1R5G5B5, TEX_FORMAT_A4R4G4B4}, TEX_FORMAT_FAILED16, dither);
}

int32_t tex_mip_levels(int32_t width, int32_t height) {
    uint32_t m = (uint32_t)std::min(width, height);
    if (m == 0)
        return 1;
    // A side of 1 (or any odd side) has no set bit from bit 1 on: one level.
    return 1 + __builtin_ctz(m);
}

// Samples the texel at even coordinates with weight 4 and its four neighbours with weight 1, so
// the weights add up to 8 and the result fits a byte. Centre 100 with neighbours 60, 80, 100 and
// 20 gives 660 / 8 = 82. Odd sides lose their last row or column.
std::vector<uint8_t> tex_downsample_half(int32_t height, const uint8_t *p, int32_t width) {
    int32_t ow = width / 2, oh = height / 2;
    std::vector<uint8_t> out((size_t)std::max(ow, 0) * std::max(oh, 0) * 4);
    auto at = [&](int32_t row, int32_t col, int c) { return (int)p[((size_t)row * width + col) * 4 + c]; };
    for (int32_t i = 0; i < oh; i++)
        for (int32_t j = 0; j < ow; j++)
            for (int c = 0; c < 4; c++) {
                int centre = at(2 * i, 2 * j, c);
                // The row below and the column to the right exist for each output texel, since 2i
                // + 1 < height and 2j + 1 < width. The row above and the column to the left may
                // not, so at the border the centre stands in for them.
                int down = at(2 * i + 1, 2 * j, c);
                int right = at(2 * i, 2 * j + 1, c);
                int up = i > 0 ? at(2 * i - 1, 2 * j, c) : centre;
                int left = j > 0 ? at(2 * i, 2 * j - 1, c) : centre;
                out[((size_t)i * ow + j) * 4 + c] = (uint8_t)((4 * centre + up + down + left + right) / 8);
            }
    return out;
}

namespace {

// The rectangle update of `bytes` (3 or 4) source bytes a texel, of which the
// first three are red, green and blue.
void update_rect(int32_t y, int32_t x, TextureSlot *slot, int32_t width, int32_t height, const uint8_t *texels,
                 int32_t bytes) {
    if (!slot || !slot->texture || !texels)
        return;
    // Clip to the texture; the source keeps its own row length.
    int32_t left = std::max(x, 0), top = std::max(y, 0);
    // Right and bottom are exclusive. With x = -2 and width 8 the update covers columns 0 to 5,
    // and each row starts two texels into its source row.
    int32_t right = std::min(x + width, slot->width), bottom = std::min(y + height, slot->height);
    if (left >= right || top >= bottom)
        return;
    RECT r = {left, top, right, bottom};
    D3DLOCKED_RECT lr;
    // Locking a rectangle makes pBits point at its top left texel, which is why the rows below
    // count from top and add no column offset. The dirty region is left to tex_apply_updates.
    if (FAILED(slot->texture->LockRect(0, &lr, &r, D3DLOCK_NO_DIRTY_UPDATE | D3DLOCK_NOSYSLOCK)))
        return;
    // Recorded only after the lock succeeds, so a failed update marks nothing as dirty.
    list_append(&slot->rects, TextureRect{left, top, right, bottom});
    const bool wide = is_32bit(slot->format);
    for (int32_t row = top; row < bottom; row++) {
        uint8_t *dst = (uint8_t *)lr.pBits + (size_t)(row - top) * lr.Pitch;
        const uint8_t *src = texels + ((size_t)(row - y) * width + (left - x)) * bytes;
        if (wide) {
            for (int32_t col = left; col < right; col++, src += bytes, dst += 4) {
                uint32_t v = (uint32_t)src[0] << 16 | (uint32_t)src[1] << 8 | src[2];
                memcpy(dst, &v, 4);
            }
        } else {
            for (int32_t col = left; col < right; col++, src += bytes, dst += 2) {
                uint16_t v = pack_16(slot->format, src[0], src[1], src[2], 0xFF);
                memcpy(dst, &v, 2);
            }
        }
    }
    slot->texture->UnlockRect(0);
}

} // namespace

void tex_update_rect_rgb(int32_t y, int32_t x, TextureSlot *slot, int32_t width, int32_t height, const uint8_t *rgb) {
    update_rect(y, x, slot, width, height, rgb, 3);
}

void tex_update_rect_rgbx(int32_t y, int32_t x, TextureSlot *slot, int32_t width, int32_t height,
                          const uint8_t *pixels) {
    update_rect(y, x, slot, width, height, pixels, 4);
}

// Also the callback the list functions run before freeing a node: it releases what the record owns
// but not the record itself. The texture pointer is nulled, so a second call does not release it
// twice.
void tex_slot_delete(TextureSlot *record) {
    release_texture(record);
    list_clear(&record->rects);
}

// Leaves the table alone: the caller must clear the entry for this record, or it would point at
// freed memory.
void tex_list_remove(TextureManager *m, TextureSlot *record) {
    if (ListNode<TextureSlot> *node = node_of(m, record))
        list_unlink_free(&m->slots, node, tex_slot_delete);
}

void tex_release_slot(TextureManager *m, int32_t n) {
    TextureSlot *slot = tex_slot_at(m, n);
    if (!slot)
        return;
    m->table[n] = nullptr;
    tex_list_remove(m, slot);
}

// Releases the slots of the manager's current group, or all of them when no group is set. Groups
// are compared by text, not by pointer, and a slot created without a group survives while a group
// is set.
void tex_release_group(TextureManager *m) {
    ListNode<TextureSlot> *node = m->slots.first;
    while (node) {
        // Taken before the node can be freed, as its next pointer is gone afterwards.
        ListNode<TextureSlot> *next = node->next;
        const char *g = node->value.group;
        if (!m->group || (g && strcmp(g, m->group) == 0)) {
            clear_table_entry(m, &node->value);
            list_unlink_free(&m->slots, node, tex_slot_delete);
        }
        node = next;
    }
}

// Empties the manager but keeps the table array for reuse; tex_manager_empty is what frees it.
void list_texture_slot_clear(TextureManager *m) {
    if (m->table)
        std::fill(m->table, m->table + R3D_TEXTURE_SLOTS, nullptr);
    list_clear(&m->slots, tex_slot_delete);
}

void r3d_bind_texture(RendererState *s, int32_t n) {
    // Queued quads belong to the texture bound so far, so they are drawn before it changes. The
    // binding itself is repeated even for the same number, so a slot refilled in the meantime gets
    // its new texture onto the stage.
    if (n != s->bound_slot0)
        r3d_quad_flush(s);
    bind_stage(s, 0, n);
    s->bound_slot0 = n;
}

void r3d_bind_texture_stage1(RendererState *s, int32_t n) {
    bind_stage(s, 1, n);
    s->bound_slot1 = n;
}

void r3d_create_texture(int32_t edge, RendererState *s, int32_t n, const uint8_t *pixels, int32_t source_edge,
                        int32_t flags) {
    r3d_create_texture_sized(flags, s, n, edge, edge, pixels, source_edge, source_edge);
}

void r3d_create_texture_sized(int32_t flags, RendererState *s, int32_t n, int32_t width, int32_t height,
                              const uint8_t *pixels, int32_t source_width, int32_t source_height) {
    // The options can add flags to those of the caller but not take any away.
    if (r3d_option_on(s, R3D_OPT_MIPMAPS))
        flags |= TEX_MIPS;
    if (r3d_option_on(s, R3D_OPT_KEEP_PIXELS))
        flags |= TEX_CLAMP;
    // Each side is limited on its own, so with a limit of 512 a 1024 x 256 request becomes 512 x
    // 256. The source size is passed unchanged and the resampling makes up the difference.
    tex_set_from_pixels(s->textures, n, clamp_to_option_d(s, width), clamp_to_option_d(s, height), pixels,
                        source_width, source_height, flags);
}

void r3d_build_normal_texture(int32_t width, int32_t n, const uint8_t *heights, int32_t height) {
    if (width <= 0 || height <= 0 || !heights)
        return;
    std::vector<uint8_t> rgba((size_t)width * height * 4);
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++) {
            int h = heights[(size_t)y * width + x];
            // Neighbours wrap around at the right and bottom edges, so the normals stay continuous
            // when the texture is tiled.
            int right = heights[(size_t)y * width + (x + 1) % width];
            int below = heights[(size_t)((y + 1) % height) * width + x];
            // A height step of the full 255 counts as a slope of 16. Heights 100 and 110 side by
            // side give dx = 0.627 and, with dy = 0, a length of 1.181.
            float dx = (float)(right - h) / 255.0f * 16.0f;
            float dy = (float)(below - h) / 255.0f * 16.0f;
            float len = std::sqrt(dx * dx + dy * dy + 1.0f);
            uint8_t *out = &rgba[((size_t)y * width + x) * 4];
            // Maps -1..1 to 1..255 with 128 as zero. The slope above becomes (195, 128, 235), and
            // flat ground becomes (128, 128, 255).
            out[0] = (uint8_t)(int)(dx / len * 127.0f + 128.0f);
            out[1] = (uint8_t)(int)(dy / len * 127.0f + 128.0f);
            out[2] = (uint8_t)(int)(1.0f / len * 127.0f + 128.0f);
            out[3] = 255;
        }
    r3d_create_texture_sized(0, &renderer_state, n, width, height, rgba.data(), width, height);
}
