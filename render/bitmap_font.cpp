// The glyph rasteriser over FreeType and the bitmap font built from its sheet.
#include "render/bitmap_font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "render/batch2d.h"
#include "render/render_states.h"
#include "render/texture_manager.h"

// Turns a font file into text drawn as textured quads, in two stages that meet at
// font_build_metrics. In the first, a GlyphRasteriser carries the style, the open face and the
// size of the last bitmap; the style must be set before font_open_face, which derives size and
// spacing from it, and the face must stay open until the sheet is made. In the second, the sheet
// is cut and packed into bitmap_font, the shared record that measuring and drawing look up by
// character code. The renderer must be stored before the cut, or no page textures are made.
BitmapFont bitmap_font;

namespace {

struct GlyphMetrics {
    int32_t bx, by, w, h;
    int32_t advance;  // 26.6
    bool loaded;
};

// Integer division truncates towards zero, so negative values are negated and rounded up first:
// -65 gives -(128 / 64) = -2, where plain division would give -1.
int32_t floor64(FT_Pos v) { return (int32_t)(v >= 0 ? v / 64 : -((-v + 63) / 64)); }
int32_t ceil64(FT_Pos v) { return (int32_t)(v >= 0 ? (v + 63) / 64 : -((-v) / 64)); }

// The loaded glyph stays in the face's single glyph slot, and font_render_text renders it from
// there, so nothing else may be loaded in between. Without a face, or when loading fails, the
// record is all zeros with loaded false.
GlyphMetrics load_metrics(GlyphRasteriser *r, unsigned char c) {
    GlyphMetrics m{0, 0, 0, 0, 0, false};
    if (!r->face)
        return m;
    FT_UInt index = FT_Get_Char_Index(r->face, c);
    if (FT_Load_Glyph(r->face, index, FT_LOAD_DEFAULT) != 0)
        return m;
    const FT_Glyph_Metrics &gm = r->face->glyph->metrics;
    m.bx = floor64(gm.horiBearingX);
    m.by = floor64(gm.horiBearingY);
    m.w = ceil64(gm.width);
    m.h = ceil64(gm.height);
    // The advance is a third of the font's own advance plus twice the glyph width with one pixel
    // added. With horiAdvance 640 (10 pixels) and a width of 8 pixels, e is 1152 and the result
    // (640 + 1152) / 3 = 597, about 9.3 pixels. A glyph without width counts 384, six pixels,
    // instead.
    int32_t e = m.w == 0 ? 384 : m.w * 128 + 128;
    m.advance = (int32_t)((gm.horiAdvance + e) / 3);
    m.loaded = true;
    return m;
}

// The measuring and rendering loops of font_render_text must step the pen identically, or glyphs
// would land outside the measured strip; hence one function for both. A space gets 640 units, 10
// pixels, on top of its normal advance.
int32_t pen_step(const GlyphRasteriser *r, const GlyphMetrics &m, unsigned char c) {
    int32_t step = m.advance;
    if (r->spacing_factor != 0)
        step += r->extra_spacing;
    if (c == ' ')
        step += 640;
    return step;
}

void set_colour(int32_t out[3], int32_t packed) {
    out[0] = packed & 0xFF;
    out[1] = (packed >> 8) & 0xFF;
    out[2] = (packed >> 16) & 0xFF;
}

// Multiplying before dividing keeps the precision in integers: from 130 to 220 over 100 rows, row
// 50 gives 130 + 90 * 50 / 100 = 175. Row h - 1 stops just short of the bottom colour. h must not
// be zero.
int32_t lerp_channel(int32_t top, int32_t bottom, int32_t y, int32_t h) { return top + (bottom - top) * y / h; }

int32_t column_has_alpha(const std::vector<uint8_t> &s, int32_t w, int32_t x, int32_t row0, int32_t row1) {
    for (int32_t y = row0; y < row1; y++)
        if (s[((size_t)y * w + x) * 4 + 3])
            return 1;
    return 0;
}

// The first column at or after x with alpha in the middle band of rows.
float left_bearing(const std::vector<uint8_t> &s, int32_t w, int32_t h, int32_t x, int32_t e) {
    for (int32_t m = x; m < w; m++) {
        if (!column_has_alpha(s, w, m, h / 3, h / 2))
            continue;
        // Passing the end column e means the hit belongs to a later glyph, so this one has nothing
        // in the band and gets no bearing.
        if (m > e)
            return 0.0f;
        // Distances above one pixel are reduced by one: with x = 100 and the first hit at column
        // 104 the bearing is 3, while a hit at 101 gives 1 and at 100 gives 0.
        float d = (float)(m - x);
        return d > 1.0f ? d - 1.0f : d;
    }
    return 0.0f;
}

// Creates the page textures from the packed page buffers.
void upload_pages(BitmapFont *f, std::vector<std::vector<uint8_t>> &pages) {
    // Without a renderer or texture manager no textures are made, yet the glyph boxes and widths
    // remain usable for measuring.
    RendererState *s = f->renderer;
    if (!s || !s->textures)
        return;
    int32_t flags = TEX_ALPHA;
    if (r3d_option_on(s, R3D_OPT_MIPMAPS))
        flags |= TEX_MIPS;
    if (r3d_option_on(s, R3D_OPT_KEEP_PIXELS))
        flags |= TEX_CLAMP;
    int32_t d = r3d_option_value(s, R3D_OPT_MAX_TEXTURE);
    // A texture limit below 256 shrinks the page texture, not the packed pixels. The coordinates
    // in font_draw_glyph are fractions of a page, so they hold at either size. The lower bound of
    // 1 keeps a zero or negative option from giving an empty texture.
    int32_t edge = d > 255 || d == R3D_ABSENT ? FONT_PAGE_EDGE : std::max(d, 1);
    for (size_t p = 0; p < pages.size(); p++)
        tex_set_from_pixels(s->textures, f->first_slot + (int32_t)p, edge, edge, pages[p].data(), FONT_PAGE_EDGE,
                            FONT_PAGE_EDGE, flags);
}

bool draws_as_space(const BitmapFont *f, unsigned char c) {
    // Characters that left no columns in the sheet are laid out like spaces. The comparison with
    // FONT_FIRST_CHAR is needed because lower codes have no glyph of their own and share index 0.
    return c == ' ' || (c >= FONT_FIRST_CHAR && f->glyphs[f->glyph_of[c]].width <= 0);
}

float glyph_advance(const BitmapFont *f, unsigned char c) {
    int32_t g = f->glyph_of[c];
    // The bearing is taken off because font_draw_glyph shifts the quad left by the same amount,
    // letting a glyph's overhang reach back before the pen.
    return ((float)f->glyphs[g].width - f->bearings[g]) / f->metric_divisor;
}

// Keeps the font's own style for the whole run: the FreeType library stays open.
GlyphRasteriser game_rasteriser;

} // namespace

