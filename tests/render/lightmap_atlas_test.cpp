// Lightmap atlases: lanes, block placement, uploads and their copies, release.
#include "render/lightmap_atlas.h"

#include "render/texture_manager.h"
#include "renderer_fixture.h"

namespace {

// Allocates blocks in lightmap atlases, uploads pixels to them and checks the results in block
// records, locked textures and the grids. Every allocation here follows a reset, which creates the
// starting atlases and block 0, the reserved corner of the first one; allocations return indexes
// into the same block list. With a cell size of 16, one grid unit is 4 pixels, a 4-unit block is
// one cell, and an atlas is 8 x 8 cells.
class LightmapTest : public RendererTest {
  protected:
    void before_device() override {
        tex_managers_create(s);
        s->lightmap_cell_size = 16;
    }
    void TearDown() override {
        r3d_lightmaps_free_all(s);
        tex_managers_destroy(s);
        RendererTest::TearDown();
    }

    const LightmapBlock &block(int32_t i) { return list_lightmap_block_at(&s->lightmap_blocks, i)->value; }

    // Texel (x, y) of a lightmap slot as 0xRRGGBB.
    uint32_t texel(int32_t slot, int x, int y) {
        TextureSlot *t = tex_slot_at(s->lightmaps, slot);
        // The marker has a non-zero top byte, which a real texel never has after masking, so a
        // lost texture can't pass as a colour.
        if (!t || !t->texture)
            return 0xDEADBEEF;
        D3DLOCKED_RECT lr;
        t->texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY);
        uint32_t v;
        // Rows are Pitch bytes apart, which may be more than four bytes per texel of width.
        memcpy(&v, (const uint8_t *)lr.pBits + y * lr.Pitch + x * 4, 4);
        t->texture->UnlockRect(0);
        return v & 0xFFFFFF;
    }
};

TEST_F(LightmapTest, ThreeLanesTakeTurnsAndGrowBySlotPlusLanes) {
    r3d_set_option(s, R3D_OPT_ATLAS_MODE, 3);
    r3d_lightmaps_reset(s, 0.5f, 0.25f, 1.0f);
    EXPECT_EQ(s->atlas_lanes[0], 1);
    EXPECT_EQ(s->atlas_lanes[1], 2);
    EXPECT_EQ(s->atlas_lanes[2], 3);
    EXPECT_EQ(s->lightmap_blocks.count, 1);
    EXPECT_EQ(block(0).slot, 1);
    // Colour floats are cut, not rounded: 0.5 * 255 = 127.5 gives 7F and 0.25 * 255 = 63.75 gives
    // 3F.
    EXPECT_EQ(texel(0, 3, 3), 0x7F3FFFu);

    EXPECT_EQ(r3d_lightmap_alloc_cell4(s), 1);
    // Block 0 took lane 0's turn, so the rotation goes on with slot 2.
    const int32_t expected[] = {2, 3, 1, 2, 3};
    EXPECT_EQ(block(1).slot, expected[0]);
    for (int i = 1; i < 5; i++)
        EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, expected[i]) << i;
    // Slot 1 started with its corner taken: its first block sits next to it.
    EXPECT_EQ(block(3).cell_x, 1);
    EXPECT_EQ(block(1).cell_x, 0);

    // Lane 1 (slot 2) holds 8 x 8 blocks of 4 units; fill it, then it moves to slot 5.
    int32_t last = -1;
    // Lane 1 gets every third allocation, so its 65th request is allocation 1 + 3 * 64 = 193. The
    // bound of 400 stops the loop if the lane never moves on.
    while (s->atlas_lanes[1] == 2) {
        last = r3d_lightmap_alloc_cell4(s);
        ASSERT_GE(last, 0);
        ASSERT_LT(s->lightmap_blocks.count, 400);
    }
    EXPECT_EQ(s->atlas_lanes[1], 5);
    EXPECT_EQ(block(last).slot, 5);
    EXPECT_NE(tex_slot_at(s->lightmaps, 5), nullptr);
    EXPECT_NE(r3d_atlas_grid(s, 5), nullptr);
}

