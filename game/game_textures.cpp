/*
 * Fills the renderer's fixed texture slots with the game's pictures and keeps a CPU copy of the
 * cloud heights. Each maker builds a Picture, read from a file or computed pixel by pixel, and
 * hands it to upload, which creates the texture in a slot of the global renderer_state. Failed
 * reads yield a grey Picture, so the makers need no error path. The glow, rain and star makers
 * share one random sequence, so their order decides their pixels. Loading also empties the global
 * scene and ties it to the renderer.
 */
#include "game/game_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/crt_rand.h"
#include "base/image_buffer.h"
#include "base/image_files.h"
#include "base/log.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/particles.h"

// Stays all zero until read_cloud_height_map fills it; it is kept in memory and not uploaded by
// this code.
uint8_t cloud_height_map[CLOUD_MAP_SIZE * CLOUD_MAP_SIZE];

namespace {

// Cannot be changed alone: the centre 128, the sphere radius 128 and the random coordinates modulo
// 256 below are all written for this size, and make_stars writes without a bounds check.
constexpr int kSide = 256;          // computed pictures
constexpr int kPlainSide = 32;      // plain colours and the placeholder
constexpr int kBubbleAlpha = 128;   // alpha of the bubble's RGB pixels
constexpr int kModeParameterAlpha = 6;

// A picture in 4 bytes per pixel that owns its pixels.
struct Picture {
    std::vector<uint8_t> rgba;
    int32_t width = 0;
    int32_t height = 0;

    // No bounds check: x and y must lie inside the picture. Row y starts at y * width pixels, so
    // (3, 2) in a picture 256 wide is byte (512 + 3) * 4 = 2060.
    uint8_t *at(int32_t x, int32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // Coordinates held to the picture, so a small one is never read past its end.
    const uint8_t *clamped(int32_t x, int32_t y) const
    {
        // Past the edge the last column or row repeats: x = 255 in a picture 200 wide reads column
        // 199. The picture must hold at least one pixel, which read_picture ensures.
        x = std::min(std::max(x, 0), width - 1);
        y = std::min(std::max(y, 0), height - 1);
        return &rgba[(static_cast<size_t>(y) * width + x) * 4];
    }
};

// Every byte is 0, alpha included, so pixels that a maker skips stay fully transparent black;
// make_rain, make_stars and make_cloud_shadow rely on this.
Picture blank(int32_t side)
{
    Picture p;
    p.width = p.height = side;
    p.rgba.assign(static_cast<size_t>(side) * side * 4, 0);
    return p;
}

Picture plain(int32_t side, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    Picture p = blank(side);
    for (size_t i = 0; i < p.rgba.size(); i += 4) {
        p.rgba[i] = r;
        p.rgba[i + 1] = g;
        p.rgba[i + 2] = b;
        p.rgba[i + 3] = a;
    }
    return p;
}

// Reads a picture by its base name; grey images become (v, v, v, 255).
Picture read_picture(const char *path, int mode = 0, uint8_t alpha = 255)
{
    ImageBuffer image;
    // An empty or missing picture counts as a failure too, so callers get at least one pixel and
    // may divide by the size or clamp to it.
    if (!draw_load_image_file_alpha(path, &image, mode, alpha) || !image.pixels || image.width <= 0 ||
        image.height <= 0) {
        std::free(image.pixels);
        log_message("game", "cannot read the picture %s: a grey placeholder stands in", path);
        return plain(kPlainSide, 128, 128, 128, 255);
    }
    Picture p;
    p.width = image.width;
    p.height = image.height;
    const size_t count = static_cast<size_t>(image.width) * image.height;
    // Grey images hold one byte per pixel and are widened here; the others are taken as four bytes
    // per pixel and copied whole. Either way the Picture has its own copy, so the loader's buffer
    // can be freed below.
    if (image.grey) {
        p.rgba.resize(count * 4);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t v = image.pixels[i];
            p.rgba[i * 4] = p.rgba[i * 4 + 1] = p.rgba[i * 4 + 2] = v;
            p.rgba[i * 4 + 3] = 255;
        }
    } else {
        p.rgba.assign(image.pixels, image.pixels + count * 4);
    }
    std::free(image.pixels);
    return p;
}

// The renderer holds the size to its largest texture option.
void upload(int32_t slot, const Picture &p)
{
    r3d_create_texture_sized(TEX_ALPHA, &renderer_state, slot, p.width, p.height, p.rgba.data(), p.width,
                             p.height);
}

void load_file(int32_t slot, const char *path) { upload(slot, read_picture(path)); }

// r = distance from the centre (128, 128) over 128, at most 1.
float radius_of(int32_t x, int32_t y)
{
    // (192, 128) gives 64 / 128 = 0.5; the corner (0, 0) gives about 1.41 and is held to 1, so 1 -
    // r never goes negative in the glows.
    const float dx = static_cast<float>(x - 128), dy = static_cast<float>(y - 128);
    return std::min(1.0f, std::sqrt(dx * dx + dy * dy) / 128.0f);
}

// The casts keep only the low byte, so 256 would wrap to 0: callers must pass values from 0 to
// 255.
void set_grey(uint8_t *px, int32_t colour, int32_t alpha)
{
    px[0] = px[1] = px[2] = static_cast<uint8_t>(colour);
    px[3] = static_cast<uint8_t>(alpha);
}

// Blood splash: the alpha fades to 0 on an ellipse a third of the size out.
void make_blood()
{
    Picture p = read_picture("data/gfx/sang.png");
    // Centre and radii follow the file's own size. In a picture 256 wide, a pixel 43 columns from
    // the centre on the middle row has a = 0.504 and fade = 0.496, so alpha 255 becomes 126.
    const float cx = p.width * 0.5f, cy = p.height * 0.5f;
    const float sx = p.width / 3.0f, sy = p.height / 3.0f;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t x = 0; x < p.width; ++x) {
            const float a = (x - cx) / sx, b = (y - cy) / sy;
            const float fade = std::min(1.0f, std::max(0.0f, 1.0f - std::sqrt(a * a + b * b)));
            uint8_t *px = p.at(x, y);
            px[3] = static_cast<uint8_t>(static_cast<int32_t>(px[3] * fade));
        }
    upload(TEX_SLOT_BLOOD, p);
    particle_global.texture_key = TEX_SLOT_BLOOD;
}