// A failure leaves library null, which font_open_face refuses, and sets init_failed, which stops
// font_build_game_font from trying again.
void font_init_library(GlyphRasteriser *r) {
    if (FT_Init_FreeType(&r->library) != 0) {
        r->library = nullptr;
        r->init_failed = 1;
    }
}

// Indices 0 and 7 set both ends of a gradient, giving a flat colour, so they must come before 2,
// 3, 8 or 9 if those are to have effect. Indices 1 and 10 are read by font_open_face and change
// nothing for a face already opened.
void font_set_style_field(int32_t value, GlyphRasteriser *r, int32_t index) {
    switch (index) {
    case 0: set_colour(r->fill_top, value); set_colour(r->fill_bottom, value); break;
    case 1: r->char_size = value; break;
    case 2: set_colour(r->fill_top, value); break;
    case 3: set_colour(r->fill_bottom, value); break;
    case 4: r->outline_passes = value; break;
    case 5:
        // Both offsets share one value, x in the low half: 0x60006 means 6 right and 6 down.
        // Setting them also switches the shadow on.
        r->shadow_dx = value & 0xFFFF;
        r->shadow_dy = (value >> 16) & 0xFFFF;
        r->shadow_on = 1;
        break;
    case 7: set_colour(r->outline_top, value); set_colour(r->outline_bottom, value); break;
    case 8: set_colour(r->outline_top, value); break;
    case 9: set_colour(r->outline_bottom, value); break;
    case 10: r->spacing_factor = value; break;
    case 11:
        r->pattern_width = value & 0xFFFF;
        r->pattern_height = (value >> 16) & 0xFFFF;
        break;
    case 12: r->shadow_alpha = value; break;
    default: break;  // 6, the pattern, is a pointer: font_set_fill_pattern
    }
}

