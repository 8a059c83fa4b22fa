// Texture slots without a device: the swap file round trip and its failures,
// the highlight pixels, the releases and the alpha channel.
#include "scene/scene_textures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "base/log.h"
#include "scene/scene_record.h"
#include "support/log_capture.h"
#include "support/test_files.h"

namespace {

// Byte i is (i * 7 + seed * 13) mod 256, so seed 5 starts 65, 72, 79. Seeds that differ by less
// than 256 give different bytes, which exposes pixels read back into the wrong slot. The buffer
// comes from malloc, and whoever takes it must free it.
uint8_t *pattern(size_t n, int seed) {
    uint8_t *p = static_cast<uint8_t *>(malloc(n));
    for (size_t i = 0; i < n; i++) p[i] = uint8_t(i * 7 + size_t(seed) * 13);
    return p;
}

class SceneTexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = scene_record_construct();
        dir = test_temp_dir();
        snprintf(s->swap_path, sizeof s->swap_path, "%s/raw_data.dump", dir.c_str());
        // Option 10 turns swapping on; under option 11 scene_texture_swap returns 0 and does
        // nothing.
        scene_set_option(s, 10);
    }
    // Tests may leave pixels in the slots, but meshes they put in the record are theirs to
    // destroy, since only textures are cleared here.
    void TearDown() override {
        for (TextureImage &image : s->textures) scene_texture_slot_clear(&image);
    }
    // Image slot i of w x h pixels and a height map of hw x hh.
    void fill(int32_t i, int32_t w, int32_t h, int32_t hw, int32_t hh) {
        // The old pixel pointer is overwritten, not freed, so fill a slot only while it holds no
        // pixels.
        TextureImage &image = s->textures[i];
        image.used = 1;
        image.width = w;
        image.height = h;
        image.pixels = pattern(size_t(w) * size_t(h) * 4, i);
        // The height map of image i lies 256 slots further on, and its seed is i + 500: image 127
        // pairs with slot 383 and seed 627. With hw 0 the slot is unused and its pixels are null.
        TextureImage &heights = s->textures[i + SCENE_HEIGHT_MAP_BASE];
        heights.used = hw > 0;
        heights.width = hw;
        heights.height = hh;
        heights.pixels = hw > 0 ? pattern(size_t(hw) * size_t(hh), i + 500) : nullptr;
    }
    // The byte count comes from the slot's own width and height, so a wrong size has to be checked
    // separately. Null pixels count as different. Images take 4 bytes per pixel, height maps 1.
    bool same_pixels(int32_t slot, int seed, size_t bytes_per_pixel) {
        const TextureImage &image = s->textures[slot];
        uint8_t *expected = pattern(size_t(image.width) * size_t(image.height) * bytes_per_pixel, seed);
        bool same = image.pixels &&
                    memcmp(image.pixels, expected, size_t(image.width) * size_t(image.height) * bytes_per_pixel) == 0;
        free(expected);
        return same;
    }
    SceneRecord *s = nullptr;
    std::string dir;
};