TEST_F(LightmapTest, SingleChainPlacesBlocksRowByRow) {
    r3d_lightmaps_reset(s, 0, 0, 0);
    int32_t index = -1;
    for (int i = 0; i < 10; i++)
        index = r3d_lightmap_alloc_cell4(s);
    // Row 0 holds the reserved corner and seven more; block 10 is the third of row 4.
    ASSERT_EQ(index, 10);
    // Eight cells to a row: 10 % 8 = 2 and 10 / 8 = 1. The rectangle scales both by the 16-pixel
    // cell.
    const LightmapBlock &b = block(10);
    EXPECT_EQ(b.cell_x, 2);
    EXPECT_EQ(b.cell_y, 1);
    LightmapRect r = r3d_lightmap_block_rect(s, b);
    EXPECT_EQ(r.x, 32);
    EXPECT_EQ(r.y, 16);
    EXPECT_EQ(r.width, 16);
    EXPECT_EQ(r.height, 16);

    // Small blocks use their own step; units inside a cell become sub positions.
    int32_t small = r3d_lightmap_alloc_cell(s, 2);
    // Row 4 is taken up to unit 11, so the 2-unit block starts at unit 12: cell 3, with no
    // remainder for sub_x.
    EXPECT_EQ(block(small).cell_y, 1);
    EXPECT_EQ(block(small).sub_x, 0);
    int32_t one = r3d_lightmap_alloc_cell(s, 1);
    EXPECT_EQ(block(one).width, 1);
    EXPECT_EQ(r3d_lightmap_block_rect(s, block(one)).width, 4);
    EXPECT_EQ(r3d_lightmap_alloc_cell(s, 3), -1);
    EXPECT_EQ(r3d_lightmap_alloc_cell(s, 0), -1);
}

TEST_F(LightmapTest, ChainMovesToNextSlotWhenFull) {
    r3d_lightmaps_reset(s, 0, 0, 0);
    for (int i = 0; i < 63; i++)
        EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 1);
    // The reserved corner leaves 8 * 8 - 1 = 63 cells, so the 64th request is the first to need
    // slot 2.
    EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 2);
    EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 2);
}

TEST_F(LightmapTest, UploadWritesAtlasRectAndKeepsCopy) {
    r3d_lightmaps_reset(s, 0, 0, 0);
    int32_t b = r3d_lightmap_alloc_cell4(s);  // cell (1, 0): pixels 16..31 x 0..15
    std::vector<uint8_t> rgb(16 * 16 * 3);
    for (size_t i = 0; i < 256; i++) {
        // Red carries the pixel index, so the corners show both placement and row order: pixel 255
        // must land at (31, 15) as FF. The texels at x 15 and 32 catch writes past either edge.
        rgb[i * 3] = (uint8_t)i;
        rgb[i * 3 + 1] = 7;
        rgb[i * 3 + 2] = 9;
    }
    r3d_lightmap_upload(b, s, rgb.data());
    EXPECT_EQ(texel(1, 16, 0), 0x000709u);
    EXPECT_EQ(texel(1, 31, 15), 0xFF0709u);
    EXPECT_EQ(texel(1, 15, 0), 0u);
    EXPECT_EQ(texel(1, 32, 0), 0u);
    const LightmapBlock &blk = block(b);
    ASSERT_EQ(blk.copy.size(), 256u * 4u);
    // Copies hold four bytes per pixel in the source's channel order, so pixel 5 starts at byte 20
    // with its red value.
    EXPECT_EQ(blk.copy[5 * 4], 5);
    EXPECT_EQ(blk.copy[5 * 4 + 2], 9);

    // 32-bit pixels: the fourth byte reaches the copy but not the texture.
    std::vector<uint8_t> px(256 * 4, 0);
    px[0] = 1, px[1] = 2, px[2] = 3, px[3] = 4;
    r3d_lightmap_upload32(b, s, px.data());
    EXPECT_EQ(texel(1, 16, 0), 0x010203u);
    EXPECT_EQ(block(b).copy[3], 4);

    r3d_lightmap_upload(999, s, rgb.data());  // no such block: nothing happens
    // Drops the pixel copies but keeps the records: block 0 and b still count.
    r3d_lightmap_blocks_free(s);
    EXPECT_TRUE(block(b).copy.empty());
    EXPECT_EQ(s->lightmap_blocks.count, 2);
}

