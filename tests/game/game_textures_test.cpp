// The game textures on a headless device: the computed pictures, the pictures
// made from files (read back from the slots' textures), the cloud height map,
// the placeholder for a missing file and the draws taken from the shared
// rand() sequence.
#include "tests/render/renderer_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/crt_rand.h"
#include "base/log.h"
#include "base/png.h"
#include "game/game_textures.h"
#include "render/texture_manager.h"
#include "scene/scene_record.h"
#include "support/test_files.h"
#include "world/particles.h"

namespace {

// An RGB file whose pixel (x, y) is colour(x, y).
template <typename Colour>
void write_rgb(const std::string &path, int w, int h, Colour colour)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            uint8_t *p = &pixels[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = c >> 16 & 0xFF;
            p[1] = c >> 8 & 0xFF;
            p[2] = c & 0xFF;
            p[3] = 255;
        }
    ImageBuffer image;
    image.pixels = pixels.data();
    image.width = w;
    image.height = h;
    ASSERT_TRUE(png_write_rgb(path.c_str(), &image)) << path;
}

uint32_t grey(int v) { return static_cast<uint32_t>(v) * 0x010101u; }

// Every picture the game reads, small, except data/gfx/phantom.png.
std::string data_folder()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    dir = test_shared_temp_dir();
    const std::string gfx = dir + "/data/gfx/", sky = dir + "/data/sky/";
    std::filesystem::create_directories(gfx);
    std::filesystem::create_directories(sky);
    for (const char *name : {"fog", "ghost", "moon", "parchemin1024", "parchemin256", "spirit", "arrow",
                             "thunder", "grass", "coquelicots", "phong", "panel"})
        write_rgb(gfx + name + ".png", 4, 4, [](int x, int y) { return grey(10 * x + 40 * y); });
    write_rgb(gfx + "sang.png", 9, 9, [](int, int) { return 0xFFFFFFu; });
    const int cloud_bytes[4] = {64, 65, 200, 0};
    write_rgb(gfx + "clouds.png", 4, 1, [&](int x, int) { return grey(cloud_bytes[x]); });
    write_rgb(gfx + "bubble.png", 2, 2, [](int, int) { return 0x326496u; });
    write_rgb(sky + "clouds.png", 100, 100, [](int x, int) { return grey(x); });
    write_rgb(sky + "clouds_sprite.png", 2, 2, [](int x, int y) { return grey(10 + 10 * x + 20 * y); });
    return dir;
}