// The pointer is stored, not the pixels, so the pattern must stay alive until
// font_build_glyph_sheet has run.
void font_set_fill_pattern(GlyphRasteriser *r, const uint8_t *pattern) { r->fill_pattern = pattern; }

// Close a face that is already open first, since its pointer is overwritten here.
bool font_open_face(const char *path, GlyphRasteriser *r) {
    r->face = nullptr;
    if (!r->library) {
        log_message("render", "font: FreeType is not available, cannot open \"%s\"", path);
        return false;
    }
    if (FT_New_Face(r->library, path, 0, &r->face) != 0) {
        log_message("render", "font: cannot open the font file \"%s\"", path);
        r->face = nullptr;
        return false;
    }
    // The size is in 26.6 units, so 128 per unit of char_size renders at double size; halving the
    // sheet later brings it back and smooths the edges.
    if (FT_Set_Char_Size(r->face, (FT_F26Dot6)r->char_size * 128, 0, 0, 0) != 0) {
        log_message("render", "font: cannot size the font \"%s\" at %d", path, r->char_size * 2);
        font_close_face(r);
        return false;
    }
    const FT_Size_Metrics &sm = r->face->size->metrics;
    r->y_scale = (int32_t)sm.y_scale;
    FT_Pos top = FT_MulFix(r->face->bbox.yMax, sm.y_scale);
    FT_Pos bottom = FT_MulFix(r->face->bbox.yMin, sm.y_scale);
    // Adding 63 and clearing the low six bits rounds up for negative values too. Glyph tops are
    // placed relative to ascent, so rounding down could clip the highest row.
    r->ascent = (int32_t)(((top + 63) & ~(FT_Pos)63) / 64);
    r->descent = (int32_t)(((bottom + 63) & ~(FT_Pos)63) / 64);
    // The product amounts to spacing_factor hundredths of the em in 26.6 units: 90 pixels per em
    // and a factor of 1 give 57, a little under one pixel.
    r->extra_spacing = (int32_t)(sm.y_ppem * 6.4 * r->spacing_factor * 0.1);
    return true;
}

// Clearing the pointer makes a second call harmless.
void font_close_face(GlyphRasteriser *r) {
    if (r->face)
        FT_Done_Face(r->face);
    r->face = nullptr;
}

