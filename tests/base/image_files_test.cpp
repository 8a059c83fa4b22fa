/*
 * Checks how draw_load_image_file picks a file for a given name, and what it leaves behind when it
 * fails. Each test writes 2 x 2 pictures into a temporary directory and gives each file its own
 * red value, so the first byte of the loaded pixels tells which file was taken. The loads also go
 * through the shared image_alpha, which the last test sets beforehand and checks afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/image_alpha.h"
#include "base/image_files.h"
#include "base/jpeg2000.h"
#include "base/png.h"
#include "support/test_files.h"

namespace {

// A 2 x 2 RGB picture whose first pixel carries `red`.
ImageBuffer small_picture(uint8_t red)
{
    ImageBuffer image;
    image.width = 2;
    image.height = 2;
    image.pixels = static_cast<uint8_t *>(std::calloc(16, 1));
    image.pixels[0] = red;
    // Bytes 3, 7, 11 and 15 are the alpha of the four pixels.
    for (int i = 3; i < 16; i += 4)
        image.pixels[i] = 255;
    return image;
}

void write_png(const std::string &path, uint8_t red)
{
    ImageBuffer image = small_picture(red);
    ASSERT_TRUE(png_write_rgb(path.c_str(), &image));
    std::free(image.pixels);
}

void write_j2k(const std::string &path, uint8_t red)
{
    ImageBuffer image = small_picture(red);
    size_t length = 0;
    uint8_t *code = j2kimg_encode(&image, 100, &length);
    ASSERT_NE(code, nullptr);
    test_write_file(path, std::vector<unsigned char>(code, code + length));
    std::free(code);
    std::free(image.pixels);
}

// Owns the loaded pixels, so a failed ASSERT that leaves a test early still frees them.
struct Loaded {
    bool ok = false;
    ImageBuffer image;
    ~Loaded() { std::free(image.pixels); }
};

void load(const std::string &path, Loaded *out, int flags = 0)
{
    out->ok = draw_load_image_file(path.c_str(), &out->image, flags);
}

} // namespace

TEST(DrawLoadImageFile, TriesPngThenJp2ThenJ2kAfterCuttingTheExtension)
{
    const std::string dir = test_temp_dir();
    write_png(dir + "/both.png", 10);
    write_j2k(dir + "/both.jp2", 20);
    write_j2k(dir + "/jp2only.jp2", 30);
    write_j2k(dir + "/j2konly.j2k", 40);

    struct Case {
        const char *name;
        // "jp2only.png" loses its extension, finds no jp2only.png and goes on to jp2only.jp2,
        // hence 30.
        uint8_t red;
    } cases[] = {{"both.tga", 10}, {"both", 10}, {"jp2only.png", 30}, {"j2konly.bmp", 40}};
    for (const Case &c : cases) {
        Loaded l;
        load(dir + "/" + c.name, &l);
        ASSERT_TRUE(l.ok) << c.name;
        EXPECT_EQ(l.image.width, 2) << c.name;
        EXPECT_EQ(l.image.pixels[0], c.red) << c.name;
    }
}

TEST(DrawLoadImageFile, LeavesTheImageAsItWasWhenNothingOpensOrTheOpenedFileIsBad)
{
    const std::string dir = test_temp_dir();
    // The .png opens, so it is the one taken, even though a good .jp2 exists.
    test_write_file(dir + "/broken.png", std::string("not a picture"));
    write_j2k(dir + "/broken.jp2", 50);
    const std::string names[] = {dir + "/missing", dir + "/broken"};
    for (const std::string &name : names) {
        ImageBuffer image;
        // A marker value: a failed load must not write even the size.
        image.width = 7;
        EXPECT_FALSE(draw_load_image_file(name.c_str(), &image, 0)) << name;
        EXPECT_EQ(image.width, 7) << name;
        EXPECT_EQ(image.pixels, nullptr) << name;
    }
}

TEST(DrawLoadImageFile, ALeadingDotIsNotAnExtensionAndTheDefaultAlphaIs255)
{
    const std::string dir = test_temp_dir();
    // The name has to be a bare ".hidden", with no directory before the dot.
    TestWorkingDir in_dir(dir);
    write_png(dir + "/.hidden.png", 60);
    // A leftover value that the load must replace with 255, both in the pixels and in the variable
    // itself.
    image_alpha = 40;
    Loaded l;
    load(".hidden", &l, 6); // mode 6 gives RGB pixels the readers' default alpha
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.image.pixels[0], 60);
    EXPECT_EQ(l.image.pixels[3], 255);
    EXPECT_EQ(image_alpha, 255);
}