void collect(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

class GameTexturesTest : public RendererTest {
  protected:
    std::vector<std::string> messages;

    void SetUp() override
    {
        RendererTest::SetUp();
        scene_record_construct();
        log_set_sink(collect, &messages);
    }
    void TearDown() override
    {
        log_set_sink(nullptr, nullptr);
        scene.renderer = nullptr;
        scene_record_destroy(&scene);
        RendererTest::TearDown();
    }

    void load()
    {
        TestWorkingDir in(data_folder());
        crt_srand(1);
        game_load_textures();
    }

    const TextureSlot *slot(int n) { return tex_slot_at(s->textures, n); }

    // Level 0 of a slot as 0xAARRGGBB words, top row first.
    std::vector<uint32_t> texels(int n)
    {
        std::vector<uint32_t> out;
        const TextureSlot *t = slot(n);
        if (!t || !t->texture || t->format != TEX_FORMAT_A8R8G8B8)
            return out;
        D3DLOCKED_RECT lr;
        if (FAILED(t->texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
            return out;
        for (int y = 0; y < t->height; ++y)
            for (int x = 0; x < t->width; ++x) {
                uint32_t v;
                std::memcpy(&v, static_cast<const uint8_t *>(lr.pBits) + y * lr.Pitch + x * 4, 4);
                out.push_back(v);
            }
        t->texture->UnlockRect(0);
        return out;
    }
    uint32_t texel(int n, int x, int y)
    {
        const std::vector<uint32_t> all = texels(n);
        const TextureSlot *t = slot(n);
        return all.empty() ? 0xDEADBEEF : all[static_cast<size_t>(y) * t->width + x];
    }

    static uint32_t fnv1a(const std::vector<uint32_t> &words)
    {
        uint32_t h = 2166136261u;
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) {
                h ^= (w >> (8 * i)) & 0xFF;
                h *= 16777619u;
            }
        return h;
    }
};

TEST_F(GameTexturesTest, ComputedPictures)
{
    load();
    ASSERT_EQ(slot(991)->width, 256);
    EXPECT_EQ(texels(991), texels(1022));

    // The faded sphere: black and opaque outside, (128, 128, 1) faded by 1 - r
    // inside; the disc black from 100 out, white at the centre.
    for (const auto &corner : {std::pair<int, int>{0, 0}, {255, 0}, {0, 255}, {255, 255}})
        EXPECT_EQ(texel(997, corner.first, corner.second), 0xFF000000u);
    EXPECT_EQ(texel(997, 128, 128), 0xFF808001u);
    EXPECT_EQ(texel(998, 128, 128), 0xFFFFFFFFu);
    for (const auto &p : {std::pair<int, int>{28, 128}, {128, 27}, {200, 200}, {0, 0}})
        EXPECT_EQ(texel(998, p.first, p.second), 0xFF000000u) << p.first << "," << p.second;
    // The plain sphere keeps the rim normal beyond 120.
    EXPECT_EQ(texel(999, 0, 128), texel(999, 8, 128));
    EXPECT_EQ(texel(999, 128, 128), 0xFF808001u);

    EXPECT_EQ(slot(1023)->width, 32);
    EXPECT_EQ(texel(1023, 5, 5), 0xFFFFFFFFu);
    EXPECT_EQ(texel(2047, 31, 31), 0xFF000000u);
    EXPECT_EQ(texel(2046, 0, 0), 0xFF808080u);

    // The random pictures are the same on every run.
    EXPECT_EQ(fnv1a(texels(991)), 3320892682u);
    EXPECT_EQ(fnv1a(texels(995)), 527344605u);
    EXPECT_EQ(fnv1a(texels(1016)), 2924929694u);
}

TEST_F(GameTexturesTest, DrawsExactlyTheGlowRainAndStarValues)
{
    load();
    CrtRandom fresh;
    for (int i = 0; i < 256 * 256 + 3 * 1000 + 3 * 1500; ++i)
        crt_rand_next(&fresh);
    EXPECT_EQ(crt_rand(), crt_rand_next(&fresh));
}

TEST_F(GameTexturesTest, PicturesFromFiles)
{
    load();
    // Cloud shadows: byte 0 of 64 is transparent black, 65 becomes 8; the
    // 4 x 1 file is sampled with clamped coordinates.
    EXPECT_EQ(texel(1017, 0, 0), 0x00000000u);
    EXPECT_EQ(texel(1017, 1, 0), 0xFF080808u);
    EXPECT_EQ(texel(1017, 2, 0), 0xFF191919u);
    EXPECT_EQ(texel(1017, 2, 200), 0xFF191919u);
    EXPECT_EQ(texel(1017, 255, 0), 0x00000000u);
    // The clouds at their own size with alpha from byte 0.
    ASSERT_EQ(slot(2001)->width, 4);
    EXPECT_EQ(texel(2001, 1, 0), 0x41414141u);
    // The cloud sprite: every byte from byte 0, stretched over 256 x 256.
    EXPECT_EQ(texel(990, 0, 0), 0x0A0A0A0Au);
    EXPECT_EQ(texel(990, 255, 255), 0x28282828u);
    // A 100 x 100 height map picture: rows and columns past 99 repeat the last.
    EXPECT_EQ(cloud_height_map[50], 50);
    EXPECT_EQ(cloud_height_map[255], 99);
    EXPECT_EQ(cloud_height_map[255 * 256 + 7], 7);
    // The blood splash fades out from the middle; its slot is the world particles' texture.
    EXPECT_EQ(texel(1021, 0, 0) >> 24, 0u);
    EXPECT_GT(texel(1021, 4, 4) >> 24, 150u);
    EXPECT_EQ(texel(1021, 4, 4) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(particle_global.texture_key, 1021);
    // The bubble's RGB pixels take the alpha parameter 128.
    EXPECT_EQ(texel(992, 1, 1), 0x80326496u);
    EXPECT_EQ(texel(988, 1, 2), 0xFF5A5A5Au);
    // The scene draws with this renderer, in the game's plant mode, with the
    // phong picture as its reflection.
    EXPECT_EQ(scene.renderer, s);
    EXPECT_EQ(scene.plant_mode, 1);
    EXPECT_EQ(scene.lit_state[1], -1);
    EXPECT_EQ(scene.reflection_texture, 1102);
}

TEST_F(GameTexturesTest, AMissingPictureGetsAGreyPlaceholderAndAMessage)
{
    load();
    ASSERT_NE(slot(993), nullptr);
    EXPECT_EQ(slot(993)->width, 32);
    EXPECT_EQ(texel(993, 31, 0), 0xFF808080u);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("data/gfx/phantom.png"), std::string::npos) << messages[0];
}

TEST_F(GameTexturesTest, TheLargestTextureOptionLimitsTheComputedPictures)
{
    r3d_set_option(s, "D", 64);
    load();
    EXPECT_EQ(slot(996)->width, 64);
    EXPECT_EQ(slot(1016)->height, 64);
    EXPECT_EQ(slot(1023)->width, 32);
}

} // namespace
