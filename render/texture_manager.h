// The renderer's two texture managers (general textures and lightmap atlases):
// numbered slots made from RGBA pixels of any size, resampled, converted to a
// 32- or 16-bit format, optionally mip-mapped, with rectangle updates whose
// dirty regions reach the device once per frame, binding to the stages, owner
// groups and render targets addressed by negative slot numbers.
#pragma once
#include <cstdint>
#include <vector>

#include "base/list.h"
#include "render/renderer_state.h"

// Creation flags of tex_set_from_pixels.
enum : int32_t {
    TEX_ALPHA = 0x1,
    TEX_DITHER = 0x2,  // 16-bit uploads only
    TEX_CLAMP = 0x4,
    TEX_MIPS = 0x10,
};

// Slot formats: 32-bit uploads are negative, 16-bit uploads index the 16-bit
// format list.
enum : int32_t {
    TEX_FORMAT_X8R8G8B8 = -1,
    TEX_FORMAT_A8R8G8B8 = -2,
    TEX_FORMAT_FAILED32 = -3,
    TEX_FORMAT_R5G6B5 = 0,
    TEX_FORMAT_X1R5G5B5 = 1,
    TEX_FORMAT_A4R4G4B4 = 2,
    TEX_FORMAT_FAILED16 = 3,
};

// A region updated since the last end of frame.
struct TextureRect {
    int32_t left, top, right, bottom;
};

struct TextureSlot {
    int32_t number;
    int32_t clamp;      // 1: clamped addressing when bound, else wrapped
    int32_t format;     // TEX_FORMAT_*
    int32_t size;       // the larger of width and height
    int32_t width;
    int32_t height;
    int32_t mipmapped;
    const char *group;  // the manager's group at creation (borrowed)
    List<TextureRect> rects;
    IDirect3DDevice9 *device;
    IDirect3DTexture9 *texture;  // null when creation failed
};

struct TextureManager {
    List<TextureSlot> slots;
    TextureSlot **table;     // R3D_TEXTURE_SLOTS entries; null until the first slot
    const char *group;       // current owner group (borrowed); null = none
    RendererState *renderer;
};

// Makes the two managers of a state (start-up) and deletes them (exit).
void tex_managers_create(RendererState *state);
void tex_managers_destroy(RendererState *state);
// Releases every slot, frees the table and empties the list.
void tex_manager_empty(TextureManager *manager);
// End of frame: one dirty region per updated slot, then the rectangle lists
// are emptied.
void tex_apply_updates(TextureManager *manager);

// The record of slot n; null outside 0..2047, without a table or for an empty slot.
TextureSlot *tex_slot_at(const TextureManager *manager, int32_t n);

TextureSlot *tex_slot_acquire(TextureManager *manager, int32_t n);
// Null pixels make a texture of zeros.
void tex_set_from_pixels(TextureManager *manager, int32_t n, int32_t width, int32_t height, const uint8_t *pixels,
                         int32_t source_width, int32_t source_height, int32_t flags);
void tex_upload_rgba32(TextureSlot *slot, int32_t width, int32_t height, const uint8_t *pixels, int32_t source_width,
                       int32_t source_height, int32_t flags);
void tex_upload_rgba16(TextureSlot *slot, int32_t width, int32_t height, const uint8_t *pixels, int32_t source_width,
                       int32_t source_height, int32_t flags);
// The mip-level count of a texture (1 + the lowest set bit of the smaller side).
int32_t tex_mip_levels(int32_t width, int32_t height);
// Half width and half height by the five-tap kernel.
std::vector<uint8_t> tex_downsample_half(int32_t height, const uint8_t *pixels, int32_t width);
void tex_update_rect_rgb(int32_t y, int32_t x, TextureSlot *slot, int32_t width, int32_t height,
                         const uint8_t *rgb);
// The same from 4 bytes a texel (red, green, blue, and a byte left out).
void tex_update_rect_rgbx(int32_t y, int32_t x, TextureSlot *slot, int32_t width, int32_t height,
                          const uint8_t *pixels);
void tex_release_slot(TextureManager *manager, int32_t n);
void tex_list_remove(TextureManager *manager, TextureSlot *record);
void tex_release_group(TextureManager *manager);
void list_texture_slot_clear(TextureManager *manager);
// Releases what the record holds (texture, rectangle list).
void tex_slot_delete(TextureSlot *record);

void r3d_bind_texture(RendererState *state, int32_t n);
void r3d_bind_texture_stage1(RendererState *state, int32_t n);
void r3d_create_texture(int32_t edge, RendererState *state, int32_t n, const uint8_t *pixels, int32_t source_edge,
                        int32_t flags);
void r3d_create_texture_sized(int32_t flags, RendererState *state, int32_t n, int32_t width, int32_t height,
                              const uint8_t *pixels, int32_t source_width, int32_t source_height);
// A normal map from one height byte per texel, into general slot n of
// `renderer_state`.
void r3d_build_normal_texture(int32_t width, int32_t n, const uint8_t *heights, int32_t height);
