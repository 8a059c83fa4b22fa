// Lightmap atlases: solid base colours and 128 x 128 atlas textures in the
// lightmap texture manager, an occupancy grid per atlas in units of a quarter
// lightmap cell, blocks of 1, 2 or 4 units placed lane by lane (option "B"),
// their uploads and an optional 32-bit copy of their pixels (option "V").
#pragma once
#include <cstdint>
#include <vector>

#include "render/renderer_state.h"

enum : int32_t {
    LIGHTMAP_ATLAS_EDGE = 128,  // pixels
    LIGHTMAP_MAX_LANES = 16,
};

// A block's place in its atlas: grid position column = 4 x cell_x + sub_x,
// row = 4 x cell_y + sub_y.
struct LightmapBlock {
    int32_t slot;                 // lightmap slot of its atlas
    int32_t cell_x;               // grid column / 4
    int32_t cell_y;               // grid row / 4
    std::vector<uint8_t> pixels;  // the scene's pixel buffer for the block, freed with it
    std::vector<uint8_t> copy;    // 4 bytes per pixel (option "V"); empty until the first upload
    int32_t sub_x;                // grid column & 3
    int32_t sub_y;                // grid row & 3
    int32_t width;                // in grid units
    int32_t height;
};

// The occupancy grid of one atlas slot: units x units bytes, 1 = used.
struct AtlasGrid {
    int32_t units;
    std::vector<uint8_t> used;
};

// A block's pixel rectangle in its atlas.
struct LightmapRect {
    int32_t x, y, width, height;
};
LightmapRect r3d_lightmap_block_rect(const RendererState *state, const LightmapBlock &block);

void r3d_lightmaps_reset(RendererState *state, float red, float green, float blue);
void r3d_lightmaps_reset_colours(RendererState *state, const float c1[3], const float c2[3], const float c3[3]);
// Index of the new block in lightmap_blocks, or -1 when size is not 1, 2 or 4
// or no atlas slot is left.
int32_t r3d_lightmap_alloc_cell(RendererState *state, int32_t size);
int32_t r3d_lightmap_alloc_cell4(RendererState *state);
// `rgb` holds the block's pixels, 3 bytes each; `pixels32` 4 bytes each.
void r3d_lightmap_upload(int32_t block, RendererState *state, const uint8_t *rgb);
void r3d_lightmap_upload32(int32_t block, RendererState *state, const uint8_t *pixels32);
void r3d_lightmap_fill_colour(RendererState *state, int32_t slot, float red, float green, float blue);
void r3d_lightmap_atlas_create(RendererState *state, int32_t slot);
void r3d_lightmap_blocks_free(RendererState *state);
void r3d_lightmaps_free_all(RendererState *state);
// Packed row x 65536 + column of the first free top-left unit on the step
// lattice, or -1.
int32_t r3d_atlas_find_free_cell(const AtlasGrid *grid, int32_t step_x, int32_t step_y);
void r3d_atlas_mark_cell(AtlasGrid *grid, int32_t column, int32_t row, int32_t size);
AtlasGrid *r3d_atlas_grid(RendererState *state, int32_t slot);

ListNode<LightmapBlock> *list_lightmap_block_append(List<LightmapBlock> *list, const LightmapBlock &block);
ListNode<LightmapBlock> *list_lightmap_block_at(List<LightmapBlock> *list, int32_t i);