// The scene draws with this renderer from now on, starting empty, and builds
// the face patches of every level in the plant mode of the game.
void prepare_scene()
{
    // The renderer is set before the calls that take the scene, and the lightmap textures are
    // recreated last, on the emptied scene.
    scene.plant_mode = 1;
    scene.renderer = &renderer_state;
    scene_file_release_contents(&scene);
    scene.lit_state[0] = scene.lit_state[1] = -1;
    lightmap_recreate_textures(&scene);
}

void make_clouds_with_alpha()
{
    Picture p = read_picture("data/gfx/clouds.png");
    // Red becomes the alpha, so dark sky turns transparent and bright cloud opaque; a grey file
    // would otherwise arrive with alpha 255 everywhere.
    for (size_t i = 0; i < p.rgba.size(); i += 4)
        p.rgba[i + 3] = p.rgba[i];
    upload(TEX_SLOT_CLOUDS, p);
}

void make_noisy_glow()
{
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // One random draw for each pixel, even where the radius makes the result 0: skipping
            // any would shift the sequence that make_rain and make_stars continue. At radius 0.5
            // with a draw of 5, k = 105 * 0.5 / 110 = 0.477, giving colour 121 and alpha 58.
            const float k = (100 + crt_rand() % 10) * (1.0f - radius_of(x, y)) / 110.0f;
            set_grey(p.at(x, y), static_cast<int32_t>(255.0f * k), static_cast<int32_t>(255.0f * k * k));
        }
    upload(TEX_SLOT_GLOW, p);
    upload(TEX_SLOT_GLOW_NOISY, p);
}

void make_sharp_glow()
{
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            // The factor 2.5 saturates the core: v stays at 1 up to a radius of about 0.167, or 21
            // pixels. At radius 0.5 it is 2.5 / 32 = 0.078, giving colour 19 and alpha 1.
            const float v = std::min(1.0f, 2.5f * std::pow(1.0f - radius_of(x, y), 5.0f));
            set_grey(p.at(x, y), static_cast<int32_t>(255.0f * v), static_cast<int32_t>(255.0f * v * v));
        }
    upload(TEX_SLOT_GLOW_SHARP, p);
}

// The unit normal of the sphere of radius 128 above the centred point (u, v);
// false outside the sphere.
bool sphere_normal(float u, float v, float n[3])
{
    // h is the squared height of the sphere above the point, so length comes out at 128 apart from
    // rounding. The rim itself (h = 0) still counts as inside. On false, n is left untouched.
    const float h = 16384.0f - u * u - v * v;
    if (h < 0.0f)
        return false;
    const float w = std::sqrt(h);
    const float length = std::sqrt(u * u + v * v + w * w);
    if (length <= 0.0f)
        return false;
    n[0] = u / length;
    n[1] = v / length;
    n[2] = w / length;
    return true;
}

