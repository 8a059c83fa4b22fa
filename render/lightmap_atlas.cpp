// Lightmap slots, atlas occupancy grids, block placement by lanes and uploads.
#include "render/lightmap_atlas.h"

#include <algorithm>

#include "render/texture_manager.h"

namespace {

// Lanes of option "B", kept to what atlas_lanes can hold.
int32_t lane_count(RendererState *s) {
    // Kept at 1 or more because start_lanes and r3d_lightmap_alloc_cell divide by the lane count:
    // an option of 0 gives 1 lane, 40 gives 16.
    int32_t b = r3d_option_value(s, R3D_OPT_ATLAS_MODE);
    return std::clamp(b, 1, (int32_t)LIGHTMAP_MAX_LANES);
}

bool valid_slot(int32_t slot) { return slot >= 0 && slot < R3D_TEXTURE_SLOTS; }

// Each slot owns its grid through an untyped pointer, so the cast back to AtlasGrid is needed for
// the delete to free the vector inside. Clearing the pointer makes r3d_atlas_grid report the slot
// as having no atlas.
void free_grids(RendererState *s) {
    for (void *&g : s->atlas_grids) {
        delete static_cast<AtlasGrid *>(g);
        g = nullptr;
    }
}

// Assigning empty vectors gives the memory back, where clear() would keep the capacity. The block
// itself stays usable, which r3d_lightmap_blocks_free relies on since it leaves the list in place.
void free_block(LightmapBlock *b) {
    b->pixels = std::vector<uint8_t>();
    b->copy = std::vector<uint8_t>();
}

void upload_solid(RendererState *s, int32_t slot, int32_t edge, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    std::vector<uint8_t> px((size_t)edge * edge * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    tex_set_from_pixels(s->lightmaps, slot, edge, edge, px.data(), edge, edge, 0);
}

// Reserves the top-left 4 x 4 units of an atlas as the first block.
void reserve_corner(RendererState *s, int32_t slot) {
    // Marks the units as used and appends a matching block. After a reset the list is empty at
    // this point, so this block becomes number 0, the one mesh conversion falls back to for
    // numbers outside the list.
    AtlasGrid *grid = r3d_atlas_grid(s, slot);
    if (grid)
        r3d_atlas_mark_cell(grid, 0, 0, 4);
    LightmapBlock block{};
    block.slot = slot;
    block.width = block.height = 4;
    list_lightmap_block_append(&s->lightmap_blocks, block);
}

// Gives each lane its own atlas in consecutive slots: 3 lanes from slot 8 start in 8, 9 and 10.
void start_lanes(RendererState *s, int32_t first_slot) {
    int32_t lanes = lane_count(s);
    for (int32_t i = 0; i < lanes; i++) {
        s->atlas_lanes[i] = first_slot + i;
        r3d_lightmap_atlas_create(s, first_slot + i);
    }
    reserve_corner(s, first_slot);
    // Lane 0 already holds the reserved corner, so allocation begins with lane 1; with a single
    // lane the remainder brings it back to 0.
    s->atlas_next = 1 % lanes;
}

// A free position in the atlas of `slot`, making the atlas when it has no grid.
int32_t find_in(RendererState *s, int32_t slot, int32_t size) {
    // Running past the last texture slot ends here as -1, so callers may step to the next slot
    // without checking it first.
    if (!valid_slot(slot))
        return -1;
    if (!r3d_atlas_grid(s, slot))
        r3d_lightmap_atlas_create(s, slot);
    return r3d_atlas_find_free_cell(r3d_atlas_grid(s, slot), size, size);
}

// Returns null for a number that has no block, and both uploads then do nothing.
LightmapBlock *block_at(RendererState *s, int32_t index) {
    // A load uploads each block right after placing it: the last one, which
    // an index lookup would reach by walking the whole list.
    if (index >= 0 && index == s->lightmap_blocks.count - 1 && s->lightmap_blocks.last)
        return &s->lightmap_blocks.last->value;
    ListNode<LightmapBlock> *node = list_lightmap_block_at(&s->lightmap_blocks, index);
    return node ? &node->value : nullptr;
}

// Keeps the block's pixels as 4-byte values when option "V" wants a copy.
std::vector<uint8_t> *copy_buffer(RendererState *s, LightmapBlock *b, size_t pixel_count) {
    int32_t v = r3d_option_value(s, R3D_OPT_LIGHTMAP_COPY);
    if (v == 0)
        return nullptr;
    // Allocated on the first upload and again only if the block's pixel count changes, so repeated
    // uploads write into the same buffer.
    if (b->copy.size() != pixel_count * 4)
        b->copy.assign(pixel_count * 4, 0);
    return &b->copy;
}

} // namespace

// Converts grid units to pixels; one unit is a quarter of a cell. With 16-pixel cells, cell_x 1,
// sub_x 1 and width 4 give x = 16 + 4 = 20 and a width of 16.
LightmapRect r3d_lightmap_block_rect(const RendererState *s, const LightmapBlock &b) {
    int32_t cell = s->lightmap_cell_size;
    return {cell * b.cell_x + cell * b.sub_x / 4, cell * b.cell_y + cell * b.sub_y / 4, cell * b.width / 4,
            cell * b.height / 4};
}

AtlasGrid *r3d_atlas_grid(RendererState *s, int32_t slot) {
    return valid_slot(slot) ? static_cast<AtlasGrid *>(s->atlas_grids[slot]) : nullptr;
}

// Slot 0 becomes the solid base colour and the atlases start at slot 1. Grids and blocks of the
// previous set must go first, or the new corner block would not be number 0.
void r3d_lightmaps_reset(RendererState *s, float red, float green, float blue) {
    free_grids(s);
    list_clear(&s->lightmap_blocks, free_block);
    r3d_lightmap_fill_colour(s, 0, red, green, blue);
    start_lanes(s, 1);
}

void r3d_lightmaps_reset_colours(RendererState *s, const float c1[3], const float c2[3], const float c3[3]) {
    free_grids(s);
    list_clear(&s->lightmap_blocks, free_block);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    // The three given colours land in slots 0, 1 and 3; the other slots below 8 are white, and the
    // atlases follow from slot 8.
    const float *colours[8] = {c1, c2, white, c3, white, white, white, white};
    for (int32_t slot = 0; slot < 8; slot++)
        r3d_lightmap_fill_colour(s, slot, colours[slot][0], colours[slot][1], colours[slot][2]);
    s->atlas_next = 0;
    start_lanes(s, 8);
}

// Takes the current lane's atlas, moves on to a fresh one when that is full, marks the units and
// appends the block. The returned index stays valid until the list is cleared, since blocks are
// only ever appended here.
int32_t r3d_lightmap_alloc_cell(RendererState *s, int32_t size) {
    if (size != 1 && size != 2 && size != 4)
        return -1;
    int32_t lanes = lane_count(s);
    int32_t slot, position;
    if (lanes == 1) {
        // The newest atlas of the single chain: the last of the consecutive
        // slots with a grid from the chain's first atlas on.
        slot = std::max(s->atlas_lanes[0], 1);
        while (valid_slot(slot + 1) && r3d_atlas_grid(s, slot + 1))
            slot++;
        position = find_in(s, slot, size);
        if (position < 0)
            position = find_in(s, ++slot, size);
    } else {
        int32_t lane = std::clamp(s->atlas_next, 0, lanes - 1);
        slot = s->atlas_lanes[lane];
        position = find_in(s, slot, size);
        if (position < 0) {
            // Stepping by the lane count keeps the lanes in separate slots: with 3 lanes from slot
            // 8, lane 1 uses 9, 12, 15 and so on. find_in creates the new atlas.
            slot += lanes;
            if (valid_slot(slot))
                s->atlas_lanes[lane] = slot;
            position = find_in(s, slot, size);
        }
    }
    // Advances even when no place was found, so the next request tries another lane.
    s->atlas_next = (s->atlas_next + 1) % lanes;
    if (position < 0)
        return -1;
    // Undoes the packing of r3d_atlas_find_free_cell: 131076 is row 2, column 4. A column of 6
    // would then split into cell_x 1 and sub_x 2.
    int32_t row = position >> 16, column = position & 0xFFFF;
    r3d_atlas_mark_cell(r3d_atlas_grid(s, slot), column, row, size);
    LightmapBlock block{};
    block.slot = slot;
    block.cell_x = column >> 2;
    block.cell_y = row >> 2;
    block.sub_x = column & 3;
    block.sub_y = row & 3;
    block.width = block.height = size;
    list_lightmap_block_append(&s->lightmap_blocks, block);
    return s->lightmap_blocks.count - 1;
}

int32_t r3d_lightmap_alloc_cell4(RendererState *s) { return r3d_lightmap_alloc_cell(s, 4); }

void r3d_lightmap_upload(int32_t index, RendererState *s, const uint8_t *rgb) {
    LightmapBlock *b = block_at(s, index);
    if (!b || !rgb)
        return;
    LightmapRect r = r3d_lightmap_block_rect(s, *b);
    size_t count = (size_t)std::max(r.width, 0) * std::max(r.height, 0);
    // Spreads 3-byte pixels over 4-byte ones. The fourth byte is not written here, so it stays 0
    // unless an earlier 32-bit upload set it.
    if (std::vector<uint8_t> *copy = copy_buffer(s, b, count))
        for (size_t i = 0; i < count; i++)
            std::copy(rgb + i * 3, rgb + i * 3 + 3, copy->begin() + (ptrdiff_t)(i * 4));
    // The update calls take y before x.
    tex_update_rect_rgb(r.y, r.x, tex_slot_at(s->lightmaps, b->slot), r.width, r.height, rgb);
}

void r3d_lightmap_upload32(int32_t index, RendererState *s, const uint8_t *pixels32) {
    LightmapBlock *b = block_at(s, index);
    if (!b || !pixels32)
        return;
    LightmapRect r = r3d_lightmap_block_rect(s, *b);
    size_t count = (size_t)std::max(r.width, 0) * std::max(r.height, 0);
    if (std::vector<uint8_t> *copy = copy_buffer(s, b, count))
        std::copy(pixels32, pixels32 + count * 4, copy->begin());
    tex_update_rect_rgbx(r.y, r.x, tex_slot_at(s->lightmaps, b->slot), r.width, r.height, pixels32);
}

void r3d_lightmap_fill_colour(RendererState *s, int32_t slot, float red, float green, float blue) {
    // Truncates instead of rounding, so 0.5 becomes 127.
    auto channel = [](float v) { return (uint8_t)(int32_t)(v * 255.0f); };
    upload_solid(s, slot, 16, channel(red), channel(green), channel(blue), 255);
}

void r3d_lightmap_atlas_create(RendererState *s, int32_t slot) {
    if (!valid_slot(slot))
        return;
    // Transparent black: the zeros a new texture starts with.
    tex_set_from_pixels(s->lightmaps, slot, LIGHTMAP_ATLAS_EDGE, LIGHTMAP_ATLAS_EDGE, nullptr, LIGHTMAP_ATLAS_EDGE,
                        LIGHTMAP_ATLAS_EDGE, 0);
    // Creating an atlas again in the same slot drops its old grid, so all its units count as free.
    delete static_cast<AtlasGrid *>(s->atlas_grids[slot]);
    // 128 pixels at 4 units per cell: 16-pixel cells give 32 units a side, each 4 pixels wide. A
    // cell size of 0 gives an empty grid, in which no place is ever found.
    int32_t units = s->lightmap_cell_size > 0 ? 512 / s->lightmap_cell_size : 0;
    s->atlas_grids[slot] = new AtlasGrid{units, std::vector<uint8_t>((size_t)units * units, 0)};
}

void r3d_lightmap_blocks_free(RendererState *s) {
    for (ListNode<LightmapBlock> *n = s->lightmap_blocks.first; n; n = n->next)
        free_block(&n->value);
}

// Leaves atlas_lanes and atlas_next as they are; a reset sets both again before new blocks are
// placed.
void r3d_lightmaps_free_all(RendererState *s) {
    list_clear(&s->lightmap_blocks, free_block);
    if (s->lightmaps)
        tex_manager_empty(s->lightmaps);
    free_grids(s);
}

int32_t r3d_atlas_find_free_cell(const AtlasGrid *grid, int32_t step_x, int32_t step_y) {
    if (!grid || step_x <= 0 || step_y <= 0)
        return -1;
    // Testing only the top-left unit is enough for the square sizes 1, 2 and 4 used by
    // r3d_lightmap_alloc_cell. Each search takes the first free place in row order and units are
    // never freed singly, so a square's top-left unit is taken before any other unit in it.
    for (int32_t row = 0; row < grid->units; row += step_y)
        for (int32_t column = 0; column < grid->units; column += step_x)
            if (grid->used[(size_t)row * grid->units + column] == 0)
                return row * 65536 + column;
    return -1;
}

// Units beyond the grid's edge are skipped, so a block reaching over it marks only the part
// inside.
void r3d_atlas_mark_cell(AtlasGrid *grid, int32_t column, int32_t row, int32_t size) {
    if (!grid || (size != 1 && size != 2 && size != 4))
        return;
    for (int32_t y = row; y < row + size; y++)
        for (int32_t x = column; x < column + size; x++)
            if (x >= 0 && y >= 0 && x < grid->units && y < grid->units)
                grid->used[(size_t)y * grid->units + x] = 1;
}

ListNode<LightmapBlock> *list_lightmap_block_append(List<LightmapBlock> *list, const LightmapBlock &block) {
    return list_append(list, block);
}

ListNode<LightmapBlock> *list_lightmap_block_at(List<LightmapBlock> *list, int32_t i) { return list_get_at(list, i); }
