// The interface pictures: the title, the loading bar, the game's effect
// textures under data/gfx and data/sky, the loading pictures of the levels and
// the splash and menu backgrounds (JPEG 2000). All painted here, procedurally.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/jpeg2000.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_painting.h"
#include "tools/sample_data/sample_tree.h"

namespace {

constexpr float kPi = 3.14159265f;

const PaintColour kClear = {0.0f, 0.0f, 0.0f, 0.0f};
const PaintColour kBlack = {0.0f, 0.0f, 0.0f, 1.0f};

// Radius 0..1 of pixel (x, y) from the centre of a size x size picture.
float radius_at(int x, int y, int size) {
    const float dx = (x + 0.5f) / size * 2.0f - 1.0f, dy = (y + 0.5f) / size * 2.0f - 1.0f;
    return std::sqrt(dx * dx + dy * dy);
}

// A round picture: colour everywhere, alpha from the shape (1 - r)^falloff
// roughened by noise.
PaintCanvas round_puff(int size, const PaintColour &colour, float falloff, float roughness, uint32_t seed) {
    PaintCanvas c = paint_canvas(size, size, kClear);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const float r = radius_at(x, y, size);
            const float n = paint_fractal_noise((float)x / size, (float)y / size, 4, 4, seed, true);
            const float shape = r < 1.0f ? std::pow(1.0f - r, falloff) : 0.0f;
            float *p = paint_pixel(&c, x, y);
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
            p[3] = std::min(1.0f, shape * (1.0f - roughness + roughness * 2.0f * n));
        }
    return c;
}

// ---------------------------------------------------------------------------
// Title, menu and loading

void write_title(SampleOutput *out) {
    // The splash's title: lettering on transparency, drawn over the splash.
    PaintCanvas splash = paint_canvas(256, 256, kClear);
    paint_lettering(&splash, "BRIMHOLT", 128, 125, 44, true, paint_rgb(255, 214, 120), paint_rgb(150, 60, 10, 220));
    paint_lettering(&splash, "a tale of the yard and the hall", 128, 152, 14, true, paint_rgb(240, 236, 220),
                    paint_rgb(20, 20, 40, 200));
    paint_write_png(out, "data/gfx/title.png", splash, true);

    // The menu's title: an opaque banner in the top right corner.
    PaintCanvas menu = paint_canvas(256, 256, kBlack);
    paint_vertical_gradient(&menu, paint_rgb(18, 16, 48), paint_rgb(70, 24, 60));
    paint_glow(&menu, 128, 115, 130, paint_rgb(255, 150, 60), 2.2f);
    paint_lettering(&menu, "BRIMHOLT", 128, 135, 48, true, paint_rgb(255, 222, 130), paint_rgb(120, 40, 0, 230));
    paint_lettering(&menu, "Brimholt engine - VEM", 128, 166, 15, true, paint_rgb(230, 230, 245),
                    paint_rgb(10, 10, 30, 220));
    paint_vignette(&menu, 0.8f);
    paint_write_png(out, "data/gfx/title_nl.png", menu, false);
}

void write_progress(SampleOutput *out) {
    // Tiled along the loading bar: a rounded golden band, seamless sideways.
    PaintCanvas bar = paint_canvas(64, 32, kBlack);
    for (int y = 0; y < 32; y++) {
        const float v = (y + 0.5f) / 32.0f * 2.0f - 1.0f;
        const float light = std::sqrt(std::max(0.0f, 1.0f - v * v));
        for (int x = 0; x < 64; x++) {
            const float shimmer = 0.1f * std::sin((float)x / 64.0f * 2.0f * kPi);
            const PaintColour c = paint_mix(paint_rgb(90, 40, 0), paint_rgb(255, 230, 140), std::min(1.0f, light + shimmer));
            paint_blend(&bar, x, y, c, 1.0f);
        }
    }
    paint_write_png(out, "data/gfx/progress.png", bar, false);
}