TEST_F(SceneTexturesTest, SwapRoundTripGivesBackEveryPixel) {
    fill(0, 4, 2, 4, 2);
    fill(5, 3, 3, 0, 0);
    // 127 is the last image slot. Its 2 x 2 height map differs in size from the 1 x 7 image, so
    // each needs its own stored dimensions.
    fill(127, 1, 7, 2, 2);
    // The first argument is the direction: 0 writes the pixels out, 1 reads them back. swap_state
    // follows it, 0 while the pixels are in the file and 1 while they are in memory.
    ASSERT_EQ(scene_texture_swap(0, s), 0);
    EXPECT_EQ(s->swap_state, 0);
    EXPECT_TRUE(test_read_file(s->swap_path).size() > 0);
    for (int32_t i : {0, 5, 127}) {
        EXPECT_EQ(s->textures[i].pixels, nullptr);
        EXPECT_EQ(s->textures[i + 256].pixels, nullptr);
    }
    // Swapping out again while the pixels are in the file changes nothing.
    EXPECT_EQ(scene_texture_swap(0, s), 0);
    ASSERT_EQ(scene_texture_swap(1, s), 0);
    EXPECT_EQ(s->swap_state, 1);
    EXPECT_EQ(test_read_file(s->swap_path), "");
    struct stat st;
    // An empty file would also read as "", so stat is what proves that the file was removed.
    EXPECT_NE(stat(s->swap_path, &st), 0);
    EXPECT_TRUE(same_pixels(0, 0, 4));
    EXPECT_TRUE(same_pixels(256, 500, 1));
    EXPECT_TRUE(same_pixels(5, 5, 4));
    EXPECT_EQ(s->textures[5 + 256].pixels, nullptr);
    EXPECT_EQ(s->textures[5 + 256].width, 0);
    EXPECT_TRUE(same_pixels(127, 127, 4));
    EXPECT_TRUE(same_pixels(383, 627, 1));
    EXPECT_EQ(s->textures[127].height, 7);
    EXPECT_EQ(s->textures[383].width, 2);
}

TEST_F(SceneTexturesTest, SwapModeOffOrNoPathTouchesNothing) {
    fill(3, 2, 2, 0, 0);
    uint8_t *pixels = s->textures[3].pixels;
    scene_set_option(s, 11);
    EXPECT_EQ(scene_texture_swap(0, s), 0);
    EXPECT_EQ(scene_texture_swap(1, s), 0);
    EXPECT_EQ(s->textures[3].pixels, pixels);
    EXPECT_EQ(s->swap_state, 1);
    EXPECT_EQ(test_read_file(s->swap_path), "");
    scene_set_option(s, 10);
    s->swap_path[0] = '\0';
    // With swapping on, an empty path is a failure (-1), unlike the switched-off mode above, which
    // returns 0. Both leave the pixels alone.
    EXPECT_EQ(scene_texture_swap(0, s), -1);
    EXPECT_EQ(s->textures[3].pixels, pixels);
}

TEST_F(SceneTexturesTest, UnwritablePathKeepsThePixels) {
    fill(1, 2, 2, 2, 2);
    uint8_t *pixels = s->textures[1].pixels;
    snprintf(s->swap_path, sizeof s->swap_path, "%s/missing/folder/raw_data.dump", dir.c_str());
    EXPECT_EQ(scene_texture_swap(0, s), -1);
    EXPECT_EQ(s->textures[1].pixels, pixels);
    EXPECT_NE(s->textures[257].pixels, nullptr);
    EXPECT_EQ(s->swap_state, 1);
}

