/*
 * Paints pictures in floating point and hands them over as 8-bit images. A caller makes a canvas,
 * lays paint on it in order, since later calls cover or brighten what earlier ones left, and ends
 * with paint_write_png. Shapes work out a strength per pixel and pass it to paint_blend or
 * paint_add, which drop pixels outside the canvas, while full-canvas fills write through the
 * unchecked paint_pixel. Lettering goes through a separate mask that can be blurred before colour
 * is painted through it. Nothing is kept between calls: noise depends on the caller's seed, and
 * the font is opened anew each time.
 */
#include "tools/sample_data/sample_painting.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/sample_data/sample_names.h"

namespace {

float clamp01(float v) {
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

// The slope is zero at 0 and 1, so neighbouring noise cells join without a crease.
float smooth(float t) {
    return t * t * (3.0f - 2.0f * t);
}

// A lattice value 0..1 from the cell and the seed (an integer hash).
float lattice(int x, int y, uint32_t seed) {
    // Unsigned arithmetic wraps, so negative cells hash as predictably as positive ones. The low
    // 24 bits fit a float exactly, and dividing by their largest value keeps the result within
    // 0..1.
    uint32_t h = (uint32_t)x * 0x8da6b343u ^ (uint32_t)y * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (float)(h & 0xffffff) / 16777215.0f;
}

// The % operator keeps the sign of v, so negative cells need a period added: -1 with period 4
// becomes 3. Period 0 leaves the cell unwrapped.
int wrap(int v, int period) {
    if (period <= 0) return v;
    v %= period;
    return v < 0 ? v + period : v;
}

// The font face at a pixel size, opened for one piece of lettering.
struct FontFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // A constructor cannot return a result, so a null face is the sign of failure; test it before
    // use.
    explicit FontFace(int size) {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            return;
        }
        if (FT_New_Face(library, kSampleSystemFont, 0, &face) != 0 || FT_Set_Pixel_Sizes(face, 0, (FT_UInt)size) != 0) {
            fprintf(stderr, "make_sample_data: cannot open the font %s\n", kSampleSystemFont);
            // The face may be open with only the size refused. It is closed here and nulled so
            // that the destructor does not close it again.
            if (face) FT_Done_Face(face);
            face = nullptr;
        }
    }
    ~FontFace() {
        // The face belongs to the library, so it has to go first.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    // A copy would release the same handles twice.
    FontFace(const FontFace &) = delete;
    FontFace &operator=(const FontFace &) = delete;
};

// The pen's kerning between two glyphs, in 26.6 units.
long kerning(FT_Face face, FT_UInt previous, FT_UInt glyph) {
    FT_Vector kern;
    // Index 0 stands for the start of the text or a character the font lacks, so there is no pair
    // to kern.
    if (!previous || !glyph || !FT_HAS_KERNING(face) ||
        FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern) != 0)
        return 0;
    return kern.x;
}

// Pen advance of the whole text in pixels, kerning included.
int text_advance(FT_Face face, const std::string &text) {
    long pen = 0;
    FT_UInt previous = 0;
    // Each byte is one character code, and unsigned char keeps codes from 128 up from turning
    // negative. Kerning and advances are summed as in paint_text_mask, so centring there relies on
    // the two loops staying alike.
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        pen += kerning(face, previous, glyph);
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) pen += face->glyph->advance.x;
        previous = glyph;
    }
    // 64 units make a pixel and the shift rounds down: 130 units give 2.
    return (int)(pen >> 6);
}