void write_loading_picture(SampleOutput *out, const char *path, const PaintColour &sky_top,
                           const PaintColour &sky_bottom, bool hall, bool later, uint32_t seed) {
    // Dark enough for the white level name and comments drawn over it; the
    // game stretches it to the screen.
    const int w = 320, h = 240;
    PaintCanvas c = paint_canvas(w, h, kBlack);
    paint_vertical_gradient(&c, sky_top, sky_bottom);
    // The moon stands in the top right corner, clear of the band where the
    // loading screen writes the level's comments (from 25 pixels to three
    // quarters of the screen across, a sixth to two fifths of it down; the
    // game shows the middle 0.78 of the picture's width).
    if (!hall) {
        paint_glow(&c, 266, 36, 34, paint_rgb(200, 210, 255), 3.0f);
        paint_disc(&c, 266, 36, 13, paint_rgb(235, 235, 220));
    }
    // A skyline of walls and towers, or the hall's arches.
    for (int x = 0; x < w; x++) {
        const float n = paint_fractal_noise((float)x / w, 0.5f, 6, 3, seed, true);
        float top = hall ? 150.0f - 60.0f * std::fabs(std::sin((float)x / w * 3.0f * kPi)) : 165.0f - 30.0f * n;
        if (!hall && (x / 20) % 5 == 2) top -= 35.0f;
        for (int y = (int)top; y < h; y++) paint_blend(&c, x, y, paint_rgb(12, 10, 18), 1.0f);
    }
    // Windows or torches: warm glows, more of them on the second picture.
    const int lights = later ? 9 : 5;
    for (int k = 0; k < lights; k++) {
        const float x = 20.0f + 280.0f * paint_value_noise((float)k * 1.7f, 3.0f, seed + 5u, 0);
        const float y = 180.0f + 40.0f * paint_value_noise((float)k * 2.3f, 7.0f, seed + 9u, 0);
        paint_glow(&c, x, y, 20, paint_rgb(255, 150, 50), 2.5f);
        paint_disc(&c, x, y, 1.5f, paint_rgb(255, 230, 160));
    }
    paint_vignette(&c, 0.7f);
    paint_write_png(out, path, c, false);
}

// ---------------------------------------------------------------------------
// Splash and menu backgrounds (JPEG 2000)

void put_u32be(std::vector<uint8_t> *b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b->push_back((uint8_t)(v >> s));
}

void put_box_type(std::vector<uint8_t> *b, const char *type) {
    b->insert(b->end(), type, type + 4);
}

// A JP2 file around the engine's code stream: signature, file type, header
// (image size, 3 components of 8 bits, sRGB) and the code stream box.
std::vector<uint8_t> jp2_file(const uint8_t *stream, size_t length, int width, int height) {
    std::vector<uint8_t> b;
    put_u32be(&b, 12);
    put_box_type(&b, "jP  ");
    put_u32be(&b, 0x0D0A870A);
    put_u32be(&b, 20);
    put_box_type(&b, "ftyp");
    put_box_type(&b, "jp2 ");
    put_u32be(&b, 0);
    put_box_type(&b, "jp2 ");
    put_u32be(&b, 8 + 22 + 15);
    put_box_type(&b, "jp2h");
    put_u32be(&b, 22);
    put_box_type(&b, "ihdr");
    put_u32be(&b, (uint32_t)height);
    put_u32be(&b, (uint32_t)width);
    b.push_back(0);
    b.push_back(3);   // components
    b.push_back(7);   // 8 bits, unsigned
    b.push_back(7);   // wavelet coding
    b.push_back(0);   // colour space known
    b.push_back(0);   // no intellectual property box
    put_u32be(&b, 15);
    put_box_type(&b, "colr");
    b.push_back(1);   // enumerated colour space
    b.push_back(0);
    b.push_back(0);
    put_u32be(&b, 16);  // sRGB
    put_u32be(&b, (uint32_t)(8 + length));
    put_box_type(&b, "jp2c");
    b.insert(b.end(), stream, stream + length);
    return b;
}

void write_jp2(SampleOutput *out, const char *relative, const PaintCanvas &canvas) {
    std::vector<uint8_t> bytes;
    ImageBuffer image = paint_image(canvas, &bytes);
    image.has_alpha = 0;  // three components
    size_t length = 0;
    uint8_t *stream = j2kimg_encode(&image, 20, &length);
    if (!stream) {
        fprintf(stderr, "make_sample_data: cannot encode %s\n", relative);
        out->ok = false;
        return;
    }
    sample_write_bytes(out, relative, jp2_file(stream, length, canvas.width, canvas.height));
    free(stream);
}