std::vector<uint8_t> font_render_text(const char *text, GlyphRasteriser *r) {
    size_t length = strnlen(text, FONT_MAX_TEXT);
    const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
    // Measure.
    int32_t pen = 0, min_x = 2024, max_x = -2024, min_y = 2024, max_y = -2024;
    for (size_t i = 0; i < length; i++) {
        GlyphMetrics m = load_metrics(r, t[i]);
        int32_t p = pen / 64;
        min_x = std::min(min_x, m.bx + p);
        max_x = std::max(max_x, m.bx + m.w + p);
        min_y = std::min(min_y, m.by - m.h);
        max_y = std::max(max_y, r->ascent);
        pen += pen_step(r, m, t[i]);
    }
    max_x = std::max(max_x, pen / 64);
    // The extents start inverted, so empty text yields a negative size that is raised to zero
    // here. The two extra columns leave room for the one-pixel left margin used when rendering.
    int32_t w = std::max(max_x - min_x + 2, 0), h = std::max(max_y - min_y + 1, 0);
    if (r->shadow_on) {
        w += r->shadow_dx;
        h += r->shadow_dy;
    }
    // Even dimensions let the halving step read complete 2 x 2 blocks without running past the
    // edge.
    w += w & 1;
    h += h & 1;
    std::vector<uint8_t> out((size_t)w * h, 0);
    r->bitmap_width = w;
    r->bitmap_height = h;
    memset(r->inked, 0, sizeof r->inked);
    if (length == 0 || w == 0 || h == 0)
        return out;
    // Render, clipping each glyph bitmap to the strip.
    pen = -64 * min_x;
    for (size_t i = 0; i < length; i++) {
        GlyphMetrics m = load_metrics(r, t[i]);
        if (m.loaded && FT_Render_Glyph(r->face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap &b = r->face->glyph->bitmap;
            // The pen starts at -64 * min_x, which min_x cancels here, so the first glyph begins
            // in column 1 and column 0 stays free for the outline test.
            int32_t top = r->ascent - m.by, left = min_x + pen / 64 + 1;
            int32_t pitch = b.pitch < 0 ? -b.pitch : b.pitch;
            for (int32_t row = 0; row < (int32_t)b.rows; row++) {
                int32_t y = top + row;
                if (y < 0 || y >= h)
                    continue;
                const uint8_t *src = b.buffer + (size_t)row * pitch;
                for (int32_t col = 0; col < (int32_t)b.width; col++) {
                    int32_t x = left + col;
                    if (x < 0 || x >= w)
                        continue;
                    out[(size_t)y * w + x] = src[col];
                    // This must be the same threshold as in font_build_glyph_sheet; otherwise a
                    // character could be marked as inked yet have no columns there, and the cut
                    // would go out of step.
                    if (src[col] > 120)
                        r->inked[t[i]] = 1;
                }
            }
        }
        pen += pen_step(r, m, t[i]);
    }
    // Extra spacing smears the coverage to the right, one pixel per pass.
    if (r->spacing_factor != 0)
        for (int32_t pass = 0; pass < r->extra_spacing / 64; pass++)
            for (int32_t y = 0; y < h; y++) {
                uint8_t *row = &out[(size_t)y * w];
                // Going from right to left, row[x - 1] still holds its value from before this
                // pass, so coverage spreads by exactly one pixel.
                for (int32_t x = w - 1; x >= 1; x--)
                    row[x] = (uint8_t)std::min(255, row[x - 1] + row[x]);
            }
    return out;
}

// Writing to a separate buffer limits each pass to one pixel of growth. 255 marks the body and 128
// the outline, and later passes grow from both. Border pixels are skipped, so the four neighbour
// reads stay inside the bitmap.
std::vector<uint8_t> font_outline_pass(const std::vector<uint8_t> &b, int32_t w, int32_t h) {
    std::vector<uint8_t> out((size_t)w * h, 0);
    for (int32_t y = 1; y < h - 1; y++)
        for (int32_t x = 1; x < w - 1; x++) {
            size_t i = (size_t)y * w + x;
            if (b[i] == 255)
                out[i] = 255;
            else if (b[i + 1] || b[i - 1] || b[i + w] || b[i - w])
                out[i] = 128;
        }
    return out;
}

std::vector<uint8_t> font_build_glyph_sheet(GlyphRasteriser *r) {
    std::string text;
    for (int c = FONT_FIRST_CHAR; c <= 255; c++) {
        text += (char)c;
        // Two spaces, each over 10 pixels, separate neighbours so that outline and shadow don't
        // join them before the cut. The text is 223 * 3 = 669 characters long, within
        // FONT_MAX_TEXT.
        text += "  ";
    }
    std::vector<uint8_t> bitmap = font_render_text(text.c_str(), r);
    int32_t w = r->bitmap_width, h = r->bitmap_height;
    // The outline passes recognise the body by the exact value 255, so grey coverage has to be
    // made binary first.
    for (uint8_t &v : bitmap)
        v = v > 120 ? 255 : 0;
    for (int32_t pass = 0; pass < r->outline_passes; pass++)
        bitmap = font_outline_pass(bitmap, w, h);
    // The shadow goes in first, as black with shadow_alpha; body and outline then overwrite it at
    // full alpha.
    std::vector<uint8_t> rgba((size_t)w * h * 4, 0);
    if (r->shadow_on)
        for (int32_t y = r->shadow_dy; y < h; y++)
            for (int32_t x = r->shadow_dx; x < w; x++)
                if (bitmap[(size_t)(y - r->shadow_dy) * w + (x - r->shadow_dx)])
                    rgba[((size_t)y * w + x) * 4 + 3] = (uint8_t)r->shadow_alpha;
    // A pattern without a positive size falls back to the gradient, which also avoids taking a
    // remainder by zero.
    bool pattern = r->fill_pattern && r->pattern_width > 0 && r->pattern_height > 0;
    for (int32_t y = 0; y < h; y++) {
        uint8_t fill[3], outline[3];
        for (int c = 0; c < 3; c++) {
            fill[c] = (uint8_t)lerp_channel(r->fill_top[c], r->fill_bottom[c], y, h);
            outline[c] = (uint8_t)lerp_channel(r->outline_top[c], r->outline_bottom[c], y, h);
        }
        for (int32_t x = 0; x < w; x++) {
            uint8_t v = bitmap[(size_t)y * w + x];
            uint8_t *p = &rgba[((size_t)y * w + x) * 4];
            const uint8_t *colour = nullptr;
            if (v == 255)
                colour = pattern ? r->fill_pattern +
                                       ((size_t)(y % r->pattern_height) * r->pattern_width + x % r->pattern_width) * 4
                                 : fill;
            else if (v == 128)
                colour = outline;
            if (colour) {
                p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
            }
        }
    }
    // Each channel is averaged over a 2 x 2 block on its own: one opaque pixel beside three clear
    // ones gives alpha 255 / 4 = 63. The halved size replaces the strip's size in the rasteriser,
    // so callers read it after this call.
    int32_t hw = w / 2, hh = h / 2;
    std::vector<uint8_t> half((size_t)hw * hh * 4);
    for (int32_t y = 0; y < hh; y++)
        for (int32_t x = 0; x < hw; x++)
            for (int c = 0; c < 4; c++) {
                auto at = [&](int32_t yy, int32_t xx) { return (int)rgba[((size_t)yy * w + xx) * 4 + c]; };
                half[((size_t)y * hw + x) * 4 + c] =
                    (uint8_t)((at(2 * y, 2 * x) + at(2 * y, 2 * x + 1) + at(2 * y + 1, 2 * x) + at(2 * y + 1, 2 * x + 1)) / 4);
            }
    r->bitmap_width = hw;
    r->bitmap_height = hh;
    return half;
}

// The renderer survives the reset, but page_count and the glyph tables do not. Call
// font_free_textures beforehand, or it will no longer know which slots to release.
void font_init_defaults() {
    RendererState *renderer = bitmap_font.renderer;
    bitmap_font = BitmapFont();
    bitmap_font.renderer = renderer;
    bitmap_font.space_advance = 4;
    bitmap_font.alpha = 1.0f;
    bitmap_font.metric_divisor = 1.0f;
}

void font_build_metrics(std::vector<uint8_t> sheet, int32_t w, int32_t h, const uint8_t *inked) {
    BitmapFont *f = &bitmap_font;
    f->first_slot = FONT_FIRST_SLOT;
    f->sheet_width = w;
    f->glyph_height = h;
    for (int i = 0; i < FONT_GLYPHS; i++)
        f->characters[i] = (char)(FONT_FIRST_CHAR + i);
    f->characters[FONT_GLYPHS] = 0;
    // A sheet that is empty or smaller than its stated size is rejected before the cut, leaving no
    // pages.
    if (w <= 0 || h <= 0 || sheet.size() < (size_t)w * h * 4) {
        f->page_count = 0;
        return;
    }
    f->sheet = std::move(sheet);
    const std::vector<uint8_t> &s = f->sheet;
    // Cut at empty columns.
    int32_t c = 0;
    for (int g = 0; g < FONT_GLYPHS; g++) {
        GlyphBox &box = f->glyphs[g];
        box = GlyphBox{std::min(c, w), 0, 0, 0, 0};
        f->bearings[g] = 0.0f;
        // A character without ink keeps zero width and doesn't move c; otherwise it would claim
        // the next character's columns and shift every glyph after it.
        if (inked && !inked[FONT_FIRST_CHAR + g])
            continue;
        while (c < w && !column_has_alpha(s, w, c, 0, h))
            c++;
        // Each character is taken as one unbroken run of columns, in the order of the sheet text.
        // An empty column inside a glyph would split it and misplace those that follow.
        int32_t x = c;
        while (c < w && column_has_alpha(s, w, c, 0, h))
            c++;
        box.x = x;
        // The cap ensures that a single glyph fits a page row, so the packing loop always
        // advances; c has still moved past the glyph's full width.
        box.width = std::min<int32_t>(c - x, FONT_PAGE_EDGE - 1);
        f->bearings[g] = box.width > 0 ? left_bearing(s, w, h, x, c) : 0.0f;
    }
    // Pack runs of glyphs into rows of pages.
    std::vector<std::vector<uint8_t>> pages;
    int32_t b = 0;
    int32_t rows = std::min<int32_t>(h, FONT_PAGE_EDGE);
    for (int g = 0; g < FONT_GLYPHS;) {
        // With a height of 60, rows start at 0, 61, 122 and 183; a fifth at 244 would end at 304,
        // beyond 256, and opens a new page.
        if (pages.empty() || b + rows > FONT_PAGE_EDGE) {
            pages.emplace_back((size_t)FONT_PAGE_EDGE * FONT_PAGE_EDGE * 4, 0);
            b = 0;
        }
        int32_t first_x = f->glyphs[g].x;
        // Neighbouring glyphs are copied as one strip, gaps included, as long as the right edge of
        // the last is within 255 columns of first_x. This relies on x not decreasing from glyph to
        // glyph.
        int last = g;
        while (last + 1 < FONT_GLYPHS &&
               f->glyphs[last + 1].x + f->glyphs[last + 1].width - first_x <= FONT_PAGE_EDGE - 1)
            last++;
        int32_t span = f->glyphs[last].x + f->glyphs[last].width - first_x;
        int32_t page = (int32_t)pages.size() - 1;
        for (int k = g; k <= last; k++) {
            f->glyphs[k].page_x = f->glyphs[k].x - first_x;
            f->glyphs[k].page_y = b;
            // upload_pages must number its textures by this same formula, as drawing finds the
            // page by slot alone.
            f->glyphs[k].slot = f->first_slot + page;
        }
        std::vector<uint8_t> &dst = pages.back();
        for (int32_t y = 0; y < rows; y++)
            memcpy(&dst[((size_t)(b + y) * FONT_PAGE_EDGE) * 4], &s[((size_t)y * w + first_x) * 4],
                   (size_t)std::min<int32_t>(span, FONT_PAGE_EDGE) * 4);
        // The extra row keeps glyph rows from touching each other on the page.
        b += h + 1;
        g = last + 1;
    }
    f->page_count = (int32_t)pages.size();
    upload_pages(f, pages);
    // Assigning an empty vector frees the pixels, and s refers to this buffer, so nothing may read
    // s from here on.
    f->sheet = std::vector<uint8_t>();
    for (int32_t &g : f->glyph_of)
        g = 0;
    for (int i = 0; i < FONT_GLYPHS; i++)
        f->glyph_of[FONT_FIRST_CHAR + i] = i;
}

void font_free_textures() {
    BitmapFont *f = &bitmap_font;
    if (!f->renderer || !f->renderer->textures)
        return;
    for (int32_t p = 0; p < f->page_count; p++)
        tex_release_slot(f->renderer->textures, f->first_slot + p);
}

// Spaces count space_advance without extra_spacing, as in font_draw_text, so the result matches
// the drawn advance at scale 1. The sum is kept in float and truncated once at the end.
int32_t font_text_width(const BitmapFont *f, const char *text) {
    float width = 0.0f;
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; t++)
        width += draws_as_space(f, *t) ? (float)f->space_advance : glyph_advance(f, *t) + (float)f->extra_spacing;
    return (int32_t)width;
}