void box_blur_rows(std::vector<float> &v, int width, int height, int radius, bool columns) {
    const int length = columns ? height : width;
    const int lines = columns ? width : height;
    std::vector<float> line((size_t)length);
    for (int l = 0; l < lines; l++) {
        auto at = [&](int i) -> float & {
            return columns ? v[(size_t)i * width + l] : v[(size_t)l * width + i];
        };
        // Results overwrite the line while the window still needs the old values, hence the copy.
        for (int i = 0; i < length; i++) line[(size_t)i] = at(i);
        float sum = 0.0f;
        for (int i = -radius; i <= radius; i++) sum += line[(size_t)std::clamp(i, 0, length - 1)];
        for (int i = 0; i < length; i++) {
            at(i) = sum / (float)(2 * radius + 1);
            sum += line[(size_t)std::min(i + radius + 1, length - 1)] - line[(size_t)std::max(i - radius, 0)];
        }
    }
}

}  // namespace

PaintColour paint_rgb(int r, int g, int b, int a) {
    return PaintColour{(float)r / 255.0f, (float)g / 255.0f, (float)b / 255.0f, (float)a / 255.0f};
}

// t is not limited here: values outside 0..1 run past the two colours, so callers clamp where that
// matters.
PaintColour paint_mix(const PaintColour &from, const PaintColour &to, float t) {
    return PaintColour{from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
                       from.a + (to.a - from.a) * t};
}

PaintCanvas paint_canvas(int width, int height, const PaintColour &fill) {
    PaintCanvas canvas;
    canvas.width = width;
    canvas.height = height;
    canvas.rgba.resize((size_t)width * height * 4);
    for (size_t i = 0; i < canvas.rgba.size(); i += 4) {
        canvas.rgba[i] = fill.r;
        canvas.rgba[i + 1] = fill.g;
        canvas.rgba[i + 2] = fill.b;
        canvas.rgba[i + 3] = fill.a;
    }
    return canvas;
}

PaintMask paint_mask(int width, int height) {
    PaintMask mask;
    mask.width = width;
    mask.height = height;
    mask.value.assign((size_t)width * height, 0.0f);
    return mask;
}

// No bounds check: x and y must lie on the canvas. The pointer is good only until rgba is resized.
float *paint_pixel(PaintCanvas *canvas, int x, int y) {
    return &canvas->rgba[((size_t)y * canvas->width + x) * 4];
}

void paint_blend(PaintCanvas *canvas, int x, int y, const PaintColour &colour, float coverage) {
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return;
    const float a = clamp01(coverage * colour.a);
    float *p = paint_pixel(canvas, x, y);
    // The old colour counts in full even where the pixel is transparent, so the fill colour of a
    // clear canvas tints soft edges.
    p[0] += (colour.r - p[0]) * a;
    p[1] += (colour.g - p[1]) * a;
    p[2] += (colour.b - p[2]) * a;
    // Paint covers a share of what is still open: two coats of 0.5 give 0.5, then 0.75.
    p[3] = p[3] + a * (1.0f - p[3]);
}

void paint_add(PaintCanvas *canvas, int x, int y, const PaintColour &colour, float amount) {
    if (x < 0 || y < 0 || x >= canvas->width || y >= canvas->height) return;
    float *p = paint_pixel(canvas, x, y);
    p[0] = std::min(1.0f, p[0] + colour.r * amount);
    p[1] = std::min(1.0f, p[1] + colour.g * amount);
    p[2] = std::min(1.0f, p[2] + colour.b * amount);
    p[3] = std::min(1.0f, p[3] + colour.a * amount);
}