// Every load tries the swap file again: a folder that cannot take it is named
// once, not at every load. The pixels stay in memory meanwhile, and reading
// back then keeps them: a file at the path is one an earlier run left.
TEST_F(SceneTexturesTest, AnUnwritableFolderIsToldOnceAndItsPixelsKept) {
    TestLogCapture log;
    fill(1, 2, 2, 2, 2);
    uint8_t *pixels = s->textures[1].pixels;
    const std::string writable = s->swap_path;
    // The test does not create this folder, so the file cannot be opened for writing.
    snprintf(s->swap_path, sizeof s->swap_path, "%s/read-only/raw_data.dump", dir.c_str());
    for (int load = 0; load < 3; load++) {
        EXPECT_EQ(scene_texture_swap(0, s), -1);
        // swap_state is still 1 after the failed write, so reading back has nothing to do and
        // succeeds without opening a file.
        EXPECT_EQ(scene_texture_swap(1, s), 0);  // the bump maps' read back
        EXPECT_EQ(s->textures[1].pixels, pixels);
        EXPECT_EQ(s->swap_state, 1);
    }
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("read-only/raw_data.dump"), std::string::npos) << log.lines[0];

    // A file left at the path by an earlier run is not read over them.
    snprintf(s->swap_path, sizeof s->swap_path, "%s", writable.c_str());
    fill(2, 1, 1, 0, 0);
    ASSERT_EQ(scene_texture_swap(0, s), 0);
    // The copy has to be taken before the read back, which removes the file.
    const std::string stale = test_read_file(s->swap_path);
    ASSERT_EQ(scene_texture_swap(1, s), 0);
    test_write_file(s->swap_path, stale);
    free(s->textures[2].pixels);
    // Seed 9 replaces the seed 2 that the stale file holds, so the first byte is 117 instead of 26
    // and reading the file by mistake would show.
    s->textures[2].pixels = pattern(4, 9);
    EXPECT_EQ(scene_texture_swap(1, s), 0);
    EXPECT_TRUE(same_pixels(2, 9, 4));
    EXPECT_EQ(test_read_file(s->swap_path), stale);

    // Once a swap out has worked, a later failure is told again.
    snprintf(s->swap_path, sizeof s->swap_path, "%s/read-only/raw_data.dump", dir.c_str());
    EXPECT_EQ(scene_texture_swap(0, s), -1);
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(SceneTexturesTest, MissingOrDamagedFileIsRefusedAndKept) {
    fill(2, 4, 4, 4, 4);
    ASSERT_EQ(scene_texture_swap(0, s), 0);
    std::string whole = test_read_file(s->swap_path);
    // Slot number 4, image width and height 8, pixels 4 * 4 * 4 = 64, height map dimensions 8, its
    // pixels 16: 100 bytes in all. The damaged copies below rely on these offsets.
    ASSERT_EQ(whole.size(), 4u + 8 + 64 + 8 + 16);
    struct Case {
        const char *name;
        std::string bytes;
    };
    std::string wrong_slot = whole;
    wrong_slot[0] = 3;
    std::string huge = whole;
    // Byte 4 is the first byte of the width. Even 127 * 4 * 4 = 2032 pixel bytes would exceed the
    // 100-byte file.
    huge[4] = '\x7f';
    // Cutting at 40 leaves 12 header bytes and 28 of the 64 pixel bytes. Dropping only the last
    // byte leaves the image whole and the height map one byte short.
    const Case cases[] = {
        {"truncated in the pixels", whole.substr(0, 40)},
        {"truncated in the height map", whole.substr(0, whole.size() - 1)},
        {"empty", ""},
        {"other slot", wrong_slot},
        {"width beyond the file", huge},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test_write_file(s->swap_path, c.bytes);
        EXPECT_EQ(scene_texture_swap(1, s), -1);
        EXPECT_EQ(test_read_file(s->swap_path), c.bytes);  // kept
        // State 0 still means swapped out, so the next case, and finally the intact file, are
        // really read.
        EXPECT_EQ(s->swap_state, 0);
        // A refused read may already have filled a slot, so both are emptied to start each case as
        // a swap out leaves them.
        free(s->textures[2].pixels);
        s->textures[2].pixels = nullptr;
        free(s->textures[258].pixels);
        s->textures[258].pixels = nullptr;
    }
    remove(s->swap_path);
    EXPECT_EQ(scene_texture_swap(1, s), -1);
    // The intact file still reads back.
    test_write_file(s->swap_path, whole);
    EXPECT_EQ(scene_texture_swap(1, s), 0);
    EXPECT_TRUE(same_pixels(2, 2, 4));
}

TEST_F(SceneTexturesTest, HighlightKeepsFullBytesAndAlpha) {
    const uint8_t pixels[8] = {255, 254, 0, 77, 1, 255, 255, 255};
    uint8_t *h = scene_highlight_pixels(pixels, 2, 1);
    ASSERT_NE(h, nullptr);
    // Each colour byte stays only if it is 255 and otherwise becomes 0, so 254 and 1 both drop to
    // 0. Alpha is copied as it is, here 77.
    const uint8_t expected[8] = {255, 0, 0, 77, 0, 255, 255, 255};
    EXPECT_EQ(memcmp(h, expected, 8), 0);
    free(h);
}