// Measures with bitmap_font and leaves out extra_spacing, because draw_justified adds its own gap
// between characters.
int32_t font_text_width_no_blanks(const char *text) {
    float width = 0.0f;
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; t++)
        if (*t != ' ')
            width += glyph_advance(&bitmap_font, *t);
    return (int32_t)width;
}

float font_draw_glyph(unsigned char c, const BitmapFont *f, float x, float y, float s, float red, float green,
                      float blue) {
    int32_t g = f->glyph_of[c];
    const GlyphBox &box = f->glyphs[g];
    RendererState *r = f->renderer;
    if (r && r->device && box.width > 0) {
        // Page positions become fractions of the 256-pixel page: page_x 64 with width 32 spans
        // 0.25 to 0.375.
        const float k = 1.0f / 256.0f;
        r3d_bind_texture(r, box.slot);
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        r3d_quad_add(r, x - f->bearings[g] * s / f->metric_divisor, y, (float)box.width * s / f->metric_divisor,
                     (float)f->glyph_height * s, (float)box.page_x * k, (float)box.page_y * k,
                     (float)(box.page_x + box.width) * k, (float)(box.page_y + f->glyph_height) * k, red, green, blue,
                     f->alpha);
        // Blending is left off whatever it was before, so a caller that needs it must set it
        // again.
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_OFF);
    }
    // The advance is returned even when nothing could be drawn, so the layout doesn't depend on
    // the device.
    return glyph_advance(f, c) * s;
}