void paint_vertical_gradient(PaintCanvas *canvas, const PaintColour &top, const PaintColour &bottom) {
    for (int y = 0; y < canvas->height; y++) {
        // Dividing by height - 1 puts the exact bottom colour on the last row; a single row takes
        // the top colour.
        const PaintColour c = paint_mix(top, bottom, canvas->height > 1 ? (float)y / (float)(canvas->height - 1) : 0.0f);
        for (int x = 0; x < canvas->width; x++) {
            float *p = paint_pixel(canvas, x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
}

void paint_glow(PaintCanvas *canvas, float cx, float cy, float radius, const PaintColour &colour, float falloff) {
    const int x0 = std::max(0, (int)std::floor(cx - radius)), x1 = std::min(canvas->width - 1, (int)std::ceil(cx + radius));
    const int y0 = std::max(0, (int)std::floor(cy - radius)), y1 = std::min(canvas->height - 1, (int)std::ceil(cy + radius));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
            // The test keeps the base of the power above zero and also skips the division when the
            // radius is 0. With falloff 2, half the radius gives a strength of 0.25.
            if (d < radius) paint_add(canvas, x, y, colour, std::pow(1.0f - d / radius, falloff));
        }
}

void paint_disc(PaintCanvas *canvas, float cx, float cy, float radius, const PaintColour &colour) {
    const int x0 = std::max(0, (int)std::floor(cx - radius - 1)), x1 = std::min(canvas->width - 1, (int)std::ceil(cx + radius + 1));
    const int y0 = std::max(0, (int)std::floor(cy - radius - 1)), y1 = std::min(canvas->height - 1, (int)std::ceil(cy + radius + 1));
    for (int y = y0; y <= y1; y++)
        for (int x = x0; x <= x1; x++) {
            const float d = std::sqrt((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy));
            // Distances run from pixel centres. For radius 5 the coverage is 1 at 4.5, 0.5 at 5
            // and 0 at 5.5, which is why the box above is a pixel wider than the disc.
            paint_blend(canvas, x, y, colour, clamp01(radius + 0.5f - d));
        }
}

void paint_line(PaintCanvas *canvas, float x0, float y0, float x1, float y1, float width, const PaintColour &colour) {
    const float half = width * 0.5f;
    const float dx = x1 - x0, dy = y1 - y0;
    // The floor avoids 0 / 0 when both ends coincide; the line then becomes a dot.
    const float length2 = std::max(1e-6f, dx * dx + dy * dy);
    const int left = std::max(0, (int)std::floor(std::min(x0, x1) - half - 1));
    const int right = std::min(canvas->width - 1, (int)std::ceil(std::max(x0, x1) + half + 1));
    const int top = std::max(0, (int)std::floor(std::min(y0, y1) - half - 1));
    const int bottom = std::min(canvas->height - 1, (int)std::ceil(std::max(y0, y1) + half + 1));
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) {
            const float px = x + 0.5f - x0, py = y + 0.5f - y0;
            // t is the nearest point along the segment, 0 at the start and 1 at the end. Clamping
            // it measures distance from the end points beyond them, which rounds the ends.
            const float t = std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f);
            const float ex = px - t * dx, ey = py - t * dy;
            paint_blend(canvas, x, y, colour, clamp01(half + 0.5f - std::sqrt(ex * ex + ey * ey)));
        }
}

void paint_vignette(PaintCanvas *canvas, float amount) {
    for (int y = 0; y < canvas->height; y++)
        for (int x = 0; x < canvas->width; x++) {
            const float u = 2.0f * x / (float)canvas->width - 1.0f, v = 2.0f * y / (float)canvas->height - 1.0f;
            // With amount 0.8 the centre keeps its full colour, the middle of an edge about 0.6
            // and a corner about 0.2. Alpha stays as it was.
            const float k = 1.0f - amount * clamp01(0.5f * (u * u + v * v));
            float *p = paint_pixel(canvas, x, y);
            for (int c = 0; c < 3; c++) p[c] *= k;
        }
}

float paint_value_noise(float x, float y, uint32_t seed, int period) {
    const int ix = (int)std::floor(x), iy = (int)std::floor(y);
    const float fx = smooth(x - (float)ix), fy = smooth(y - (float)iy);
    // Each corner is wrapped on its own, so the last cell blends into the first: with period 4, x
    // = 3.5 lies between cells 3 and 0.
    const int x0 = wrap(ix, period), x1 = wrap(ix + 1, period), y0 = wrap(iy, period), y1 = wrap(iy + 1, period);
    const float top = lattice(x0, y0, seed) + (lattice(x1, y0, seed) - lattice(x0, y0, seed)) * fx;
    const float bottom = lattice(x0, y1, seed) + (lattice(x1, y1, seed) - lattice(x0, y1, seed)) * fx;
    return top + (bottom - top) * fy;
}