void write_backgrounds(SampleOutput *out) {
    // Splash: a misty dawn with the engine's name low in the picture; the
    // title is drawn over its top left corner.
    PaintCanvas splash = paint_canvas(640, 480, kBlack);
    paint_vertical_gradient(&splash, paint_rgb(30, 40, 90), paint_rgb(230, 140, 90));
    paint_glow(&splash, 420, 330, 300, paint_rgb(255, 200, 120), 2.0f);
    for (int y = 300; y < 480; y++)
        for (int x = 0; x < 640; x++) {
            const float mist = paint_fractal_noise((float)x / 640.0f, (float)y / 480.0f, 5, 4, 101u, true);
            paint_blend(&splash, x, y, paint_rgb(220, 200, 210), 0.6f * mist * (float)(y - 300) / 180.0f);
        }
    paint_lettering(&splash, "VEM engine", 320, 440, 30, true, paint_rgb(255, 250, 235), paint_rgb(60, 30, 10, 200));
    write_jp2(out, "data/images/splash.jp2", splash);

    // Menu: a night sky with a faint starfield, dark under the menu lines.
    PaintCanvas menu = paint_canvas(640, 480, kBlack);
    paint_vertical_gradient(&menu, paint_rgb(6, 8, 30), paint_rgb(40, 20, 50));
    SampleRandom random(77);
    for (int k = 0; k < 160; k++) {
        const float x = random.range(0, 640), y = random.range(0, 300), b = random.range(0.3f, 1.0f);
        paint_add(&menu, (int)x, (int)y, paint_rgb(255, 255, 235), b);
    }
    paint_glow(&menu, 120, 90, 160, paint_rgb(120, 140, 255), 3.0f);
    for (int x = 0; x < 640; x++) {
        const float n = paint_fractal_noise((float)x / 640.0f, 0.25f, 5, 4, 202u, true);
        for (int y = (int)(400.0f - 70.0f * n); y < 480; y++) paint_blend(&menu, x, y, paint_rgb(5, 5, 12), 1.0f);
    }
    write_jp2(out, "data/images/menu.jp2", menu);
}

// ---------------------------------------------------------------------------
// The game's effect textures

void write_glows(SampleOutput *out) {
    paint_write_png(out, "data/gfx/fog.png", round_puff(256, paint_rgb(200, 205, 215), 1.2f, 0.6f, 11u), true);
    paint_write_png(out, "data/gfx/ghost.png", round_puff(128, paint_rgb(170, 200, 255), 1.8f, 0.3f, 12u), true);
    paint_write_png(out, "data/gfx/spirit.png", round_puff(128, paint_rgb(180, 255, 240), 2.5f, 0.1f, 13u), true);

    // Blood: dark red blotches; the game softens its edges further.
    PaintCanvas blood = paint_canvas(128, 128, paint_rgb(120, 0, 0, 0));
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const float n = paint_fractal_noise((float)x / 128, (float)y / 128, 3, 4, 14u, true);
            const float a = std::min(1.0f, std::max(0.0f, (n - 0.35f) * 4.0f) * (1.2f - radius_at(x, y, 128)));
            float *p = paint_pixel(&blood, x, y);
            p[0] = 0.35f + 0.3f * n;
            p[3] = std::max(0.0f, a);
        }
    paint_write_png(out, "data/gfx/sang.png", blood, true);

    // A ghostly figure: a hooded glow with two eyes.
    PaintCanvas phantom = paint_canvas(128, 256, kClear);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 128; x++) {
            const float u = (x + 0.5f) / 64.0f - 1.0f, v = (y + 0.5f) / 256.0f;
            const float width = 0.35f + 0.55f * v, head = std::sqrt(u * u + (v - 0.18f) * (v - 0.18f) * 12.0f);
            const float body = std::max(0.0f, 1.0f - std::fabs(u) / width) * (1.0f - v) * (v > 0.15f ? 1.0f : 0.0f);
            const float a = std::min(1.0f, body * 1.5f + std::max(0.0f, 1.0f - head / 0.45f));
            float *p = paint_pixel(&phantom, x, y);
            p[0] = 0.75f;
            p[1] = 0.85f;
            p[2] = 1.0f;
            p[3] = a * 0.9f;
        }
    paint_disc(&phantom, 50, 44, 5, paint_rgb(10, 20, 40));
    paint_disc(&phantom, 78, 44, 5, paint_rgb(10, 20, 40));
    paint_write_png(out, "data/gfx/phantom.png", phantom, true);

    // The phong highlight: a grey spot.
    PaintCanvas phong = paint_canvas(256, 256, kBlack);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const float r = std::min(1.0f, radius_at(x, y, 256));
            const float v = std::pow(1.0f - r, 3.0f);
            float *p = paint_pixel(&phong, x, y);
            p[0] = p[1] = p[2] = v;
        }
    paint_write_png(out, "data/gfx/phong.png", phong, false);
}