// The slot keeps the very pointer it is given, so the test frees neither buffer: the second upload
// frees the first, and TearDown clears the second.
TEST_F(SceneTexturesTest, UploadWithoutDeviceTakesThePixelsOver) {
    uint8_t *first = pattern(16, 1);
    uint8_t *second = pattern(64, 2);
    scene_upload_texture_pair(s, 9, first, 2, 2);
    scene_upload_texture_pair(s, 9, second, 4, 4);  // frees the first
    EXPECT_EQ(s->textures[9].pixels, second);
    EXPECT_EQ(s->textures[9].used, 1);
    EXPECT_EQ(s->textures[9].width, 4);
}

// The slot stays marked as used while its pixels go to the swap file, which is what lets the later
// swap in restore them. The PNG data is dropped, not swapped.
TEST_F(SceneTexturesTest, ReleaseTexturesKeepsUsedAndSwapsOut) {
    fill(4, 2, 2, 2, 2);
    s->textures[4].png_data = pattern(10, 3);
    s->textures[4].png_size = 10;
    s->first_count = 1;
    s->first_set[0] = mesh_new();
    strcpy(s->first_set[0]->name, "POOL UNDERWATER");
    s->first_split[0] = mesh_new();
    scene_release_textures(s);
    EXPECT_EQ(s->textures[4].used, 1);
    EXPECT_EQ(s->textures[4].png_data, nullptr);
    EXPECT_EQ(s->textures[4].pixels, nullptr);
    EXPECT_EQ(s->swap_state, 0);
    EXPECT_EQ(s->first_set[0]->class_id, 1);
    EXPECT_EQ(s->first_split[0], nullptr);
    EXPECT_EQ(scene_texture_swap(1, s), 0);
    EXPECT_TRUE(same_pixels(4, 4, 4));
    // first_set survives the release, unlike first_split, so the test destroys its mesh itself.
    mesh_destroy(s->first_set[0]);
    s->first_set[0] = nullptr;
    s->first_count = 0;
}

// Unlike the release of all textures, this clears the used flag too, for the image slot and for
// its height map at 6 + 256 = 262.
TEST_F(SceneTexturesTest, ReleaseSlotFreesBothSlots) {
    fill(6, 2, 2, 2, 2);
    s->textures[6].j2k_data = pattern(5, 1);
    scene_release_texture_slot(s, 6);
    EXPECT_EQ(s->textures[6].used, 0);
    EXPECT_EQ(s->textures[6].pixels, nullptr);
    EXPECT_EQ(s->textures[6].j2k_data, nullptr);
    EXPECT_EQ(s->textures[262].used, 0);
    EXPECT_EQ(s->textures[262].pixels, nullptr);
}

TEST_F(SceneTexturesTest, AlphaChannelAndLookup) {
    const uint8_t pixels[8] = {1, 2, 3, 40, 5, 6, 7, 80};
    int32_t w = 0, h = 0;
    // The width goes in before the pixels and the height after them. The result holds every fourth
    // byte, here 40 and 80, and belongs to the caller.
    uint8_t *alpha = texture_alpha_channel(&w, &h, 1, pixels, 2);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(alpha[0], 40);
    EXPECT_EQ(alpha[1], 80);
    free(alpha);
    EXPECT_EQ(scene_texture_lookup(s, 127), &s->textures[127]);
    // Only image slots 0 to 127 can be looked up; height map slots exist in the record but are not
    // reachable this way.
    EXPECT_EQ(scene_texture_lookup(s, 128), nullptr);
    EXPECT_EQ(scene_texture_lookup(s, -1), nullptr);
    EXPECT_EQ(scene_texture_lookup(s, 2047), nullptr);
}

}  // namespace