void font_draw_text(const BitmapFont *f, int32_t x, int32_t y, const char *text, float s, float red, float green,
                    float blue) {
    float pen = (float)x;
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; t++) {
        if (draws_as_space(f, *t)) {
            pen += (float)f->space_advance * s;
            continue;
        }
        pen += font_draw_glyph(*t, f, pen, (float)y, s, red, green, blue) + (float)f->extra_spacing * s;
    }
}

namespace {

void draw_justified(float pen, float y, const char *text, float s, float width, float red, float green, float blue) {
    float ink = (float)font_text_width_no_blanks(text) * s;
    // Limits a space to 80% of a W's advance, so a line with few words isn't pulled far apart.
    float max_space = (float)font_text_width_no_blanks("W") * s * 0.8f;
    float gap = (float)font_text_width_no_blanks("!") * s * 0.125f;
    int32_t n = 0, k = 0;
    for (const char *t = text; *t; t++)
        (*t == ' ' ? k : n)++;
    float space = 0.0f;
    // Text without spaces would divide by zero. The inner maximum keeps the upper bound from
    // falling below the lower one, which std::clamp requires.
    if (k > 0)
        space = std::clamp(((float)n * gap + (width - ink)) / (float)k, 0.0f, std::max(max_space, 0.0f));
    for (const unsigned char *t = reinterpret_cast<const unsigned char *>(text); *t; t++) {
        if (*t == ' ') {
            pen += space;
            continue;
        }
        pen += font_draw_glyph(*t, &bitmap_font, pen, y, s, red, green, blue) + gap;
    }
}

} // namespace