TEST_F(LightmapTest, NoCopyWhenOptionVIsZero) {
    r3d_set_option(s, R3D_OPT_LIGHTMAP_COPY, 0);
    r3d_lightmaps_reset(s, 0, 0, 0);
    int32_t b = r3d_lightmap_alloc_cell4(s);
    std::vector<uint8_t> rgb(16 * 16 * 3, 0x40);
    r3d_lightmap_upload(b, s, rgb.data());
    EXPECT_TRUE(block(b).copy.empty());
    EXPECT_EQ(texel(1, 20, 4), 0x404040u);
}

TEST_F(LightmapTest, ColourResetLaysOutEightSolidSlots) {
    const float c1[3] = {1, 0, 0}, c2[3] = {0, 1, 0}, c3[3] = {0, 0, 1};
    r3d_set_option(s, R3D_OPT_ATLAS_MODE, 2);
    r3d_lightmaps_reset_colours(s, c1, c2, c3);
    const uint32_t colours[8] = {0xFF0000, 0x00FF00, 0xFFFFFF, 0x0000FF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    for (int slot = 0; slot < 8; slot++)
        EXPECT_EQ(texel(slot, 8, 8), colours[slot]) << slot;
    // Slots 0 to 7 are taken by the solid colours, so the lanes start at 8 and 9, and the reserved
    // corner sits on 8.
    EXPECT_EQ(s->atlas_lanes[0], 8);
    EXPECT_EQ(s->atlas_lanes[1], 9);
    EXPECT_EQ(block(0).slot, 8);
    EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 9);
    EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 8);
    // A single chain after the colour reset starts at the first atlas, slot 8.
    r3d_set_option(s, R3D_OPT_ATLAS_MODE, 1);
    r3d_lightmaps_reset_colours(s, c1, c2, c3);
    EXPECT_EQ(block(r3d_lightmap_alloc_cell4(s)).slot, 8);
}

TEST_F(LightmapTest, FreeAllReleasesSlotsGridsAndBlocks) {
    r3d_lightmaps_reset(s, 0, 0, 0);
    r3d_lightmap_alloc_cell4(s);
    r3d_lightmaps_free_all(s);
    EXPECT_EQ(s->lightmap_blocks.count, 0);
    EXPECT_EQ(s->lightmaps->table, nullptr);
    EXPECT_EQ(s->lightmaps->slots.count, 0);
    for (void *g : s->atlas_grids)
        ASSERT_EQ(g, nullptr);
    // A reset after a reset starts the block list again.
    r3d_lightmaps_reset(s, 0, 0, 0);
    r3d_lightmap_alloc_cell4(s);
    r3d_lightmaps_reset(s, 0, 0, 0);
    EXPECT_EQ(r3d_lightmap_alloc_cell4(s), 1);
}

TEST_F(LightmapTest, FindFreeCellTestsOnlyTopLeftUnit) {
    AtlasGrid grid{8, std::vector<uint8_t>(64, 0)};
    r3d_atlas_mark_cell(&grid, 0, 0, 2);
    EXPECT_EQ(r3d_atlas_find_free_cell(&grid, 2, 2), 2);
    // Units 0 and 1 are covered by the 2-unit mark, so a step of 1 also ends at 2.
    EXPECT_EQ(r3d_atlas_find_free_cell(&grid, 1, 1), 2);
    r3d_atlas_mark_cell(&grid, 7, 7, 4);  // clipped at the grid's edge
    r3d_atlas_mark_cell(&grid, 2, 0, 3);  // not a block size: nothing
    EXPECT_EQ(r3d_atlas_find_free_cell(&grid, 2, 2), 2);
    for (int row = 0; row < 8; row += 4)
        for (int col = 0; col < 8; col += 4)
            r3d_atlas_mark_cell(&grid, col, row, 4);
    EXPECT_EQ(r3d_atlas_find_free_cell(&grid, 4, 4), -1);
    EXPECT_EQ(r3d_atlas_find_free_cell(nullptr, 4, 4), -1);
}

} // namespace