void write_moon_and_bubble(SampleOutput *out) {
    PaintCanvas moon = paint_canvas(256, 256, kClear);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const float r = radius_at(x, y, 256) / 0.9f;
            if (r >= 1.0f) continue;
            const float n = paint_fractal_noise((float)x / 256, (float)y / 256, 4, 5, 21u, true);
            const float shade = 0.75f + 0.25f * std::sqrt(1.0f - r * r);
            const PaintColour c = paint_mix(paint_rgb(150, 150, 140), paint_rgb(250, 248, 230), n);
            paint_blend(&moon, x, y, paint_rgb((int)(c.r * shade * 255), (int)(c.g * shade * 255), (int)(c.b * shade * 255)),
                        std::min(1.0f, (1.0f - r) * 40.0f));
        }
    paint_glow(&moon, 128, 128, 128, paint_rgb(40, 40, 50, 60), 2.0f);
    paint_write_png(out, "data/gfx/moon.png", moon, true);

    // The bubble is read as RGB and given a fixed alpha by the game: a dark
    // sphere with a bright rim and a highlight.
    PaintCanvas bubble = paint_canvas(128, 128, kBlack);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            const float r = radius_at(x, y, 128) / 0.92f;
            if (r >= 1.0f) continue;
            const float rim = std::pow(r, 6.0f);
            paint_blend(&bubble, x, y, paint_rgb((int)(60 + 160 * rim), (int)(120 + 130 * rim), 255),
                        std::min(1.0f, (1.0f - r) * 30.0f) * (0.3f + 0.7f * rim));
        }
    paint_glow(&bubble, 44, 40, 22, paint_rgb(255, 255, 255), 1.5f);
    paint_write_png(out, "data/gfx/bubble.png", bubble, false);
}

void write_parchments(SampleOutput *out) {
    PaintCanvas large = paint_canvas(1024, 1024, kBlack);
    paint_parchment(&large, 31u);
    paint_write_png(out, "data/gfx/parchemin1024.png", large, false);
    PaintCanvas small = paint_canvas(256, 256, kBlack);
    paint_parchment(&small, 32u);
    paint_write_png(out, "data/gfx/parchemin256.png", small, false);
}

// Clouds: tiling grey noise whose byte 0 covers the whole range, so the
// game's cut-offs (above 64, above 120) each keep a part of it.
PaintCanvas cloud_noise(uint32_t seed, float contrast) {
    PaintCanvas c = paint_canvas(256, 256, kBlack);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const float n = paint_fractal_noise((float)x / 256, (float)y / 256, 4, 6, seed, true);
            const float v = std::min(1.0f, std::max(0.0f, 0.5f + (n - 0.5f) * contrast));
            float *p = paint_pixel(&c, x, y);
            p[0] = p[1] = p[2] = v;
        }
    return c;
}

void write_clouds(SampleOutput *out) {
    paint_write_png(out, "data/gfx/clouds.png", cloud_noise(41u, 2.6f), false);
    paint_write_png(out, "data/sky/clouds.png", cloud_noise(42u, 2.0f), false);
    // The cloud sprite: grey = alpha, a soft puff.
    PaintCanvas sprite = paint_canvas(256, 256, kBlack);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const float r = radius_at(x, y, 256);
            const float n = paint_fractal_noise((float)x / 256, (float)y / 256, 4, 5, 43u, true);
            const float v = std::max(0.0f, std::min(1.0f, (1.0f - r) * (0.6f + 0.9f * n)));
            float *p = paint_pixel(&sprite, x, y);
            p[0] = p[1] = p[2] = v;
        }
    paint_write_png(out, "data/sky/clouds_sprite.png", sprite, false);
}