// Normal map of a sphere, faded to black at the rim; black (alpha 255) outside.
void make_faded_sphere()
{
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            uint8_t *px = p.at(x, y);
            float n[3];
            // Black is written first because pixels outside the sphere leave through the continue
            // below.
            px[0] = px[1] = px[2] = 0;
            px[3] = 255;
            if (!sphere_normal(static_cast<float>(128 - x), static_cast<float>(128 - y), n))
                continue;
            const float fade = 1.0f - radius_of(x, y);
            // 128 - 127 * n maps 1 to 1 and -1 to 255, so the byte never leaves its range. At (64,
            // 128) n[0] is 0.5 and fade is 0.5: red is 64.5 * 0.5, stored as 32, and green is 64.
            for (int i = 0; i < 3; ++i)
                px[i] = static_cast<uint8_t>(static_cast<int32_t>((128.0f - 127.0f * n[i]) * fade));
        }
    upload(TEX_SLOT_SPHERE_FADED, p);
}

// A bright disc that falls off to black at 100 from the centre.
void make_disc()
{
    Picture p = blank(kSide);
    const float half_pi = 1.57079632679f;
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const float dx = static_cast<float>(x - 128), dy = static_cast<float>(y - 128);
            // t falls from 1 at the centre to 0 at distance 100. At distance 50, t * t = 0.25 and
            // the sine of a quarter of half pi is 0.383, giving grey 97; the alpha stays 255
            // throughout.
            const float t = std::min(1.0f, std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) * 0.01f));
            set_grey(p.at(x, y), static_cast<int32_t>(255.0f * std::sin(half_pi * t * t)), 255);
        }
    upload(TEX_SLOT_DISC, p);
}

// The sphere normal without fading; beyond 120 from the centre the normal of
// the point at 120 in the same direction.
void make_sphere()
{
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            float u = static_cast<float>(128 - x), v = static_cast<float>(128 - y);
            const float d = std::sqrt(u * u + v * v);
            // Pulling the point back to 120 keeps it inside the radius of 128, so sphere_normal
            // succeeds for every pixel. At (0, 128), u goes from 128 to 120, n[0] is 0.9375 and
            // red is 8.
            if (d > 120.0f) {
                u *= 120.0f / d;
                v *= 120.0f / d;
            }
            float n[3] = {0.0f, 0.0f, 1.0f};
            sphere_normal(u, v, n);
            uint8_t *px = p.at(x, y);
            for (int i = 0; i < 3; ++i)
                px[i] = static_cast<uint8_t>(static_cast<int32_t>(128.0f - 127.0f * n[i]));
            px[3] = 255;
        }
    upload(TEX_SLOT_SPHERE, p);
}

// A larger picture is cropped to its top left corner, a smaller one repeats its edges, and an
// unreadable one gives a flat height of 128.
void read_cloud_height_map()
{
    const Picture p = read_picture("data/sky/clouds.png");
    for (int32_t y = 0; y < CLOUD_MAP_SIZE; ++y)
        for (int32_t x = 0; x < CLOUD_MAP_SIZE; ++x)
            cloud_height_map[y * CLOUD_MAP_SIZE + x] = p.clamped(x, y)[0];
}

void make_cloud_sprite()
{
    const Picture source = read_picture("data/sky/clouds_sprite.png");
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            std::memset(p.at(x, y), source.clamped(x, y)[0], 4);
    // All four channels carry the same byte, so the alpha equals the brightness and black parts
    // are transparent.
    upload(TEX_SLOT_CLOUD_SPRITE, p);
}

void make_bubble()
{
    upload(TEX_SLOT_BUBBLE,
           read_picture("data/gfx/bubble.png", kModeParameterAlpha, kBubbleAlpha));
}