float paint_fractal_noise(float u, float v, int cells, int octaves, uint32_t seed, bool tile) {
    float sum = 0.0f, weight = 1.0f, total = 0.0f;
    int c = cells;
    for (int o = 0; o < octaves; o++, c *= 2, weight *= 0.5f) {
        // The period equals the cells across the picture at this octave, so u = 1 meets u = 0. The
        // seed shift gives each octave its own lattice.
        sum += weight * paint_value_noise(u * (float)c, v * (float)c, seed + (uint32_t)o * 7919u, tile ? c : 0);
        total += weight;
    }
    // Dividing by the summed weights, 1.75 for three octaves, keeps the result in 0..1. At least
    // one octave is needed.
    return sum / total;
}

void paint_noise(PaintCanvas *canvas, const PaintColour &low, const PaintColour &high, int cells, int octaves,
                 uint32_t seed) {
    for (int y = 0; y < canvas->height; y++)
        for (int x = 0; x < canvas->width; x++) {
            const float n = paint_fractal_noise((float)x / canvas->width, (float)y / canvas->height, cells, octaves, seed, true);
            const PaintColour c = paint_mix(low, high, n);
            float *p = paint_pixel(canvas, x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
}

void paint_parchment(PaintCanvas *canvas, uint32_t seed) {
    const PaintColour dark = paint_rgb(176, 138, 88), light = paint_rgb(242, 222, 178), stain = paint_rgb(120, 82, 44);
    for (int y = 0; y < canvas->height; y++)
        for (int x = 0; x < canvas->width; x++) {
            const float u = (float)x / canvas->width, v = (float)y / canvas->height;
            const float base = paint_fractal_noise(u, v, 4, 5, seed, true);
            // Fibres: fine noise stretched along the rows.
            const float fibre = paint_value_noise(u * 8.0f, v * 160.0f, seed + 11u, 0);
            const float stains = paint_fractal_noise(u, v, 3, 3, seed + 23u, true);
            PaintColour c = paint_mix(dark, light, clamp01(0.25f + 0.9f * base - 0.12f * fibre));
            // Only noise above 0.62 stains, and the final half keeps the paper showing through.
            c = paint_mix(c, stain, clamp01((stains - 0.62f) * 2.5f) * 0.5f);
            // Burnt edges: darker within a ragged band along the border.
            const float edge = std::min(std::min(u, 1.0f - u), std::min(v, 1.0f - v));
            // For base 0.5 the burn is full up to 0.03 of the picture from the border and gone at
            // 0.08. Reusing base moves that limit from place to place, which makes the band
            // ragged.
            const float burn = clamp01(1.0f - (edge - 0.015f - 0.03f * base) / 0.05f);
            c = paint_mix(c, paint_rgb(70, 44, 20), burn * 0.8f);
            float *p = paint_pixel(canvas, x, y);
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = 1.0f;
        }
}

bool paint_text_mask(PaintMask *mask, const std::string &text, float x, float y, int size, bool centred) {
    FontFace font(size);
    if (!font.face) return false;
    FT_Face face = font.face;
    // The pen runs in 1/64 pixel so that fractions of advances add up instead of being rounded at
    // each letter.
    long pen = (long)std::lround((centred ? x - 0.5f * (float)text_advance(face, text) : x) * 64.0f);
    FT_UInt previous = 0;
    for (unsigned char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        pen += kerning(face, previous, glyph);
        previous = glyph;
        // A glyph that fails to load is left out and the pen does not advance for it.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap &bitmap = slot->bitmap;
        // bitmap_top counts upwards from the baseline while rows count downwards, hence the
        // subtraction: baseline 125 and bitmap_top 30 start at row 95.
        const int left = (int)(pen >> 6) + slot->bitmap_left, top = (int)std::lround(y) - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; row++)
            for (unsigned col = 0; col < bitmap.width; col++) {
                const int px = left + (int)col, py = top + (int)row;
                if (px < 0 || py < 0 || px >= mask->width || py >= mask->height) continue;
                float &m = mask->value[(size_t)py * mask->width + px];
                // Coverage is added so that touching glyphs join, and capped where they overlap.
                m = std::min(1.0f, m + (float)bitmap.buffer[row * bitmap.pitch + col] / 255.0f);
            }
        // The slot is reused by the next load, so its advance must be taken before then.
        pen += slot->advance.x;
    }
    return true;
}

int paint_text_width(const std::string &text, int size) {
    FontFace font(size);
    return font.face ? text_advance(font.face, text) : 0;
}

void paint_blur(PaintMask *mask, int radius) {
    if (radius <= 0) return;
    // Each pass blurs rows and then columns, which equals a square window at far less cost.
    for (int pass = 0; pass < 2; pass++) {
        box_blur_rows(mask->value, mask->width, mask->height, radius, false);
        box_blur_rows(mask->value, mask->width, mask->height, radius, true);
    }
}

void paint_through_mask(PaintCanvas *canvas, const PaintMask &mask, const PaintColour &colour, int dx, int dy) {
    for (int y = 0; y < mask.height; y++)
        for (int x = 0; x < mask.width; x++) {
            const float m = mask.value[(size_t)y * mask.width + x];
            // Pixels that the offset pushes off the canvas are dropped by paint_blend.
            if (m > 0.0f) paint_blend(canvas, x + dx, y + dy, colour, m);
        }
}

bool paint_lettering(PaintCanvas *canvas, const std::string &text, float x, float y, int size, bool centred,
                     const PaintColour &colour, const PaintColour &glow_colour) {
    PaintMask letters = paint_mask(canvas->width, canvas->height);
    // On failure the canvas is still untouched.
    if (!paint_text_mask(&letters, text, x, y, size, centred)) return false;
    PaintMask halo = letters;
    paint_blur(&halo, std::max(1, size / 10));
    // Blurring thins out narrow strokes, so the halo is strengthened again: 0.4 and above becomes
    // full coverage.
    for (float &v : halo.value) v = std::min(1.0f, v * 2.5f);
    const int shadow = std::max(1, size / 24);
    // The order matters: glow at the back, then the shadow shifted down and right, then the
    // letters. At size 48 the blur radius is 4 and the shift 2; small sizes keep at least 1 for
    // both.
    paint_through_mask(canvas, halo, glow_colour);
    paint_through_mask(canvas, letters, paint_rgb(0, 0, 0, 200), shadow, shadow);
    paint_through_mask(canvas, letters, colour);
    return true;
}

// The image borrows its pixels from bytes, which must outlive it and not be resized meanwhile.
// Earlier contents of bytes are replaced.
ImageBuffer paint_image(const PaintCanvas &canvas, std::vector<uint8_t> *bytes) {
    bytes->resize(canvas.rgba.size());
    for (size_t i = 0; i < canvas.rgba.size(); i++)
        (*bytes)[i] = (uint8_t)std::lround(clamp01(canvas.rgba[i]) * 255.0f);
    ImageBuffer image;
    image.pixels = bytes->data();
    image.width = canvas.width;
    image.height = canvas.height;
    image.has_alpha = 1;
    return image;
}

bool paint_write_png(SampleOutput *out, const std::string &relative, const PaintCanvas &canvas, bool with_alpha) {
    // Declared here so that the pixels stay alive until the write returns.
    std::vector<uint8_t> bytes;
    const ImageBuffer image = paint_image(canvas, &bytes);
    return sample_write_png(out, relative, image, with_alpha);
}