void write_arrow_and_thunder(SampleOutput *out) {
    // An arrow pointing up, golden with a dark outline.
    PaintCanvas arrow = paint_canvas(128, 128, kClear);
    const PaintColour outline = paint_rgb(40, 20, 0), gold = paint_rgb(255, 200, 60);
    for (int pass = 0; pass < 2; pass++) {
        const float grow = pass == 0 ? 6.0f : 0.0f;
        const PaintColour c = pass == 0 ? outline : gold;
        paint_line(&arrow, 64, 118, 64, 40, 18 + grow, c);
        for (int y = 10; y < 60; y++) {
            const float half = (float)(y - 10) * 0.9f + grow * 0.5f;
            for (int x = (int)(64 - half); x <= (int)(64 + half); x++) paint_blend(&arrow, x, y, c, 1.0f);
        }
    }
    paint_write_png(out, "data/gfx/arrow.png", arrow, true);

    // Lightning: a white-blue core along the width, glowing out.
    PaintCanvas thunder = paint_canvas(256, 64, kClear);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 256; x++) {
            const float d = std::fabs((y + 0.5f) / 32.0f - 1.0f);
            const float core = std::max(0.0f, 1.0f - d * 6.0f), glow = std::pow(std::max(0.0f, 1.0f - d), 3.0f);
            float *p = paint_pixel(&thunder, x, y);
            p[0] = std::min(1.0f, 0.6f * glow + core);
            p[1] = std::min(1.0f, 0.7f * glow + core);
            p[2] = 1.0f;
            p[3] = std::min(1.0f, glow + core);
        }
    paint_write_png(out, "data/gfx/thunder.png", thunder, true);
}

void write_plants(SampleOutput *out) {
    SampleRandom random(51);
    PaintCanvas grass = paint_canvas(256, 256, paint_rgb(40, 110, 30, 0));
    for (int k = 0; k < 90; k++) {
        const float x = random.range(8, 248), lean = random.range(-30, 30), height = random.range(120, 250);
        const PaintColour c = paint_mix(paint_rgb(40, 100, 25), paint_rgb(140, 200, 70), random.unit());
        paint_line(&grass, x, 255, x + lean, 255 - height, random.range(2.0f, 5.0f), c);
    }
    paint_write_png(out, "data/gfx/grass.png", grass, true);

    // Poppies: green stems with red heads and dark hearts.
    PaintCanvas poppies = paint_canvas(256, 256, paint_rgb(40, 110, 30, 0));
    for (int k = 0; k < 7; k++) {
        const float x = 20.0f + 36.0f * (float)k + random.range(-6, 6), top = random.range(40, 140);
        paint_line(&poppies, x, 255, x + random.range(-10, 10), top, 3.0f, paint_rgb(60, 130, 40));
        paint_disc(&poppies, x, top, random.range(12, 18), paint_rgb(220, 30, 20));
        paint_disc(&poppies, x, top, 4, paint_rgb(30, 10, 10));
    }
    paint_write_png(out, "data/gfx/coquelicots.png", poppies, true);
}

void write_panel(SampleOutput *out) {
    // The HUD panel: dark glass with a golden frame.
    PaintCanvas panel = paint_canvas(256, 128, paint_rgb(20, 20, 40, 190));
    paint_vertical_gradient(&panel, paint_rgb(40, 40, 80, 200), paint_rgb(10, 10, 25, 200));
    const PaintColour frame = paint_rgb(230, 180, 70);
    paint_line(&panel, 3, 3, 252, 3, 4, frame);
    paint_line(&panel, 3, 124, 252, 124, 4, frame);
    paint_line(&panel, 3, 3, 3, 124, 4, frame);
    paint_line(&panel, 252, 3, 252, 124, 4, frame);
    for (float cx : {10.0f, 245.0f})
        for (float cy : {10.0f, 117.0f}) paint_disc(&panel, cx, cy, 6, paint_rgb(255, 220, 120));
    paint_write_png(out, "data/gfx/panel.png", panel, true);
}

}  // namespace

void sample_write_pictures(SampleOutput *out) {
    write_title(out);
    write_progress(out);
    write_glows(out);
    write_moon_and_bubble(out);
    write_parchments(out);
    write_clouds(out);
    write_arrow_and_thunder(out);
    write_plants(out);
    write_panel(out);
    write_loading_picture(out, kSampleLoadingPictures[0][0], paint_rgb(20, 30, 70), paint_rgb(160, 80, 60), false,
                          false, 61u);
    write_loading_picture(out, kSampleLoadingPictures[0][1], paint_rgb(10, 15, 45), paint_rgb(110, 50, 60), false,
                          true, 62u);
    write_loading_picture(out, kSampleLoadingPictures[1][0], paint_rgb(30, 20, 15), paint_rgb(90, 50, 25), true,
                          false, 63u);
    write_loading_picture(out, kSampleLoadingPictures[1][1], paint_rgb(40, 25, 15), paint_rgb(130, 70, 30), true,
                          true, 64u);
    write_backgrounds(out);
}