// Slanted rain streaks of 13 pixels on black.
void make_rain()
{
    Picture p = blank(kSide);
    for (int i = 0; i < 1000; ++i) {
        // Three separate statements fix the order of the draws; inside one expression the compiler
        // could choose it.
        const int32_t x0 = crt_rand() % 256;
        const int32_t y0 = crt_rand() % 256;
        const int32_t v = crt_rand() % 256;
        for (int32_t step = 0; step <= 12; ++step) {
            // Each streak goes 12 rows down and 6 columns left: from x0 = 10 it ends at x = 4.
            // Parts beyond the edge are dropped, not wrapped around. Later streaks overwrite
            // earlier ones, and v goes into the alpha as well.
            const int32_t x = static_cast<int32_t>(x0 - 0.5f * step), y = y0 + step;
            if (x >= 0 && x < kSide && y >= 0 && y < kSide)
                std::memset(p.at(x, y), v, 4);
        }
    }
    upload(TEX_SLOT_RAIN, p);
}

// Scattered grey points on black.
void make_stars()
{
    Picture p = blank(kSide);
    for (int i = 0; i < 1500; ++i) {
        const int32_t x = crt_rand() % 256;
        const int32_t y = crt_rand() % 256;
        // Grey runs from 100 to 249, so no star is too dark to see; points that coincide keep the
        // last value.
        const int32_t v = 100 + crt_rand() % 150;
        set_grey(p.at(x, y), v, 255);
    }
    upload(TEX_SLOT_STARS, p);
}

// Cloud shadows: bright cloud pixels become dim opaque grey, the rest vanish.
void make_cloud_shadow()
{
    const Picture source = read_picture("data/gfx/clouds.png");
    Picture p = blank(kSide);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x) {
            const int32_t c = source.clamped(x, y)[0];
            // 65 becomes 8 and 255 becomes 31, while 64 and below keep the transparent black of
            // blank.
            if (c > 64)
                set_grey(p.at(x, y), c / 8, 255);
        }
    upload(TEX_SLOT_CLOUD_SHADOW, p);
}

} // namespace

void game_load_textures()
{
    load_file(TEX_SLOT_FOG, "data/gfx/fog.png");
    load_file(TEX_SLOT_GHOST, "data/gfx/ghost.png");
    make_blood();
    prepare_scene();
    upload(TEX_SLOT_WHITE, plain(kPlainSide, 255, 255, 255, 255));
    load_file(TEX_SLOT_MOON, "data/gfx/moon.png");
    load_file(TEX_SLOT_PARCHMENT_LARGE, "data/gfx/parchemin1024.png");
    load_file(TEX_SLOT_PARCHMENT_SMALL, "data/gfx/parchemin256.png");
    load_file(TEX_SLOT_SPIRIT, "data/gfx/spirit.png");
    make_clouds_with_alpha();
    load_file(TEX_SLOT_ARROW, "data/gfx/arrow.png");
    upload(TEX_SLOT_BLACK, plain(kPlainSide, 0, 0, 0, 255));
    upload(TEX_SLOT_GREY, plain(kPlainSide, 128, 128, 128, 255));
    make_noisy_glow();
    make_sharp_glow();
    make_faded_sphere();
    make_disc();
    make_sphere();
    read_cloud_height_map();
    make_cloud_sprite();
    load_file(TEX_SLOT_THUNDER, "data/gfx/thunder.png");
    load_file(TEX_SLOT_GRASS, "data/gfx/grass.png");
    load_file(TEX_SLOT_POPPIES, "data/gfx/coquelicots.png");
    load_file(TEX_SLOT_PHONG, "data/gfx/phong.png");
    // Set after prepare_scene, which releases the scene's contents earlier in this sequence.
    scene.reflection_texture = TEX_SLOT_PHONG;
    make_bubble();
    make_rain();
    load_file(TEX_SLOT_PANEL, "data/gfx/panel.png");
    make_stars();
    make_cloud_shadow();
    load_file(TEX_SLOT_PHANTOM, "data/gfx/phantom.png");
}

void game_release_textures()
{
    TextureManager *t = renderer_state.textures;
    if (!t)
        return;
    // These ranges run over slot numbers, both ends included: a slot numbered between the two is
    // released too, so renumbering the slots changes what is freed here.
    for (int32_t n = TEX_SLOT_MOON; n <= TEX_SLOT_DISC; n++)
        tex_release_slot(t, n);
    for (int32_t n : {TEX_SLOT_STARS, TEX_SLOT_CLOUD_SHADOW, TEX_SLOT_BLOOD})
        tex_release_slot(t, n);
    for (int32_t n = TEX_SLOT_GRASS; n <= TEX_SLOT_PHONG; n++)
        tex_release_slot(t, n);
    tex_release_slot(t, TEX_SLOT_SPIRIT);
    tex_release_slot(t, TEX_SLOT_GREY);
}
