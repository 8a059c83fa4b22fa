// The game's one bitmap font: FreeType renders the characters 33..255 into a
// coverage strip that is thresholded, outlined, shadowed, coloured with
// gradients and halved into an RGBA glyph sheet; the sheet is cut into glyphs
// by its empty columns and packed into 256 x 256 pages of the general texture
// manager. Text is drawn as one quad per glyph through the 2D batch.
#pragma once
#include <cstdint>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "render/renderer_state.h"

enum : int32_t {
    FONT_FIRST_CHAR = 33,
    FONT_GLYPHS = 223,          // characters 33..255
    FONT_FIRST_SLOT = 246,      // general slot of page 0
    FONT_PAGE_EDGE = 256,
    FONT_MAX_TEXT = 1023,       // characters font_render_text renders at most
};

struct GlyphRasteriser {
    FT_Face face = nullptr;
    FT_Library library = nullptr;
    uint8_t init_failed = 0;
    int32_t ascent = 0;
    int32_t descent = 0;
    int32_t extra_spacing = 0;  // 26.6 units added to the pen per glyph
    int32_t y_scale = 0;
    int32_t bitmap_width = 0, bitmap_height = 0;
    int32_t fill_top[3] = {};
    int32_t fill_bottom[3] = {};
    int32_t outline_top[3] = {};
    int32_t outline_bottom[3] = {};
    int32_t shadow_dx = 0, shadow_dy = 0;
    uint8_t shadow_on = 0;
    int32_t char_size = 0;      // the nominal size is 2 x char_size pixels
    int32_t outline_passes = 0;
    const uint8_t *fill_pattern = nullptr;  // RGBA, replaces the fill gradient
    int32_t pattern_width = 0, pattern_height = 0;
    int32_t shadow_alpha = 0;
    int32_t spacing_factor = 0;
    // Per character code of the last glyph sheet: 1 when its glyph left ink
    // after the threshold. Characters without ink (a no-break space) take no
    // columns of the sheet, so the cut must know them.
    uint8_t inked[256] = {};
};

// One glyph's place in the sheet and in its page (pixels).
struct GlyphBox {
    int32_t x;       // in the sheet
    int32_t width;
    int32_t page_x;
    int32_t page_y;
    int32_t slot;    // general texture slot of its page
};

struct BitmapFont {
    RendererState *renderer;
    std::vector<uint8_t> sheet;  // during the build only
    int32_t sheet_width;
    int32_t glyph_height;
    int32_t first_slot;
    int32_t page_count;
    int32_t extra_spacing;       // pixels after each glyph
    int32_t space_advance = 4;   // pixels a space advances
    char characters[FONT_GLYPHS + 1];
    GlyphBox glyphs[256];
    // The font's starting values: the game builds its font without resetting
    // the record first, so a zero divisor would make every glyph advance
    // infinite.
    float alpha = 1.0f;
    float metric_divisor = 1.0f;
    float bearings[256];
    int32_t glyph_of[256];       // glyph index of each character code
};

extern BitmapFont bitmap_font;

// Rasteriser.
void font_init_library(GlyphRasteriser *r);
void font_set_style_field(int32_t value, GlyphRasteriser *r, int32_t index);
// The RGBA pattern that replaces the fill gradient (style field 6); null = gradient.
void font_set_fill_pattern(GlyphRasteriser *r, const uint8_t *pattern);
// False, with a message on stderr, when the file cannot be opened as a font or
// sized; the rasteriser then has no face.
bool font_open_face(const char *path, GlyphRasteriser *r);
void font_close_face(GlyphRasteriser *r);
std::vector<uint8_t> font_render_text(const char *text, GlyphRasteriser *r);
std::vector<uint8_t> font_outline_pass(const std::vector<uint8_t> &bitmap, int32_t width, int32_t height);
std::vector<uint8_t> font_build_glyph_sheet(GlyphRasteriser *r);

// Bitmap font.
void font_init_defaults();
// Cuts the sheet, fills bitmap_font and makes its pages; `inked` (256 flags by
// character code, or null when every glyph has ink) comes from the rasteriser.
void font_build_metrics(std::vector<uint8_t> sheet, int32_t width, int32_t height, const uint8_t *inked = nullptr);
void font_free_textures();
int32_t font_text_width(const BitmapFont *font, const char *text);
int32_t font_text_width_no_blanks(const char *text);
float font_draw_glyph(unsigned char c, const BitmapFont *font, float x, float y, float scale, float red, float green,
                      float blue);
void font_draw_text(const BitmapFont *font, int32_t x, int32_t y, const char *text, float scale, float red,
                    float green, float blue);
void font_draw_text_justified(float x, float y, const char *text, float scale, float width);
void font_draw_text_justified_centred(float x, float y, const char *text, float scale, float width, float green,
                                      float blue);
void font_set_renderer(RendererState *renderer);
void font_set_alpha(float alpha);
void font_set_space_advance(int32_t pixels);

// The whole start-up build with the game's style: false (nothing built) when
// FreeType or the font file fails.
bool font_build_game_font(RendererState *renderer, const char *path);