void font_draw_text_justified(float x, float y, const char *text, float s, float width) {
    draw_justified(x, y, text, s, width, 1.0f, 0.85f, 0.3f);
}

void font_draw_text_justified_centred(float x, float y, const char *text, float s, float width, float green,
                                      float blue) {
    // x is the middle of the line: x = 320 with width 200 starts the pen at 220.
    draw_justified(x - width * 0.5f, y, text, s, width, 1.0f, green, blue);
}

void font_set_renderer(RendererState *renderer) { bitmap_font.renderer = renderer; }
void font_set_alpha(float alpha) { bitmap_font.alpha = alpha; }
void font_set_space_advance(int32_t pixels) { bitmap_font.space_advance = pixels; }

// The renderer must not be null, as its textures member is read without a test.
bool font_build_game_font(RendererState *renderer, const char *path) {
    GlyphRasteriser &r = game_rasteriser;
    if (!r.library && !r.init_failed)
        font_init_library(&r);
    if (r.init_failed) {
        log_message("render", "font: FreeType could not be initialised");
        return false;
    }
    // Colours hold red in the low byte: 0x788282 is red 130, green 130, blue 120.
    font_set_style_field(0x788282, &r, 2);
    font_set_style_field(0xAAD2DC, &r, 3);
    font_set_style_field(0x640032, &r, 8);
    font_set_style_field(0x202020, &r, 9);
    font_set_style_field(45, &r, 1);
    font_set_style_field(1, &r, 10);
    // These distances apply at double size, so the 7 outline pixels end as about 3.5 and the
    // shadow offset of 6 as 3.
    font_set_style_field(7, &r, 4);
    font_set_style_field(0x60006, &r, 5);
    font_set_style_field(85, &r, 12);
    if (!font_open_face(path, &r))
        return false;
    std::vector<uint8_t> sheet = font_build_glyph_sheet(&r);
    font_set_renderer(renderer);
    // The group name is swapped just while the pages are created and then restored, so later
    // textures keep the caller's group.
    const char *group = renderer->textures ? renderer->textures->group : nullptr;
    if (renderer->textures)
        renderer->textures->group = "FONT";
    font_build_metrics(std::move(sheet), r.bitmap_width, r.bitmap_height, r.inked);
    if (renderer->textures)
        renderer->textures->group = group;
    font_close_face(&r);
    return true;
}
