// The sample characters' skins: every face of the figure's atlas painted
// with its colours and a little value noise, and a height picture of the same
// layout (cloth weave, hair strands, mail rings, rivets, belts) from which
// the game builds the bump texture.
#include <algorithm>
#include <cmath>

#include "tools/sample_data/sample_character_parts.h"
#include "tools/sample_data/sample_output.h"

namespace {

// A canvas of float RGB (heights use the red channel only).
struct Canvas {
    // Three floats per pixel, row by row from the top left. Everything starts black, so a pixel
    // that no painting step reaches stays black unless the caller fills the canvas first, as the
    // height picture does.
    std::vector<float> rgb = std::vector<float>(3 * kSampleSkinSize * kSampleSkinSize, 0.0f);

    // Does no range check of its own; put() tests the coordinates before it calls this.
    float *at(int32_t x, int32_t y) { return &rgb[3 * (size_t(y) * kSampleSkinSize + size_t(x))]; }
    void put(int32_t x, int32_t y, SampleRgb c)
    {
        // Pixels off the atlas are dropped without an error. This guards only the atlas border: a
        // span reaching beyond 0 to 1 would still spill into the neighbouring face's pixels.
        if (x < 0 || y < 0 || x >= kSampleSkinSize || y >= kSampleSkinSize)
            return;
        float *p = at(x, y);
        p[0] = c.r, p[1] = c.g, p[2] = c.b;
    }
    std::vector<uint8_t> rgba() const
    {
        std::vector<uint8_t> out(4 * size_t(kSampleSkinSize) * kSampleSkinSize);
        for (size_t i = 0; i < out.size() / 4; i++) {
            // Painting works in unbounded floats, and this is the one place where they are rounded
            // and limited: 127.6 becomes 128, 260 becomes 255.
            for (int c = 0; c < 3; c++)
                out[4 * i + c] = uint8_t(std::clamp(std::lround(rgb[3 * i + c]), 0L, 255L));
            out[4 * i + 3] = 255;
        }
        return out;
    }
};

SampleRgb grey(float v) { return {v, v, v}; }
// Blends from a at t 0 to b at t 1. t is not clamped, so values outside that range extrapolate.
SampleRgb mix(SampleRgb a, SampleRgb b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
SampleRgb times(SampleRgb a, float k) { return {a.r * k, a.g * k, a.b * k}; }

// A rectangle in fractions of a face's rectangle: x from the face's left,
// y from its top.
struct Span {
    float x0, y0, x1, y1;
};
constexpr Span kWhole = {0, 0, 1, 1};

// Paints what a face shows at each of its pixels; u, v run 0 to 1 across the
// face's rectangle.
template <typename Shade>
void paint_face(Canvas *canvas, int32_t part, int32_t face, Span span, Shade shade)
{
    const SamplePixelRect r = sample_figure_face_rect(part, face);
    const float w = float(r.x1 - r.x0), h = float(r.y1 - r.y0);
    // Starting at the floor and ending at the ceiling paints partly covered pixels whole, so a
    // thin span doesn't vanish. On a face 10 pixels wide, 0.42 to 0.58 gives 4.2 to 5.8, hence
    // pixels 4 and 5. Adjoining spans can share a pixel, and the one painted later keeps it.
    const int32_t x0 = r.x0 + int32_t(std::floor(span.x0 * w)), x1 = r.x0 + int32_t(std::ceil(span.x1 * w));
    const int32_t y0 = r.y0 + int32_t(std::floor(span.y0 * h)), y1 = r.y0 + int32_t(std::ceil(span.y1 * h));
    for (int32_t y = y0; y < y1; y++)
        for (int32_t x = x0; x < x1; x++)
            canvas->put(x, y, shade((float(x - r.x0) + 0.5f) / w, (float(y - r.y0) + 0.5f) / h, x, y));
}

// Value noise over the whole atlas, smooth at the given cell size.
struct Noise {
    std::vector<float> lattice;
    // The lattice depends on the seed alone. The colour and height pictures of one palette use the
    // same seed, which is what makes their hair strands and grain fall on the same pixels.
    explicit Noise(uint64_t seed) : lattice(64 * 64)
    {
        SampleRandom random(seed);
        for (float &v : lattice)
            v = random.unit();
    }
    float at(float x, float y) const
    {
        const int32_t ix = int32_t(std::floor(x)), iy = int32_t(std::floor(y));
        const float fx = x - float(ix), fy = y - float(iy);
        // Smoothstep weights: 0.25 becomes 0.156 and 0.5 stays 0.5. Their slope is zero at the
        // lattice points, so no creases show where cells meet.
        const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
        // Masking with 63 wraps the lattice, so indices past its edge, or negative ones, stay
        // valid. The finer octave of grain() needs this: at cell size 6 it reaches about 115 on
        // the right of the atlas.
        auto v = [this](int32_t a, int32_t b) { return lattice[size_t((b & 63) * 64 + (a & 63))]; };
        const float top = v(ix, iy) + (v(ix + 1, iy) - v(ix, iy)) * sx;
        const float bottom = v(ix, iy + 1) + (v(ix + 1, iy + 1) - v(ix, iy + 1)) * sx;
        return top + (bottom - top) * sy;
    }
    // Two octaves, centred on 0, about -0.5 to 0.5.
    float grain(int32_t x, int32_t y, float cell) const
    {
        // The weights add up to 1, so subtracting 0.5 centres the sum. The second octave is 2.3
        // times finer and is shifted, so that it reads another part of the lattice than the first.
        return 0.65f * at(x / cell, y / cell) + 0.35f * at(x * 2.3f / cell + 17, y * 2.3f / cell + 5) - 0.5f;
    }
};

bool inside_ellipse(float u, float v, float cu, float cv, float ru, float rv)
{
    // Scales both distances by their radii, which must not be zero, and tests against the unit
    // circle. Points exactly on the rim count as outside.
    const float a = (u - cu) / ru, b = (v - cv) / rv;
    return a * a + b * b < 1.0f;
}

// What a material looks like, and how high it stands in the height picture.
enum Material { CLOTH, LEGS, TRIM, SKIN, HAIR, LEATHER, METAL, MAIL, BOOT, GOLD };

// Paints one picture of one palette. The colour and height pictures run through the same steps and
// differ only by the heights flag, which keeps their layouts aligned. Later fills overwrite
// earlier ones, so each part goes from its ground material to its details.
struct Painter {
    // Held by reference: the palette must outlive the painter.
    const SampleSkinPalette &pal;
    bool heights;  // paint the height picture instead of the colours
    Canvas canvas;
    Noise noise;

    Painter(const SampleSkinPalette &palette, bool height_picture)
        : pal(palette), heights(height_picture), noise(palette.seed)
    {
    }

    // The flat colour before any pattern. Mail is the palette's metal darkened to 80 %, and gold,
    // the default case, is the same in every palette.
    SampleRgb base(Material m) const
    {
        switch (m) {
        case CLOTH: return pal.cloth;
        case LEGS: return pal.legs;
        case TRIM: return pal.trim;
        case SKIN: return pal.skin;
        case HAIR: return pal.hair;
        case LEATHER: return pal.leather;
        case METAL: return pal.metal;
        case MAIL: return times(pal.metal, 0.8f);
        case BOOT: return pal.boots;
        default: return {214, 170, 70};
        }
    }

    // The colour or the height of a material at an atlas pixel.
    SampleRgb look(Material m, int32_t x, int32_t y) const
    {
        // The patterns follow atlas pixels, not fractions of a face, so two spans of one material
        // on a face join without a seam and the pattern keeps its size on large and small faces.
        const float g = noise.grain(x, y, 6.0f);
        const float weave = std::sin(x * 1.9f) * std::sin(y * 1.9f);
        switch (m) {
        case CLOTH:
        case LEGS:
            // Thread height swings by 18 around 128, a pattern repeating about every 3.3 pixels.
            // The colour changes far less, between roughly 0.88 and 1.12 times the base.
            return heights ? grey(128 + 18 * weave + 10 * g) : times(base(m), 1.0f + 0.16f * g + 0.04f * weave);
        case TRIM:
            return heights ? grey(165 + 8 * g) : times(pal.trim, 1.0f + 0.1f * g);
        case SKIN:
            return heights ? grey(128 + 6 * g) : times(pal.skin, 1.0f + 0.06f * g);
        case HAIR: {
            // The phase runs quickly across x, one strand every 2.3 pixels or so, while the noise
            // bends it slowly along y. The strands therefore run down the face and waver a little.
            const float strand = std::sin(x * 2.7f + 3.0f * noise.at(x * 0.2f, y * 0.05f));
            return heights ? grey(128 + 30 * strand) : times(pal.hair, 0.95f + 0.12f * strand + 0.1f * g);
        }
        case LEATHER:
            return heights ? grey(150 + 12 * g) : times(pal.leather, 1.0f + 0.22f * g);
        case METAL: {
            // The noise cells are 20 pixels wide and little over 3 tall, which draws the shine out
            // into horizontal streaks.
            const float sheen = 0.85f + 0.25f * noise.at(x * 0.05f, y * 0.3f);
            return heights ? grey(150 + 4 * g) : times(pal.metal, sheen + 0.05f * g);
        }
        case MAIL: {
            // Rows of rings, every other row shifted by half a ring.
            const float row = float(y % 4), column = float((x + (y / 4 % 2) * 2) % 4);
            // The distance is taken from the middle of a 4 by 4 tile. The corner pixels lie 2.12
            // away, miss 1.2 by 0.92 and form the gaps; the other twelve, at 0.71 or 1.58, fall
            // within 0.6 and count as ring.
            const float ring = std::fabs(std::hypot(column - 1.5f, row - 1.5f) - 1.2f) < 0.6f ? 1.0f : 0.0f;
            return heights ? grey(100 + 90 * ring) : times(base(MAIL), 0.6f + 0.5f * ring + 0.1f * g);
        }
        case BOOT:
            return heights ? grey(140 + 10 * g) : times(pal.boots, 1.0f + 0.2f * g);
        default:
            return heights ? grey(190) : times(base(GOLD), 1.0f + 0.15f * g);
        }
    }

    void fill(int32_t part, int32_t face, Span span, Material m)
    {
        paint_face(&canvas, part, face, span, [&](float, float, int32_t x, int32_t y) { return look(m, x, y); });
    }
    void fill_sides(int32_t part, Span span, Material m)
    {
        // Relies on the enum order: the four upright faces come before BOX_TOP.
        for (int32_t face = BOX_FRONT; face < BOX_TOP; face++)
            fill(part, face, span, m);
    }
    void fill_all(int32_t part, Material m)
    {
        for (int32_t face = 0; face < BOX_FACE_COUNT; face++)
            fill(part, face, kWhole, m);
    }
    // A raised band across the side faces (belts, hems, bracers, boot tops).
    void band(int32_t part, float v0, float v1, Material m)
    {
        fill_sides(part, {0, v0, 1, v1}, m);
        // Must follow the band, since it overwrites the band's own top rows with the lower skin
        // height, about 128 against 150 for leather. In the colour picture it would draw a
        // skin-coloured line, hence the test.
        if (heights)
            fill_sides(part, {0, v0, 1, v0 + 0.02f}, SKIN);  // a groove above the band
    }
    // Repaints the whole strip from v - 0.08 to v + 0.08: what lies between the dots becomes
    // metal, whatever was there before.
    void dots(int32_t part, int32_t face, float v, int32_t count, Material m)
    {
        paint_face(&canvas, part, face, {0, v - 0.08f, 1, v + 0.08f}, [&](float u, float vv, int32_t x, int32_t y) {
            // The position within one of count equal cells. With 4 dots, u 0.375 gives 1.5, so
            // 0.5: the centre of the second dot.
            const float cell = u * float(count) - std::floor(u * float(count));
            return inside_ellipse(cell, vv, 0.5f, v, 0.22f, 0.05f) ? look(m, x, y) : look(METAL, x, y);
        });
    }

    void paint()
    {
        head();
        crest();
        torso();
        pelvis();
        limbs();
        sword();
    }

    void head()
    {
        fill_all(FIGURE_HEAD, SKIN);
        // The face: hair over the brow, eyes, brows, nose and mouth.
        paint_face(&canvas, FIGURE_HEAD, BOX_FRONT, kWhole, [&](float u, float v, int32_t x, int32_t y) {
            // The hairline waves between 0.15 and 0.25 of the face's height. The tests below run
            // from front to back, the first match deciding the pixel.
            if (v < 0.2f + 0.05f * std::sin(u * 9.0f))
                return look(HAIR, x, y);
            const float eye_v = 0.46f;
            for (float eye_u : {0.3f, 0.7f}) {
                if (inside_ellipse(u, v, eye_u, eye_v - 0.09f, 0.14f, 0.025f))
                    return heights ? grey(150) : times(pal.hair, 0.7f);
                // Tested before the white of the eye, whose wider ellipse contains the iris and
                // would otherwise cover it.
                if (inside_ellipse(u, v, eye_u, eye_v, 0.045f, 0.05f))
                    return heights ? grey(108) : times(pal.iris, 1.0f);
                if (inside_ellipse(u, v, eye_u, eye_v, 0.11f, 0.05f))
                    return heights ? grey(112) : SampleRgb{240, 236, 228};
            }
            if (inside_ellipse(u, v, 0.5f, 0.6f, 0.06f, 0.1f))
                return heights ? grey(175) : times(pal.skin, 0.88f);
            if (inside_ellipse(u, v, 0.5f, 0.78f, 0.16f, 0.035f))
                return heights ? grey(120) : mix(pal.skin, {170, 60, 60}, 0.55f);
            // Darkens the skin by 8 % outside an ellipse around the lower face, which rounds the
            // flat box. It is shading only, so the heights ignore it.
            const float cheek = inside_ellipse(u, v, 0.5f, 0.66f, 0.5f, 0.2f) ? 0.0f : 0.08f;
            SampleRgb c = look(SKIN, x, y);
            return heights ? c : times(c, 1.0f - cheek);
        });
        for (int32_t side : {BOX_LEFT, BOX_RIGHT})
            paint_face(&canvas, FIGURE_HEAD, side, kWhole, [&](float u, float v, int32_t x, int32_t y) {
                // The face side is where the figure looks: on the left face
                // the front is u 0, on the right face u 1.
                const float from_front = side == BOX_LEFT ? u : 1.0f - u;
                // Hair begins at 0.55 from the front, just behind the ear, which ends at 0.53.
                if (v < 0.35f || from_front > 0.55f)
                    return look(HAIR, x, y);
                if (inside_ellipse(from_front, v, 0.45f, 0.5f, 0.08f, 0.14f))
                    return heights ? grey(160) : times(pal.skin, 0.85f);
                return look(SKIN, x, y);
            });
        // The lowest 15 % keeps the skin laid down by fill_all, as the nape.
        fill(FIGURE_HEAD, BOX_BACK, {0, 0, 1, 0.85f}, HAIR);
        fill(FIGURE_HEAD, BOX_TOP, kWhole, HAIR);
    }

    void crest()
    {
        // This flag belongs to the palette, while the crest's shape comes from the ponytail flag
        // of SampleFigureStyle. Nothing ties the two together, so callers must pass a matching
        // pair.
        if (!pal.helmet) {
            fill_all(FIGURE_CREST, HAIR);
            band(FIGURE_CREST, 0.06f, 0.16f, LEATHER);
            return;
        }
        fill_all(FIGURE_CREST, METAL);
        // Metal on metal leaves the colours as they were; what the band adds is the groove at its
        // top edge in the height picture. The rivets then sit inside it.
        band(FIGURE_CREST, 0.72f, 1.0f, METAL);
        for (int32_t face = BOX_FRONT; face < BOX_TOP; face++)
            dots(FIGURE_CREST, face, 0.86f, 4, GOLD);
        // A ridge from front to back.
        fill(FIGURE_CREST, BOX_TOP, {0.42f, 0, 0.58f, 1}, GOLD);
    }

    void torso()
    {
        fill_all(FIGURE_TORSO, CLOTH);
        if (pal.helmet) {
            // Mail under a tabard: the tabard covers front and back.
            fill(FIGURE_TORSO, BOX_LEFT, kWhole, MAIL);
            fill(FIGURE_TORSO, BOX_RIGHT, kWhole, MAIL);
            paint_face(&canvas, FIGURE_TORSO, BOX_FRONT, kWhole, [&](float u, float v, int32_t x, int32_t y) {
                const bool emblem = inside_ellipse(u, v, 0.5f, 0.42f, 0.2f, 0.16f);
                // The arms are limited to the emblem's ellipse and take the cloth colour, so the
                // cross looks cut out of the gold disc.
                const bool cross = emblem && (std::fabs(u - 0.5f) < 0.04f || std::fabs(v - 0.42f) < 0.03f);
                if (cross)
                    return look(CLOTH, x, y);
                return emblem ? look(GOLD, x, y) : look(CLOTH, x, y);
            });
        } else {
            // A V neckline with a trimmed edge.
            paint_face(&canvas, FIGURE_TORSO, BOX_FRONT, kWhole, [&](float u, float v, int32_t x, int32_t y) {
                // The neckline is deepest in the middle, 0.32, and rises 1.2 per unit to either
                // side: at u 0.3 it is 0.08, and beyond about 0.27 from the middle no skin shows.
                const float edge = 0.32f - std::fabs(u - 0.5f) * 1.2f;
                if (v < edge)
                    return look(SKIN, x, y);
                if (v < edge + 0.05f)
                    return look(TRIM, x, y);
                return look(CLOTH, x, y);
            });
            fill(FIGURE_TORSO, BOX_TOP, {0.3f, 0.25f, 0.7f, 0.75f}, SKIN);
        }
        // The belt comes after the cloth, mail and emblem so that it lies over them, and the
        // buckle after the belt, slightly taller than it.
        band(FIGURE_TORSO, 0.84f, 0.97f, LEATHER);
        fill(FIGURE_TORSO, BOX_FRONT, {0.42f, 0.83f, 0.58f, 0.98f}, GOLD);  // the buckle
    }

    void pelvis()
    {
        fill_all(FIGURE_PELVIS, pal.helmet ? MAIL : CLOTH);
        if (pal.helmet) {
            // Continues the tabard over the middle 60 % of the width, leaving mail visible on both
            // sides.
            fill(FIGURE_PELVIS, BOX_FRONT, {0.2f, 0, 0.8f, 1}, CLOTH);
            fill(FIGURE_PELVIS, BOX_BACK, {0.2f, 0, 0.8f, 1}, CLOTH);
        } else {
            band(FIGURE_PELVIS, 0.86f, 1.0f, TRIM);
        }
        fill(FIGURE_PELVIS, BOX_BOTTOM, kWhole, LEATHER);
    }

    // Paints the left limbs only: the right ones share their atlas regions, so a change here shows
    // on both sides of the figure.
    void limbs()
    {
        const Material sleeve = pal.helmet ? MAIL : CLOTH;
        fill_all(FIGURE_UPPER_ARM_L, sleeve);
        if (!pal.helmet)
            fill_sides(FIGURE_UPPER_ARM_L, {0, 0.6f, 1, 1}, SKIN);
        // Without a helmet this is the sleeve's cuff. It runs from 0.52 to 0.62 and so covers the
        // edge at 0.6 where the bare arm begins.
        band(FIGURE_UPPER_ARM_L, pal.helmet ? 0.9f : 0.52f, pal.helmet ? 1.0f : 0.62f, pal.helmet ? LEATHER : CLOTH);

        fill_all(FIGURE_FOREARM_L, SKIN);
        band(FIGURE_FOREARM_L, 0.25f, 0.72f, LEATHER);
        if (pal.helmet)
            fill_sides(FIGURE_FOREARM_L, {0, 0.72f, 1, 1}, LEATHER);  // gloves

        fill_all(FIGURE_THIGH_L, LEGS);
        fill_all(FIGURE_SHIN_L, BOOT);
        // Puts the leg cloth back over the top 30 % of the boot, and the strap that follows starts
        // exactly at that edge.
        fill_sides(FIGURE_SHIN_L, {0, 0, 1, 0.3f}, LEGS);
        band(FIGURE_SHIN_L, 0.3f, 0.38f, LEATHER);

        fill_all(FIGURE_FOOT_L, BOOT);
        paint_face(&canvas, FIGURE_FOOT_L, BOX_BOTTOM, kWhole,
                   [&](float, float, int32_t x, int32_t y) { return heights ? grey(110) : times(look(BOOT, x, y), 0.5f); });
    }

    void sword()
    {
        // Pommel and grip at the top, the guard, then the blade with its
        // fuller down to the point.
        for (int32_t face = 0; face < BOX_FACE_COUNT; face++)
            paint_face(&canvas, FIGURE_SWORD, face, kWhole, [&](float u, float v, int32_t x, int32_t y) {
                if (face >= BOX_TOP)
                    return look(face == BOX_TOP ? GOLD : METAL, x, y);
                // About 0.136 of the face's height. The painter doesn't know the style's
                // sword_length, so the grip takes this same share of the texture for every sword.
                const float grip_end = 0.11f / (0.11f + 0.7f);
                if (v < 0.03f)
                    return look(GOLD, x, y);
                if (v < grip_end)
                    return heights ? grey(128 + 40 * std::sin(y * 2.0f)) : times(pal.grip, 1.0f + 0.2f * std::sin(y * 2.0f));
                if (v < grip_end + 0.03f)
                    return look(GOLD, x, y);
                // The fuller takes the middle 24 % of the width and stops at 0.9, leaving the
                // point solid. It lies at 110, below the blade's 160.
                if (std::fabs(u - 0.5f) < 0.12f && v < 0.9f)
                    return heights ? grey(110) : times(look(METAL, x, y), 0.75f);
                // The blade is whitened most near the guard and not at all at the point: 0.28 at v
                // 0.2, 0 at v 1.
                return heights ? grey(160) : mix(look(METAL, x, y), {245, 248, 255}, 0.35f * (1.0f - v));
            });
    }
};

}  // namespace

// In order: skin, hair, cloth, trim, legs, boots, leather, metal, grip, iris.
SampleSkinPalette sample_heroine_palette()
{
    return {{236, 196, 166}, {150, 72, 36},   {62, 124, 72},   {222, 190, 96}, {104, 76, 52},
            {78, 52, 32},    {126, 82, 44},   {182, 188, 198}, {92, 56, 30},   {60, 110, 60},
            false,           11};
}

// sample_write_characters paints only a colour picture from this palette and reuses the first
// heroine's height picture. The helmet flag must therefore stay equal in both, or colours and
// bumps would show different clothing.
SampleSkinPalette sample_heroine_blue_palette()
{
    return {{236, 196, 166}, {38, 30, 34},    {48, 78, 156},   {214, 220, 232}, {58, 58, 70},
            {40, 36, 40},    {70, 60, 80},    {182, 188, 198}, {92, 56, 30},    {50, 80, 150},
            false,           23};
}

// The helmet flag does more than change the crest: it also selects the mail, the tabard with its
// emblem and the gloves.
SampleSkinPalette sample_guard_palette()
{
    return {{204, 158, 128}, {70, 50, 36},    {146, 36, 34},   {220, 180, 70}, {64, 56, 52},
            {36, 30, 28},    {96, 62, 36},    {138, 142, 152}, {60, 40, 26},   {80, 60, 40},
            true,            37};
}

std::vector<uint8_t> sample_paint_skin(const SampleSkinPalette &palette)
{
    Painter painter(palette, false);
    painter.paint();
    return painter.canvas.rgba();
}

std::vector<uint8_t> sample_paint_heights(const SampleSkinPalette &palette)
{
    Painter painter(palette, true);
    // Mid grey must go in before paint(), so that atlas pixels outside the painted faces stand
    // level with cloth and skin instead of at 0, as a deep pit.
    for (float &v : painter.canvas.rgb)
        v = 128.0f;
    painter.paint();
    return painter.canvas.rgba();
}
